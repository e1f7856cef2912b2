/*
 * Carries file-name bytes through QString: valid UTF-8 becomes text, and each other byte becomes a
 * lone surrogate U+DC80 to U+DCFF. FromNativeName decodes with NextNativeCharacter, ToNativeName
 * turns lone carried units back into bytes, and ForDisplay masks them.
 */
#include "core/NativeName.h"

#include <cstdint>

namespace cdk {

namespace {

constexpr char16_t kCarriedFirst = 0xDC80; // carries byte 0x80 ... 0xFF
constexpr char16_t kCarriedLast = 0xDCFF;

bool isCarried(char16_t unit)
{
    return unit >= kCarriedFirst && unit <= kCarriedLast;
}

} // namespace

char32_t NextNativeNonAscii(const std::uint8_t *p, qsizetype size, qsizetype &i)
{
    // Overlong forms, encoded surrogates, values past U+10FFFF and sequences cut short are not
    // valid UTF-8: their first byte is carried alone, and the bytes after it are read afresh.
    const auto carried = [&] { return char32_t(0xDC00 + p[i++]); };
    const std::uint8_t lead = p[i];
    int length;
    char32_t min;
    char32_t value;
    // A lead byte of C0 or C1 could start only overlong forms, and F5 and above only values past
    // U+10FFFF, so these, like continuation bytes, are carried.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, min = 0x80, value = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, min = 0x800, value = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, min = 0x10000, value = lead & 0x07;
    else
        return carried();
    // Too few bytes remain for the whole sequence.
    if (size - i < length)
        return carried();
    for (int k = 1; k < length; ++k) {
        if ((p[i + k] & 0xC0) != 0x80)
            return carried();
        value = (value << 6) | (p[i + k] & 0x3F);
    }
    // E0 80 80 decodes to 0, below the 0x800 minimum, so byte E0 is carried as U+DCE0 and the two
    // 80 bytes are read next, each carried alone.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return carried();
    // Only a sequence that passes every check moves i past all its bytes; a carried byte moves it
    // by one.
    i += length;
    return value;
}

QByteArray ToNativeName(const QString &name)
{
    // A name with no carried unit converts in one piece.
    bool plain = true;
    for (QChar c : name) {
        if (isCarried(c.unicode())) {
            plain = false;
            break;
        }
    }
    if (plain)
        return name.toUtf8();

    QByteArray bytes;
    // No UTF-16 unit yields more than three UTF-8 bytes.
    bytes.reserve(name.size() * 3);
    qsizetype runStart = 0;
    // Converts the text between carried units in one call rather than unit by unit.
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
        // U+DCE9 becomes the single byte E9.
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
    // Scans the ASCII prefix; an all-ASCII name is the same in Latin-1, so it needs no decoding.
    while (i < n && p[i] < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(bytes.data(), n);

    QString name;
    name.reserve(n);
    name += QLatin1StringView(bytes.data(), i);
    while (i < n) {
        // Moves i past one whole UTF-8 sequence or one carried byte.
        const char32_t c = NextNativeCharacter(p, n, i);
        // Code points above U+FFFF need a surrogate pair in UTF-16.
        if (c >= 0x10000) {
            name += QChar(QChar::highSurrogate(c));
            name += QChar(QChar::lowSurrogate(c));
        } else {
            name += QChar(char16_t(c));
        }
    }
    return name;
}

QString ForDisplay(const QString &name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        // The pairing test matches ToNativeName's, so a surrogate that is half of a real character
        // keeps its place.
        if (isCarried(unit) && !(i > 0 && QChar::isHighSurrogate(shown[i - 1].unicode())))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace cdk
