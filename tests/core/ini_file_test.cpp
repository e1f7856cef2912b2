/*
 * Checks IniFile both ways: IniFile::read parses hand-written files in a fresh TempDir and the
 * tests query them through value, integer, boolean, sections and keys, while write turns objects
 * built with setValue, setInteger and setBoolean back into text. Reading forgives untidy input:
 * lookups ignore case, the first occurrence of a key wins, a repeated section merges into the
 * first, unparseable lines are dropped, and a missing file reads as empty. Writing replaces the
 * whole file in insertion order, creates missing folders, and on failure throws IoError naming the
 * path while leaving any existing file as it was.
 */
#include "core/Error.h"
#include "core/IniFile.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::Literals::StringLiterals;
using cdk::IniFile;

// The input mixes CRLF and LF endings, padding around headers, names and values, and lines with no
// '=' or no name. "[Broken header" has no closing bracket, so it starts no section and "Still"
// stays in First. The trailing backslash in Path and the second '=' in Equals are kept, so values
// are taken literally after the first '='.
TEST(IniFileRead, ForgivesWhatHandEditingLeavesAndTheFirstOccurrenceWins)
{
    const cdk::test::TempDir dir;
    const QString path = dir.write(u"hand.ini"_s, "\xEF\xBB\xBF"
                                                  "  [ First ]  \r\n"
                                                  "  Name  =  spaced value  \r\n"
                                                  "garbage without an equals sign\r\n"
                                                  "=no name\r\n"
                                                  "Empty=\n"
                                                  "NAME=second occurrence\n"
                                                  "[Broken header\n"
                                                  "Still=in First\n"
                                                  "Path=C:\\Data\\new\\table\\\n"
                                                  "Equals=a=b;c\n"
                                                  "\x01\x02\xff\xfe binary junk\n"
                                                  "[second]\n"
                                                  "Key=two\n"
                                                  "[FIRST]\n"
                                                  "Late=merged into First\n"
                                                  "Still=second occurrence\n");
    const IniFile ini = IniFile::read(path);

    // A nullopt expectation means the lookup must find nothing, not an empty string: "Empty" has
    // to give "" while a missing key gives nullopt.
    const struct
    {
        QString section;
        QString key;
        std::optional<QString> expected;
    } cases[] = {
        {u"First"_s, u"Name"_s, u"spaced value"_s},
        {u"first"_s, u"nAmE"_s, u"spaced value"_s},
        {u"First"_s, u"Empty"_s, u""_s},
        {u"First"_s, u"Still"_s, u"in First"_s},
        {u"First"_s, u"Path"_s, u"C:\\Data\\new\\table\\"_s},
        {u"First"_s, u"Equals"_s, u"a=b;c"_s},
        {u"First"_s, u"Late"_s, u"merged into First"_s},
        {u"Second"_s, u"KEY"_s, u"two"_s},
        {u"First"_s, u"garbage without an equals sign"_s, std::nullopt},
        {u"Broken header"_s, u"Still"_s, std::nullopt},
        {u"Missing"_s, u"Name"_s, std::nullopt},
    };
    // The streamed section and key name the failing case, since every case runs in one test.
    for (const auto &c : cases)
        EXPECT_EQ(ini.value(c.section, c.key), c.expected)
            << c.section.toStdString() << " / " << c.key.toStdString();

    // Both lists keep the first spelling and first appearance: "First", not "FIRST", and "second"
    // as written even though it was looked up as "Second". "Late" comes last because the later
    // [FIRST] block is appended to First's keys.
    EXPECT_EQ(ini.sections(), (QStringList{u"First"_s, u"second"_s}));
    EXPECT_EQ(ini.keys(u"first"_s),
              (QStringList{u"Name"_s, u"Empty"_s, u"Still"_s, u"Path"_s, u"Equals"_s, u"Late"_s}));
}

