#include "core/FileMask.h"

#include "core/Error.h"

#include <gtest/gtest.h>

namespace {

using cdk::FileMask;

struct MatchCase
{
    const char *mask;
    const char *name;
    bool matches;
};

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(FileMask, MatchesWholeNamesByTheMaskRules)
{
    const MatchCase cases[] = {
        // The default mask takes every name; any other wants its dot, and the whole name must match.
        {"*.*", "README", true},
        {"*.?*", "README", false},
        {"*.*", "notes.txt", true},
        {"*.*", ".bashrc", true},
        {"*.jpg", "photo.jpg.txt", false},
        {"photo", "photo.jpg", false},
        {"*", "", true},
        {"**", "x", true},
        {"", "", true},
        {"", "x", false},
        // Stars that must give characters back to what follows them.
        {"*x", "xyx", true},
        {"*ab", "aab", true},
        {"a*ba", "ababa", true},
        {"*a*b", "xxaxxbxx", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*.tar.gz", "backup.tar.tar.gz", true},
        // "?" takes exactly one character.
        {"?", "a", true},
        {"?", "", false},
        {"?", "ab", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        // ASCII letters fold, other letters do not.
        {"*.jpg", "PHOTO.JPG", true},
        {"*.JPG", "photo.jpg", true},
        {"é*", "É.txt", false},
        {"é*", "é.txt", true},
        {"straße", "STRASSE", false},
        // Sets, ranges and their negation, also without regard to ASCII case.
        {"[abc]*", "Beach.jpg", true},
        {"[a-c]x", "Bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "Bx", false},
        {"[!.]*", ".hidden", false},
        {"[!.]*", "visible", true},
        {"[*?]", "*", true},
        {"[*?]", "x", false},
        {"[a-]", "-", true},
        {"[z-a]", "m", false},
        {"a[[]1].txt", "a[1].txt", true},
        {"IMG_[0-9][0-9].*", "img_42.jpeg", true},
        {"IMG_[0-9][0-9].*", "img_4x.jpeg", false},
        // A character is a code point: one "?" for an emoji that takes two UTF-16 units.
        {"?.txt", "😀.txt", true},
        {"??.txt", "😀.txt", false},
        {"[😀]", "😀", true},
        {"[!😀]", "😀", false},
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(FileMask(Utf8(c.mask)).matches(Utf8(c.name)), c.matches)
            << "mask '" << c.mask << "', name '" << c.name << "'";
    }
}

TEST(FileMask, ALoneSurrogateIsOneCharacterThatOnlyMatchesItself)
{
    const QString lone(QChar(0xD83D));
    EXPECT_TRUE(FileMask(QStringLiteral("?")).matches(lone));
    EXPECT_TRUE(FileMask(lone + QStringLiteral("*")).matches(lone + QStringLiteral(".txt")));
    EXPECT_FALSE(FileMask(QString(QChar(0xD83E))).matches(lone));
}

TEST(FileMask, ManyStarsOverALongNameDoNotBlowUp)
{
    // Trying every way to split the name between the stars would not finish before the test timeout.
    const FileMask mask(QStringLiteral("*a*a*a*a*a*a*b"));
    const QString name(5000, QLatin1Char('a'));
    EXPECT_FALSE(mask.matches(name));
    EXPECT_TRUE(mask.matches(name + QStringLiteral("b")));
}

struct InvalidCase
{
    const char *mask;
    int position;
};

TEST(FileMask, AMalformedSetIsRejectedWithThePositionOfTheCulprit)
{
    // The position counts from 1 and points at the "[" of a set never closed, the "]" of an empty set
    // and the "-" that opens a set.
    const InvalidCase cases[] = {
        {"[abc", 1}, {"*.[jp", 3}, {"a[", 2},    {"[a-", 1},  {"[]", 2},
        {"x[!]", 4}, {"[-a]", 2},  {"[!-a]", 3}, {"%1[]", 4}, {"[a][", 4},
    };
    for (const InvalidCase &c : cases) {
        const QString mask = Utf8(c.mask);
        try {
            FileMask{mask};
            ADD_FAILURE() << "accepted '" << c.mask << "'";
        } catch (const cdk::Error &error) {
            EXPECT_EQ(std::string(error.what()), QStringLiteral("'%1' is an invalid mask at (%2)")
                                                     .arg(mask, QString::number(c.position))
                                                     .toStdString());
        }
    }
}

} // namespace
