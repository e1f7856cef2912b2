/*
 * Converts file names between the system's bytes and QString without losing bytes that are not
 * UTF-8. Valid sequences decode as text; each other byte is carried as a lone low surrogate 0xDC00
 * plus the byte, and ToNativeName turns such a unit back into that byte, so names decoded here
 * encode to the bytes they came from. ForDisplay shows carried units as U+FFFD.
 */
#include "platform/NativeName.h"

#include <cstdint>

namespace cdk::platform {

namespace {

// Bytes below 0x80 are always valid UTF-8, so only 0x80 to 0xFF are ever carried.
constexpr char16_t kCarriedFirst = 0xDC80; // carries byte 0x80 ... 0xFF
constexpr char16_t kCarriedLast = 0xDCFF;

bool isCarried(char16_t unit)
{
    return unit >= kCarriedFirst && unit <= kCarriedLast;
}

// Length of the valid UTF-8 sequence starting at `p` (at most `left` bytes), or 0 when the
// bytes there are not one: overlong forms, encoded surrogates and values past U+10FFFF are not.
int validSequence(const std::uint8_t *p, qsizetype left, char32_t &value)
{
    const std::uint8_t lead = p[0];
    int length;
    char32_t min;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short at the end is invalid, so each of its bytes is carried on its own.
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800 (overlong); ED A0 80 gives 0xD800 (a surrogate); F4 90 80
    // 80 gives 0x110000.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QByteArray ToNativeName(const QString &name)
{
    bool plain = true;
    for (QChar c : name) {
        if (isCarried(c.unicode())) {
            plain = false;
            break;
        }
    }
    // Without carried units the whole name is ordinary text.
    if (plain)
        return name.toUtf8();

    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0;
    // Encodes the text between the last carried unit and `end` as UTF-8.
    const auto flushRun = [&](qsizetype end) {
        if (end > runStart)
            bytes += QStringView(name).sliced(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (!isCarried(unit))
            continue;
        // A carried byte is a lone low surrogate; one that follows a high surrogate is half of a
        // real character and stays text.
        if (i > 0 && QChar::isHighSurrogate(name[i - 1].unicode()))
            continue;
        flushRun(i);
        // U+DCE9 becomes the byte 0xE9.
        bytes += char(unit - 0xDC00);
        runStart = i + 1;
    }
    flushRun(name.size());
    return bytes;
}

QString FromNativeName(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && p[i] < 0x80)
        ++i;
    // All ASCII: Latin-1 decoding gives the same characters.
    if (i == n)
        return QString::fromLatin1(bytes.data(), n);

    QString name;
    name.reserve(n);
    name += QLatin1StringView(bytes.data(), i);
    while (i < n) {
        char32_t value;
        const int length = validSequence(p + i, n - i, value);
        if (length == 0) {
            // A lone 0xE9 becomes U+DCE9; only one byte is taken, so the next is tried as the
            // start of a sequence.
            name += QChar(char16_t(0xDC00 + p[i]));
            ++i;
            continue;
        }
        if (value >= 0x10000) {
            name += QChar(QChar::highSurrogate(value));
            name += QChar(QChar::lowSurrogate(value));
        } else {
            name += QChar(char16_t(value));
        }
        i += length;
    }
    return name;
}

QString ForDisplay(const QString &name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        // The same test as ToNativeName, so the low half of a real pair is left as it is.
        if (isCarried(unit) && !(i > 0 && QChar::isHighSurrogate(shown[i - 1].unicode())))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace cdk::platform