// "Orphan=1" comes before any header, so it appears in neither list.
TEST(IniFileRead, KeysBeforeAnySectionBelongNowhere)
{
    const cdk::test::TempDir dir;
    const IniFile ini = IniFile::read(dir.write(u"orphan.ini"_s, "Orphan=1\n[S]\nKey=2\n"));
    EXPECT_EQ(ini.sections(), QStringList{u"S"_s});
    EXPECT_EQ(ini.keys(u"S"_s), QStringList{u"Key"_s});
}

TEST(IniFileRead, MissingOrUnreadableFileIsEmpty)
{
    const cdk::test::TempDir dir;
    // A path that is a folder counts as unreadable; both paths must give an empty result rather
    // than throw.
    for (const QString &path : {dir.file(u"missing.ini"_s), dir.mkdir(u"a folder"_s)}) {
        const IniFile ini = IniFile::read(path);
        EXPECT_TRUE(ini.sections().isEmpty()) << path.toStdString();
    }
}

// The 3000-character value is cut to 2047, while a value of exactly 2047 stays whole, so the limit
// is inclusive.
TEST(IniFileRead, ValuesAreCutTo2047Characters)
{
    const cdk::test::TempDir dir;
    const QByteArray longValue(3000, 'x');
    const QByteArray exact(2047, 'y');
    const QString path = dir.write(u"long.ini"_s, "[S]\nLong=" + longValue + "\nExact=" + exact + "\n");
    const IniFile ini = IniFile::read(path);
    EXPECT_EQ(ini.value(u"S"_s, u"Long"_s), QString(2047, u'x'));
    EXPECT_EQ(ini.value(u"S"_s, u"Exact"_s), QString::fromLatin1(exact));
}

// Each text gets its own key, K0 to K15, in section V. boolean follows integer: a number gives
// true when it is nonzero, and anything that is not a number takes the fallback. So "true" and
// "yes" are not booleans, "0xFFFFFFFF" reads as -1, and "99999999999" is too large and takes the
// fallback.
TEST(IniFileRead, IntegersAndBooleansTakeTheFallbackWhenNotANumber)
{
    const struct
    {
        const char *text;
        std::optional<int> number; // nullopt: not a number, the fallback is returned
    } cases[] = {
        {"0", 0},     {"1", 1},     {"2", 2},           {"-1", -1},   {"+5", 5},
        {"0x10", 16}, {"0X1f", 31}, {"0xFFFFFFFF", -1}, {"0x", {}},   {"yes", {}},
        {"true", {}}, {"", {}},     {"12abc", {}},      {"0x1g", {}}, {"99999999999", {}},
        {"1.5", {}},
    };
    QByteArray text = "[V]\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += "K" + QByteArray::number(qulonglong(i)) + "=" + cases[i].text + "\n";
    const cdk::test::TempDir dir;
    const IniFile ini = IniFile::read(dir.write(u"forms.ini"_s, text));

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString key = u"K"_s + QString::number(i);
        const auto &c = cases[i];
        // Checking with fallback 77, and booleans with both false and true, keeps a non-number
        // from passing by chance when it happens to equal the fallback.
        EXPECT_EQ(ini.integer(u"V"_s, key, 77), c.number.value_or(77)) << c.text;
        EXPECT_EQ(ini.boolean(u"V"_s, key, false), c.number ? *c.number != 0 : false) << c.text;
        EXPECT_EQ(ini.boolean(u"V"_s, key, true), c.number ? *c.number != 0 : true) << c.text;
    }
    // A missing key and a missing section both return the fallback.
    EXPECT_EQ(ini.integer(u"V"_s, u"Missing"_s, 77), 77);
    EXPECT_TRUE(ini.boolean(u"Missing"_s, u"K1"_s, true));
}

