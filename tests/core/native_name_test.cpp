#include "platform/NativeName.h"

#include <gtest/gtest.h>

namespace cdk {
namespace {

using platform::ForDisplay;
using platform::FromNativeName;
using platform::ToNativeName;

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

TEST(NativeName, DisplayShowsReplacementForCarriedBytesOnly)
{
    EXPECT_EQ(ForDisplay(FromNativeName("caf\xE9")), QStringLiteral("caf\uFFFD"));
    const QString emoji = QString::fromUtf8("\xF0\x9F\xB3\x80"); // low surrogate in the carried range
    EXPECT_EQ(ForDisplay(emoji), emoji);
    EXPECT_EQ(ToNativeName(emoji), QByteArray("\xF0\x9F\xB3\x80"));
}

} // namespace
} // namespace cdk
