#include "core/NativeName.h"

#include <gtest/gtest.h>

#include <string>

namespace cdk {
namespace {

// Every byte string a file system may hand over comes back byte for byte, and valid UTF-8 is
// read as the text it is.
TEST(NativeName, EveryByteStringRoundTrips)
{
    const QByteArray cases[] = {
        "plain.txt",
        "caf\xC3\xA9.jpg",                // UTF-8
        "caf\xE9.jpg",                    // Latin-1 byte: not UTF-8
        "\xF0\x9F\x98\x80 smile",         // four-byte character
        "\xC0\xAF overlong slash",        // overlong form of '/'
        "\xED\xA0\x80 encoded surrogate", // a surrogate written as UTF-8
        "\xF4\x90\x80\x80 past U+10FFFF",
        "cut \xE2\x82",                   // sequence cut short at the end
        "\x80\xFF\xFE",
        "\xF0\x9F\x98\x80\xE9",           // real pair followed by a carried byte
    };
    for (const QByteArray &bytes : cases) {
        const QString name = FromNativeName(bytes);
        EXPECT_EQ(ToNativeName(name), bytes) << bytes.toHex().constData();
        if (QUtf8StringView(bytes).isValidUtf8()) {
            EXPECT_EQ(name, QString::fromUtf8(bytes));
        }
    }
}

// Code that reads stored names byte by byte (the search's SQL filter) sees the characters that
// FromNativeName makes of the same bytes: the code point of each valid sequence, and the carrying
// surrogate of each other byte, one byte at a time, the bytes after a broken sequence read afresh.
TEST(NativeName, ReadingStoredBytesGivesTheCharactersOfTheName)
{
    const struct
    {
        QByteArray bytes;
        std::u32string characters;
    } cases[] = {
        {"a.txt", U"a.txt"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE2\x82\xAC \xEF\xBF\xBF \xED\x9F\xBF \xEE\x80\x80", U"\u20AC \uFFFF \uD7FF \uE000"},
        {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", U"\U0001F600\U0010FFFF"},
        {"caf\xE9", U"caf\xDCE9"},
        {"\xC0\xAF\xC1\xBF", U"\xDCC0\xDCAF\xDCC1\xDCBF"},                     // overlong two-byte forms
        {"\xE0\x80\xAF", U"\xDCE0\xDC80\xDCAF"},                               // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", U"\xDCF0\xDC8F\xDCBF\xDCBF"},                     // overlong four-byte form
        {"\xED\xA0\x80\xED\xBF\xBF", U"\xDCED\xDCA0\xDC80\xDCED\xDCBF\xDCBF"}, // encoded surrogates
        {"\xF4\x90\x80\x80", U"\xDCF4\xDC90\xDC80\xDC80"},                     // past U+10FFFF
        {"\xF5\x80\xF8\xFF\xFE", U"\xDCF5\xDC80\xDCF8\xDCFF\xDCFE"},           // never a lead byte
        {"\xE2\x28\xA1", U"\xDCE2(\xDCA1"},                                    // broken by an ASCII byte
        {"\xE2\x82", U"\xDCE2\xDC82"},                                         // cut short at the end
        {"\xF0\x9F\x98", U"\xDCF0\xDC9F\xDC98"},
        {"\xC3\xA9\x80\xC3", U"\u00E9\xDC80\xDCC3"}, // stray continuation, cut lead
        {"\xF0\x9F\x98\x80\xE9", U"\U0001F600\xDCE9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().constData());
        std::u32string read;
        const auto *p = reinterpret_cast<const std::uint8_t *>(c.bytes.constData());
        for (qsizetype i = 0; i < c.bytes.size();)
            read += NextNativeCharacter(p, c.bytes.size(), i);
        EXPECT_EQ(read, c.characters);

        // The name's own characters: pairs joined, a lone surrogate taken as it is.
        const QString name = FromNativeName(c.bytes);
        std::u32string fromName;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const char16_t unit = name[i].unicode();
            if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode()))
                fromName += QChar::surrogateToUcs4(unit, name[++i].unicode());
            else
                fromName += unit;
        }
        EXPECT_EQ(fromName, c.characters);
    }
}

TEST(NativeName, DisplayShowsReplacementForCarriedBytesOnly)
{
    EXPECT_EQ(ForDisplay(FromNativeName("caf\xE9")), QStringLiteral("caf\uFFFD"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\xB3\x80"); // low surrogate in the carried range
    EXPECT_EQ(ForDisplay(emoji), emoji);
    EXPECT_EQ(ToNativeName(emoji), QByteArray("\xF0\x9F\xB3\x80"));
}

} // namespace
} // namespace cdk
