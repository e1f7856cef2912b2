#include "core/FileMask.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using cdk::FileMask;

struct MatchCase
{
    const char *mask;
    const char *name; // as stored: UTF-8, or bytes that are not
    bool matches;
};

QString Utf8(const char *text)
{
    return QString::fromUtf8(text);
}

// The mask rules, case by case. A name is given as the catalogue stores it; the QString form the
// program matches elsewhere is what FromNativeName makes of those bytes.
const MatchCase kCases[] = {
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
    // The shapes compared as bytes: a star, then ASCII characters, a star or both around them.
    {"*.so*", "libQt6Core.SO.6", true},
    {"*.so*", "libso.6", false},
    {"*abc*", "ab", false},
    {"*abc*", "xABC", true},
    {"*abc*", "abcx", true},
    {"*abc*", "aabbcc", false},
    {"IMG_*", "img_0001.jpg", true},
    {"IMG_*", "IM", false},
    {"IMG_*", "xIMG_1", false},
    {"*.txt", "txt", false},
    {"*.txt", ".TXT", true},
    {"*x*", "\xC3x", true},
    {"a*",
     "\xE9"
     "a",
     false},
    {"*é", "café", true},
    {"*é*", "CAFÉ", false},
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
    {"?ber*", "Übersicht.xlsx", true},
    {"ü*", "Übersicht.xlsx", false},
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
    {"[à-ÿ]*", "été", true},
    {"[à-ÿ]*", "Été", false},
    // A character is a code point: one "?" for an emoji that takes two UTF-16 units and four bytes.
    {"?.txt", "😀.txt", true},
    {"??.txt", "😀.txt", false},
    {"????.txt", "😀.txt", false},
    {"[😀]", "😀", true},
    {"[!😀]", "😀", false},
    {"*😀", "x😀", true},
    // A byte that is not part of valid UTF-8 is one character of its own, the lone surrogate that
    // carries it, and no letter: Latin-1 "é" is not UTF-8 "é".
    {"caf?.jpg", "caf\xE9.jpg", true},
    {"caf??.jpg", "caf\xE9.jpg", false},
    {"café.jpg", "caf\xE9.jpg", false},
    {"caf\xE9.jpg", "caf\xE9.jpg", true},
    {"*.jpg", "\xC0\xAF.jpg", true},
    {"??.jpg", "\xC0\xAF.jpg", true},
    {"?.jpg", "\xC0\xAF.jpg", false},
    {"???", "\xED\xA0\x80", true},
    {"???", "\xE0\x80\xAF", true},
    {"?", "\xE0\x80\xAF", false},
    {"?", "\xED\xA0\x80", false},
    {"????", "\xF4\x90\x80\x80", true},
    {"?x", "\xE2\x82x", false},
    {"??x", "\xE2\x82x", true},
    {"?", "\xE2\x82\xAC", true},
    {"[\x80-\xFF]*", "\xFF rest", true},
    {"[\x80-\xFF]*", "\xC3\xBF rest", false},
    {"?.txt", "\xF0\x9F\x98\x80\xE9.txt", false},
    {"??.txt", "\xF0\x9F\x98\x80\xE9.txt", true},
};

// The mask as the program is given it: the bytes of a command line or typed text, read as names are.
FileMask MaskOf(const MatchCase &c)
{
    return FileMask(cdk::FromNativeName(c.mask));
}

TEST(FileMask, MatchesWholeNamesByTheMaskRulesAsTextAndAsStoredBytes)
{
    for (const MatchCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "mask '" << c.mask << "', name '" << c.name << "'");
        const FileMask mask = MaskOf(c);
        EXPECT_EQ(mask.matches(cdk::FromNativeName(c.name)), c.matches);
        EXPECT_EQ(mask.matchesStored(QByteArrayView(c.name)), c.matches);
    }
}

// What SQLite hands a function is the stored bytes, invalid UTF-8 included: the SQL filter a search
// runs gives every case the same verdict. A wildcard search goes through the search itself; masks
// without "*" or "?" are no wildcard search there, so they are run through keep_row() directly.
TEST(FileMask, TheSqlFilterOfASearchGivesTheSameVerdicts)
{
    cdk::test::TempDir dir;
    cdk::Catalogue catalogue(dir.path());
    cdk::db::Statement add = catalogue.connection().prepare(
        "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES (?, 1, 0, 0)");
    std::set<QByteArray> names;
    for (const MatchCase &c : kCases) {
        if (names.insert(c.name).second)
            add.bindUtf8(1, c.name).run();
    }

    struct MaskFilter final : cdk::db::RowFilter
    {
        explicit MaskFilter(const FileMask &mask) : mask(mask) {}
        bool keep(QByteArrayView name) noexcept override { return mask.matchesStored(name); }
        const FileMask &mask;
    };
    cdk::db::Statement filtered =
        catalogue.connection().prepare("SELECT Name FROM ImageCo WHERE keep_row(?1, Name)");
    for (const MatchCase &c : kCases) {
        SCOPED_TRACE(testing::Message() << "mask '" << c.mask << "', name '" << c.name << "'");
        const QString maskText = cdk::FromNativeName(c.mask);
        std::set<QByteArray> found;
        if (cdk::ClassifySearch(maskText) == cdk::SearchKind::Wildcard) {
            cdk::SearchCursor cursor(catalogue, maskText);
            std::vector<cdk::StoredHit> hits;
            while (cursor.fetch(1000, hits)) {
            }
            for (const cdk::StoredHit &hit : hits)
                found.insert(hit.name);
        } else {
            const FileMask mask = MaskOf(c);
            MaskFilter filter(mask);
            filtered.bind(1, filter);
            while (filtered.step())
                found.insert(filtered.bytes(0).toByteArray());
            filtered.reset();
        }
        EXPECT_EQ(found.count(c.name) == 1, c.matches);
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

TEST(FileMaskList, ANameMatchesWhenAnyMaskMatchesIt)
{
    const cdk::FileMaskList leaveOut(
        {QStringLiteral(".Trash-*"), QStringLiteral("lost+found"), QStringLiteral("Thumbs.db")});
    const struct
    {
        const char *name;
        bool matches;
    } cases[] = {
        {".Trash-1000", true}, {"lost+found", true},   {"THUMBS.DB", true},  {"Thumbs.db.bak", false},
        {".Trash", false},     {"lost+found2", false}, {"photo.jpg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(leaveOut.matches(Utf8(c.name)), c.matches) << c.name;
    EXPECT_FALSE(cdk::FileMaskList().matches(QStringLiteral("anything")))
        << "an empty list leaves nothing out";
}

TEST(FileMaskList, AMalformedMaskOrOneWithALineBreakIsRefused)
{
    for (const QString &bad : {QStringLiteral("*.ok;[abc"), QStringLiteral("a\nb")}) {
        try {
            cdk::FileMaskList{{QStringLiteral("*.ok"), bad}};
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const cdk::Error &error) {
            EXPECT_TRUE(error.message().contains(bad)) << error.what();
        }
    }
}

} // namespace
