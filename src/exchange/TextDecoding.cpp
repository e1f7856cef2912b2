/*
 * Works out how a text file's bytes should be read and turns them into a QString. DetectEncoding
 * reads the device in 1 MiB chunks and passes each to one Utf8Validator, whose state carries an
 * open multibyte sequence across chunk boundaries. Utf16ByteOrderMark consumes up to two bytes, so
 * the device no longer stands where it did. Decode then maps UTF-8 through FromNativeName, and
 * Windows-1252 byte by byte.
 */
#include "exchange/TextDecoding.h"

#include "core/Error.h"
#include "core/NativeName.h"

#include <QFileDevice>
#include <QIODevice>

#include <cstring>

namespace cdk {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80-0x9F. The five bytes Windows leaves undefined
// there become the C1 control of the same number, as Windows' own conversion does.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

bool Utf8Validator::feed(const char *data, qsizetype count)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
    for (qsizetype i = 0; i < count && m_valid; ++i) {
        const std::uint8_t b = bytes[i];
        // Inside a sequence each byte must lie in [m_low, m_high]. After it, the range is reset to
        // 0x80-0xBF, because only the first continuation byte has a narrowed range: for E0 A0 80,
        // A0 is checked against 0xA0-0xBF and 80 against 0x80-0xBF.
        if (m_pending > 0) {
            if (b < m_low || b > m_high) {
                m_valid = false;
                break;
            }
            --m_pending;
            m_low = 0x80;
            m_high = 0xBF;
            continue;
        }
        if (b < 0x80) {
            // Plain ASCII runs are the common case: skip eight bytes at a time.
            while (i + 8 < count) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i + 1, 8);
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            continue;
        }
        // Stray continuation bytes, 0xC0 and 0xC1 (which only start overlong forms) and 0xF5 and
        // above fall through to the else.
        if (b >= 0xC2 && b <= 0xDF) {
            m_pending = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_pending = 2;
            if (b == 0xE0)
                m_low = 0xA0; // overlong
            else if (b == 0xED)
                m_high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_pending = 3;
            if (b == 0xF0)
                m_low = 0x90; // overlong
            else if (b == 0xF4)
                m_high = 0x8F; // above U+10FFFF
        } else {
            m_valid = false;
        }
    }
    return m_valid;
}

TextEncoding DetectEncoding(QIODevice &device)
{
    Utf8Validator validator;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (bool first = true;; first = false) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        if (got < 0) {
            const auto *file = qobject_cast<QFileDevice *>(&device);
            throw IoError(QStringLiteral("Cannot read %1: %2")
                              .arg(file ? file->fileName() : QString(), device.errorString()));
        }
        if (got == 0)
            break;
        // The mark is looked for only at the start of the first chunk.
        if (first && QByteArrayView(chunk.constData(), got).startsWith("\xEF\xBB\xBF"))
            return TextEncoding::Utf8;
        if (!validator.feed(chunk.constData(), got))
            return TextEncoding::Windows1252;
    }
    // Every chunk may pass and the file can still end inside a sequence; isValid then gives
    // Windows-1252.
    return validator.isValid() ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

std::optional<QStringConverter::Encoding> Utf16ByteOrderMark(QIODevice &device)
{
    char mark[2];
    const qint64 got = device.read(mark, 2);
    if (got < 0) {
        const auto *file = qobject_cast<QFileDevice *>(&device);
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(file ? file->fileName() : QString(), device.errorString()));
    }
    if (got == 2 && mark[0] == '\xFF' && mark[1] == '\xFE')
        return QStringConverter::Utf16LE;
    if (got == 2 && mark[0] == '\xFE' && mark[1] == '\xFF')
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

QString Decode(const QByteArray &bytes, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return FromNativeName(bytes);
    // Windows-1252 has one byte per character, so the string gets exactly bytes.size() UTF-16
    // units, filled in place.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? kWindows1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

} // namespace cdk