// Sections are separated by a blank line, booleans are written as 0 or 1, and an empty QString is
// written as "Empty=". The new/folder path does not exist yet, so write has to create it.
TEST(IniFileWrite, WritesTextsAsTheyAreInInsertionOrder)
{
    const cdk::test::TempDir dir;
    IniFile ini;
    ini.setValue(u"B"_s, u"Second"_s, u"2"_s);
    ini.setBoolean(u"A"_s, u"On"_s, true);
    ini.setValue(u"B"_s, u"First"_s, u"C:\\Temp\\"_s);
    ini.setInteger(u"A"_s, u"Number"_s, -12);
    ini.setBoolean(u"a"_s, u"ON"_s, false); // replaces the value where it is, keeps the first spelling
    ini.setValue(u"B"_s, u"Empty"_s, QString());

    const QString path = dir.file(u"new/folder/out.ini"_s);
    ini.write(path);
    EXPECT_EQ(cdk::test::ReadFile(path), "[B]\nSecond=2\nFirst=C:\\Temp\\\nEmpty=\n\n[A]\nOn=0\nNumber=-12\n");

    // Writing again replaces the whole file rather than merging into it.
    IniFile other;
    other.setValue(u"C"_s, u"Only"_s, u"this"_s);
    other.write(path);
    EXPECT_EQ(cdk::test::ReadFile(path), "[C]\nOnly=this\n");
}

// Text that looks like a comment, a header, quotes, UNC backslashes or non-ASCII comes back
// unchanged; only the surrounding blanks are lost.
TEST(IniFileWrite, ValuesSurviveARoundTrip)
{
    const struct
    {
        QString written;
        QString read;
    } cases[] = {
        {u"\\\\server\\share\\"_s, u"\\\\server\\share\\"_s},
        {u"a=b"_s, u"a=b"_s},
        {u"; not a comment"_s, u"; not a comment"_s},
        {u"[not a section]"_s, u"[not a section]"_s},
        {u"\"quoted\""_s, u"\"quoted\""_s},
        {u"Größe 日本 \U0001F600"_s, u"Größe 日本 \U0001F600"_s},
        {u""_s, u""_s},
        // Blanks at either end go, as with the profile functions.
        {u"  padded\t "_s, u"padded"_s},
    };
    const cdk::test::TempDir dir;
    IniFile ini;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        ini.setValue(u"S"_s, u"K"_s + QString::number(i), cases[i].written);
    const QString path = dir.file(u"round.ini"_s);
    ini.write(path);

    const IniFile back = IniFile::read(path);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(back.value(u"S"_s, u"K"_s + QString::number(i)), cases[i].read)
            << cases[i].written.toStdString();
}

// A value holding a line break is refused, and a path under a regular file cannot be created. Each
// must throw IoError whose message contains the path.
TEST(IniFileWrite, FailuresRaiseIoErrorNamingTheFileAndLeaveItAlone)
{
    const cdk::test::TempDir dir;
    const QString existing = dir.write(u"existing.ini"_s, "[Keep]\nMe=1\n");
    const QString blocker = dir.write(u"blocker"_s, "a regular file, not a folder");

    IniFile lineBreak;
    lineBreak.setValue(u"S"_s, u"Broken"_s, u"one\ntwo"_s);
    IniFile fine;
    fine.setValue(u"S"_s, u"K"_s, u"v"_s);

    const struct
    {
        // The cases hold references to the two IniFile objects above, which outlive the loop.
        const IniFile &ini;
        QString path;
    } cases[] = {{lineBreak, existing}, {fine, blocker + u"/under/a/file.ini"_s}};
    for (const auto &c : cases) {
        try {
            c.ini.write(c.path);
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const cdk::IoError &error) {
            EXPECT_TRUE(error.message().contains(c.path)) << error.what();
        }
    }
    // The refused write did not truncate or rewrite the existing file, and the blocker file is
    // unchanged too.
    EXPECT_EQ(cdk::test::ReadFile(existing), "[Keep]\nMe=1\n");
    EXPECT_EQ(cdk::test::ReadFile(blocker), "a regular file, not a folder");
}
