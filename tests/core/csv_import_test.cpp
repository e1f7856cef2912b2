/*
 * Reads volume CSV files back into the catalogue, testing the line-level pieces and the whole
 * import. DetectCsvSeparator chooses the separator from the first line, and ParseCsvLine cuts one
 * line into name, size, CRC32, folder, MD5 and description, with a verdict. ImportCsv runs them
 * over a file, asks a callback when the separator is unclear, reports status text as it goes, and
 * stores one volume with its folders, files and descriptions. The fixture class reads the stored
 * tables back as "|"-joined rows so results compare as plain strings. Further tests cover line
 * ends, encodings, bad input, stops, failed writes and a round trip through ExportVolume.
 */
#include "core/Error.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "core/Job.h"
#include "store/Catalogue.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QStringList>

using cdk::Catalogue;
using cdk::ImportCsv;
using cdk::ImportResult;
using cdk::ParsedLine;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// The MD5 of empty input in the form the export writes it; it parses to the four signed words in
// the `empty` array below.
const QString kEmptyMd5Line = u"D41D8CD98F00B204E9800998ECF8427E"_s;

class CsvImport : public ::testing::Test
{
protected:
    // The rows of `sql` (one parameter: `number`), each row's columns joined by "|".
    QStringList rows(const char *sql, std::int64_t number)
    {
        // Rows binds `number` to the statement's single placeholder.
        return cdk::test::Rows(catalogue.connection(), sql, number);
    }

    QStringList volumes()
    {
        // Binding 1 makes `WHERE ?` true, so this lists every volume rather than one.
        return rows("SELECT MediaNum, MediaName, FilesCount FROM Media WHERE ? ORDER BY MediaNum", 1);
    }
    QStringList folders(std::int64_t volume)
    {
        return rows("SELECT PathString, FilesCount FROM Paths WHERE Media = ? ORDER BY PathNum", volume);
    }
    QStringList files(std::int64_t volume)
    {
        // Only the first and last of the four MD5 words are selected, enough to tell a stored MD5
        // from none.
        return rows(
            "SELECT Name, PathString, FileSize, CRC32, MD51, MD54 FROM ImageCo JOIN Paths ON PathNum = Path "
            "WHERE Media = ? ORDER BY Num",
            volume);
    }
    QStringList descriptions(std::int64_t volume)
    {
        return rows("SELECT Name, DescString FROM Descrs JOIN ImageCo ON ImageCo.Num = FileNum JOIN Paths ON "
                    "PathNum = Path "
                    "WHERE Media = ? ORDER BY Descrs.Num",
                    volume);
    }

    // A null askedSeparator makes the prompt answer nullopt, which the import treats as a cancel.
    // `asked` counts prompts so a test can check that none was needed.
    ImportResult import(const QString &file, QChar askedSeparator = {})
    {
        cdk::ImportCallbacks callbacks;
        callbacks.askSeparator = [&, askedSeparator](const QString &,
                                                     const QString &) -> std::optional<QChar> {
            ++asked;
            return askedSeparator.isNull() ? std::nullopt : std::optional<QChar>(askedSeparator);
        };
        callbacks.onStatus = [&](const QString &status) { statuses << status; };
        return ImportCsv(catalogue, file, callbacks);
    }

    // Declared before catalogue, whose initializer reads dir.path() when the fixture is built.
    TempDir dir;
    Catalogue catalogue{dir.path()};
    int asked = 0;
    QStringList statuses;
};

} // namespace

TEST(CsvSeparator, FoundOnlyWhenOneOfCommaAndSemicolonLiesBeyondTheFirstCharacter)
{
    const struct
    {
        const char *firstLine;
        std::optional<QChar> separator;
    } cases[] = {
        {"a.txt,5,0", u','},
        {"a.txt;5;0", u';'},
        {"a,b.txt;5;0", std::nullopt},
        {"a;b.txt,5,0", std::nullopt},
        {"no separator at all", std::nullopt},
        {",a.txt;5;0", u';'},
        {",a.txt,5,0", std::nullopt},
        {";a.txt,5,0", u','},
        {"", std::nullopt},
        {"\"a;b,c\";5;0", u';'},
        {"\"a;b,c\",5,0", u','},
        {"\"a;b\nc,d\",5,0", u','},
        {"\"never closed;,5,0", std::nullopt},
    };
    // A separator counts only where it lies outside quotes, and only when exactly one kind does.
    // "a;b,c" in quotes leaves ';' or ',' as the separator. A comma or semicolon as the very first
    // character is not taken, yet ",a.txt,5,0" gives none. An empty line or an unclosed quote
    // gives none.
    for (const auto &c : cases)
        EXPECT_EQ(cdk::DetectCsvSeparator(QString::fromUtf8(c.firstLine)), c.separator) << c.firstLine;
}

TEST(CsvLine, FieldsAreFoundTheForgivingWay)
{
    using V = ParsedLine::Verdict;
    // All zero words stand for "no MD5".
    const std::array<std::int32_t, 4> none{};
    const std::array<std::int32_t, 4> empty{-645128748, 78774415, -1744207639, 2118318316};
    // CRC32 is hex in either case, and a dash inside is skipped: 12-AB gives 0x12AB. Nine digits
    // give the same value as their first eight, ten give 0. A non-hex field such as "My notes"
    // becomes the description. A folder must begin with a backslash; otherwise it is "\" and that
    // text joins the description. Sizes up to 9223372036854775807 pass, but one more or a trailing
    // space rejects the line. Negative sizes down to -2147483648 are read as unsigned 32-bit:
    // -1294967296 + 4294967296 = 3000000000.
    const struct
    {
        QString line;
        V verdict;
        const char *name;
        std::int64_t size;
        std::int32_t crc32;
        const char *folder;
        std::array<std::int32_t, 4> md5;
        const char *description;
    } cases[] = {
        {u"a,b.txt,5,0,\\,"_s + kEmptyMd5Line, V::Accepted, "a,b.txt", 5, 0, "\\", empty, ""},
        {u"x,5,CBF43926,\\Docs\\Old,"_s + kEmptyMd5Line + u"My own words"_s, V::Accepted, "x", 5, -873187034,
         "\\Docs\\Old", empty, "My own words"},
        {u"x,5,12ABCD,\\D,zz"_s, V::Accepted, "x", 5, 0x12ABCD, "\\D", none, "zz"},
        {u"x,5,cbf43926,\\D,"_s, V::Accepted, "x", 5, -873187034, "\\D", none, ""},
        {u"x,5,CBF439261,\\D,"_s, V::Accepted, "x", 5, -873187034, "\\D", none, ""},
        {u"x,5,CBF4392612,\\D,"_s, V::Accepted, "x", 5, 0, "\\D", none, ""},
        {u"x,5,12-AB,\\D,"_s, V::Accepted, "x", 5, 0x12AB, "\\D", none, ""},
        {u"x,5,12AB,Docs,rest"_s, V::Accepted, "x", 5, 0x12AB, "\\", none, "Docs,rest"},
        {u"x,5,12AB,notes"_s, V::Accepted, "x", 5, 0x12AB, "\\", none, "notes"},
        {u"x,5,abc notes"_s, V::Accepted, "x", 5, 0, "\\", none, "abc notes"},
        {u"x,5,My notes"_s, V::Accepted, "x", 5, 0, "\\", none, "My notes"},
        {u"x,5,"_s, V::Accepted, "x", 5, 0, "\\", none, ""},
        {u"x,9223372036854775807,0,\\,"_s, V::Accepted, "x", 9223372036854775807, 0, "\\", none, ""},
        {u"x,9223372036854775808,0,\\,"_s, V::Rejected, "x", 0, 0, "", none, ""},
        {u"x,5 ,0,\\,"_s, V::Rejected, "x", 0, 0, "", none, ""},
        {u"copy,2.txt,5,0,\\,"_s, V::Rejected, "copy", 0, 0, "", none, ""},
        {u"x,5"_s, V::Rejected, "x", 0, 0, "", none, ""},
        {u",5,1"_s, V::Rejected, ",5", 0, 0, "", none, ""},
        {u"no separator"_s, V::NoFileType, "", 0, 0, "", none, ""},
        {u",,,,,"_s, V::NoFileType, "", 0, 0, "", none, ""},
        {u"x,y,z"_s, V::NoFileType, "", 0, 0, "", none, ""},
        {QString(), V::NoFileType, "", 0, 0, "", none, ""},
        // Old files wrote sizes of 2 to 4 GiB as negative 32-bit numbers.
        {u"big.iso,-1294967296,0,\\,"_s, V::Accepted, "big.iso", 3000000000, 0, "\\", none, ""},
        {u"x,-1,0,"_s, V::Accepted, "x", 4294967295, 0, "\\", none, ""},
        {u"x,-2147483648,0,"_s, V::Accepted, "x", 2147483648, 0, "\\", none, ""},
        {u"x,-0,0,"_s, V::Accepted, "x", 0, 0, "\\", none, ""},
        {u"x,-2147483649,0"_s, V::Rejected, "x", 0, 0, "", none, ""},
        {u"report,-2.txt,5,0,"_s, V::Accepted, "report,-2.txt", 5, 0, "\\", none, ""},
        {u"x,-,5,"_s, V::Accepted, "x,-", 5, 0, "\\", none, ""},
        // Quoted fields; the quotes count only where the closing one ends the field.
        {u"\"copy,2.txt\",5,0,\\,"_s, V::Accepted, "copy,2.txt", 5, 0, "\\", none, ""},
        {u"\"say \"\"hi\"\"\",5,0,"_s, V::Accepted, "say \"hi\"", 5, 0, "\\", none, ""},
        {u"\"a\"b,5,0,"_s, V::Accepted, "\"a\"b", 5, 0, "\\", none, ""},
        {u"\"a\",b,5,0,"_s, V::Accepted, "\"a\",b", 5, 0, "\\", none, ""},
        {u"\"open,5,0,"_s, V::Accepted, "\"open", 5, 0, "\\", none, ""},
        {u"x,5,1,\"\\a,1\"\"b\",rest"_s, V::Accepted, "x", 5, 1, "\\a,1\"b", none, "rest"},
        {u"x,5,1,\"notes\",rest"_s, V::Accepted, "x", 5, 1, "\\", none, "\"notes\",rest"},
        {u"\"a\nb\",5,0,\\D,"_s, V::Accepted, "a\nb", 5, 0, "\\D", none, ""},
        {u"a,5,0,\\,\nb,6,0"_s, V::Accepted, "a", 5, 0, "\\", none, ""},
        {u"a\nb,5,0"_s, V::NoFileType, "", 0, 0, "", none, ""},
    };
    // Quotes count only when the closing quote ends the field. "\"a\"b" stays a literal name, a
    // doubled quote in a closed field gives one quote, and a quoted field may span a line end.
    // Lines with no field that could be a size, such as "x,y,z", ",,,,," or an empty string, are
    // NoFileType rather than Rejected.
    for (const auto &c : cases) {
        const ParsedLine parsed = cdk::ParseCsvLine(c.line, u',');
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(parsed.verdict, c.verdict);
        EXPECT_EQ(parsed.name, QString::fromUtf8(c.name));
        // Only an accepted line fills the other fields. For the rest just the name is compared,
        // which for a rejected line is the text taken as a name, such as "copy" or ",5".
        if (c.verdict != V::Accepted)
            continue;
        EXPECT_EQ(parsed.size, c.size);
        EXPECT_EQ(parsed.crc32, c.crc32);
        EXPECT_EQ(parsed.folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(parsed.md5, c.md5);
        EXPECT_EQ(parsed.description, QString::fromUtf8(c.description));
    }
    // A quoted field open at the end of the text asks for the next line, unless there is none.
    EXPECT_EQ(cdk::ParseCsvLine(u"\"open,5,0"_s, u',', true).verdict, V::Open);
    EXPECT_EQ(cdk::ParseCsvLine(u"x,5,1,\"\\open,"_s, u',', true).verdict, V::Open);
    EXPECT_EQ(cdk::ParseCsvLine(u"\"a\"\",5,0"_s, u',', true).verdict, V::Open);
    // A line takes the text up to the line end after its last field.
    EXPECT_EQ(cdk::ParseCsvLine(u"\"a\nb\",5,0\nnext,6,0"_s, u',', true).length, 9);
    // With no more text to come, the quote stays open and is not a quote, so the line ends at the
    // first line end, after 2 characters.
    EXPECT_EQ(cdk::ParseCsvLine(u"\"a\nb,5,0\nnext,6,0"_s, u',', false).length, 2);
    EXPECT_TRUE(cdk::ParseCsvLine(u"x,5,1,\"\\a/b\",0"_s, u',').folderQuoted);

    // The separator found for the file is the one the line is cut at.
    const ParsedLine semicolon = cdk::ParseCsvLine(u"a,1.txt;7;1F;\\x;"_s, u';');
    EXPECT_EQ(semicolon.name, u"a,1.txt"_s);
    EXPECT_EQ(semicolon.crc32, 0x1F);
    EXPECT_EQ(semicolon.folder, u"\\x"_s);
}

TEST_F(CsvImport, StoresVolumeFoldersFilesAndDescriptionsWithRealCounts)
{
    const QString file =
        dir.write(u"My Disc.v1.csv"_s, "a,b.txt,10,12ABCD,\\Docs,D41D8CD98F00B204E9800998ECF8427E\r\n"
                                       "copy,2.txt,5,0,\\,\r\n"
                                       "second.txt,20,0,\\DOCS,\r\n"
                                       "top.txt,30,FF,notes\r\n"
                                       "one.txt,40,My notes\r\n"
                                       "short.txt,50,x\r\n"
                                       "deep.txt,60,1,\\Docs\\Old,\r\n");
    // No separator is passed, so a prompt would return nullopt; `asked` must stay 0 because the
    // first line shows ','.
    const ImportResult result = import(file);

    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.status, u"File imported"_s);
    EXPECT_EQ(result.separator, u',');
    EXPECT_EQ(asked, 0);
    // Seven lines are read. "copy,2.txt" is rejected as in the parse table, which leaves 6 stored.
    // one.txt ("My notes") and short.txt ("x") give no readable CRC32, the two counted in the
    // summary.
    EXPECT_EQ(result.linesRead, 7);
    EXPECT_EQ(result.filesStored, 6);
    EXPECT_EQ(result.linesRejected, 1);
    EXPECT_EQ(result.summary(), u"File imported: 7 lines read, 6 files stored, 1 line rejected, 2 files without a"
                                u" CRC32 (the line gives none that can be read)"_s);
    // A folder's status is sent when the import first reaches it, so \Docs\Old follows "\" even
    // though \Docs came first.
    EXPECT_EQ(statuses, (QStringList{u"Checking file..."_s, u"\\Docs"_s, u"\\DOCS"_s, u"\\"_s,
                                     u"\\Docs\\Old"_s, u"File imported"_s}));

    // The volume takes the file's name without its .csv ending.
    EXPECT_EQ(result.volumeName, u"My Disc.v1"_s);
    // MediaDesc records where the volume came from (the CSV's native path), the serial is 0, and
    // the top folder is "/".
    EXPECT_EQ(rows("SELECT MediaName, MediaDesc, MediaSerial, Media.FilesCount, PathString FROM Media "
                   "JOIN Paths ON PathNum = MediaPath WHERE MediaNum = ?",
                   result.mediaNum),
              QStringList{u"My Disc.v1|"_s + QDir::toNativeSeparators(file) + u"|0|6|/"_s});
    // Folders that differ in letter case only are two folders, as on the disk they came from.
    EXPECT_EQ(folders(result.mediaNum),
              (QStringList{u"/|3"_s, u"/Docs|1"_s, u"/DOCS|1"_s, u"/Docs/Old|1"_s}));
    // 12ABCD is stored as 1223629 and FF as 255. Lines whose CRC32 cannot be read store 0.
    EXPECT_EQ(files(result.mediaNum),
              (QStringList{u"a,b.txt|/Docs|10|1223629|-645128748|2118318316"_s,
                           u"second.txt|/DOCS|20|0|0|0"_s, u"top.txt|/|30|255|0|0"_s, u"one.txt|/|40|0|0|0"_s,
                           u"short.txt|/|50|0|0|0"_s, u"deep.txt|/Docs/Old|60|1|0|0"_s}));
    // "x" is one character: no description.
    EXPECT_EQ(descriptions(result.mediaNum), (QStringList{u"top.txt|notes"_s, u"one.txt|My notes"_s}));
    // Totals: 4 folders, 6 files and 10+20+30+40+50+60 = 210 bytes.
    EXPECT_EQ(cdk::test::StoredVolumeTotals(catalogue.connection()), QStringList{u"My Disc.v1|4|6|210"_s});
}

TEST_F(CsvImport, ALineWithoutFileTypeStopsAndKeepsWhatCameBeforeWithRealCounts)
{
    const QString file = dir.write(u"stop.csv"_s, "a.txt,1,0,\\A,\n"
                                                  "bad,size.txt,9x,0\n"
                                                  "b.txt,2,0,\\B,\n"
                                                  "this is no volume file\n"
                                                  "c.txt,3,0,\\C,\n");
    // The fourth line has no file type, so reading stops there and c.txt is never read.
    const ImportResult result = import(file);
    EXPECT_TRUE(result.noFileType);
    EXPECT_EQ(result.outcome(), cdk::JobOutcome::Done);
    EXPECT_EQ(result.status, u"Cannot determine file type"_s);
    EXPECT_EQ(statuses.last(), u"Cannot determine file type"_s);
    // The line that stops the import is read and counted among the rejected, with "bad,size.txt":
    // 4 read = 2 stored + 2 rejected.
    EXPECT_EQ(result.linesRead, 4);
    EXPECT_EQ(result.filesStored, 2);
    EXPECT_EQ(result.linesRejected, 2);
    // The volume keeps the rows before the stop, and its FilesCount matches them.
    EXPECT_EQ(volumes(), QStringList{QString::number(result.mediaNum) + u"|stop|2"_s});
    EXPECT_EQ(folders(result.mediaNum), (QStringList{u"/|0"_s, u"/A|1"_s, u"/B|1"_s}));
}

TEST_F(CsvImport, AsksForTheSeparatorWhenTheFirstLineDoesNotShowItAndCancelCreatesNothing)
{
    // The first line holds both ',' and ';' past its first character, so the import must ask.
    const QString both = dir.write(u"both.csv"_s, "a,b.txt;5;0;\\;\r\n");
    ImportResult result = import(both);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.outcome(), cdk::JobOutcome::Stopped);
    EXPECT_EQ(statuses, (QStringList{u"Checking file..."_s, u"File load cancelled"_s}));
    EXPECT_TRUE(volumes().isEmpty());
    // Callbacks with no separator prompt also count as a cancel.
    EXPECT_TRUE(cdk::ImportCsv(catalogue, both, {}).cancelled);

    // Answering ';' keeps "a,b.txt" whole as the name.
    result = import(both, u';');
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(files(result.mediaNum), QStringList{u"a,b.txt|/|5|0|0|0"_s});
}

TEST_F(CsvImport, ReadsEveryKindOfLineEndAndWindows1252OrUtf8Names)
{
    const struct
    {
        const char *name;
        QByteArray bytes;
        QStringList names;
    } cases[] = {
        {"crlf", "a,1,0\r\nb,2,0\r\nc,3,0\r\n", {u"a"_s, u"b"_s, u"c"_s}},
        {"lf-without-final-end", "a,1,0\nb,2,0\nc,3,0", {u"a"_s, u"b"_s, u"c"_s}},
        {"cr-only", "a,1,0\rb,2,0\rc,3,0\r", {u"a"_s, u"b"_s, u"c"_s}},
        {"mixed", "a,1,0\rb,2,0\nc,3,0\r\nd,4,0", {u"a"_s, u"b"_s, u"c"_s, u"d"_s}},
        {"one-line", "only.txt,1,0", {u"only.txt"_s}},
        {"cp1252", "caf\xE9 \x80.txt,1,0\r\n\x8A\x9F.txt,2,0\r\n", {u"café €.txt"_s, u"ŠŸ.txt"_s}},
        {"utf8", "caf\xC3\xA9 \xE2\x82\xAC.txt,1,0\r\n", {u"café €.txt"_s}},
        {"utf8-bom",
         "\xEF\xBB\xBF"
         "first.txt,1,0\r\n",
         {u"first.txt"_s}},
    };
    for (const auto &c : cases) {
        // No prompt is expected: each first line shows ','.
        const ImportResult result = import(dir.write(QString::fromUtf8(c.name) + u".csv"_s, c.bytes));
        EXPECT_TRUE(result.complete()) << c.name;
        QStringList names;
        for (const QString &row : files(result.mediaNum))
            names << row.section(u'|', 0, 0);
        // Bytes that are not UTF-8 are read as Windows-1252, a UTF-8 byte-order mark is dropped,
        // and CR, LF and CRLF each end a line.
        EXPECT_EQ(names, c.names) << c.name;
    }
}

TEST_F(CsvImport, BadInputIsCountedAndRejectedWithoutHarm)
{
    // An empty file and a missing file fail before any volume is made.
    EXPECT_THROW(import(dir.write(u"empty.csv"_s, "")), cdk::IoError);
    EXPECT_THROW(import(dir.file(u"missing.csv"_s)), cdk::IoError);
    EXPECT_TRUE(volumes().isEmpty());

    // A line longer than a mebibyte and a line holding NUL are read past; the rest is stored.
    const QByteArray bytes = "first.txt,1,0\n" + QByteArray(3 << 20, 'n') + ",5,0\n" +
                             QByteArray("nul\0.txt,2,0\n", 13) + "last.txt,3,0\n";
    // The 3 MiB line and the line holding a NUL are rejected and reading goes on: 4 read, 2
    // stored, 2 rejected.
    ImportResult result = import(dir.write(u"long.csv"_s, bytes));
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.linesRead, 4);
    EXPECT_EQ(result.filesStored, 2);
    EXPECT_EQ(result.linesRejected, 2);

    // Lines of separators only, and binary junk, say at once that this is no volume file; where no
    // line could be stored, no volume is left behind.
    const QStringList before = volumes();
    try {
        import(dir.write(u"commas.csv"_s, ",,,,,,\n,,,\n"), u',');
        ADD_FAILURE() << "a file of commas made a volume";
    } catch (const cdk::IoError &e) {
        EXPECT_TRUE(e.message().contains(u"Cannot determine file type"_s)) << e.what();
    }
    EXPECT_EQ(volumes(), before);
    QByteArray junk;
    for (int i = 0; i < 100000; ++i)
        junk += char((i * 7919) % 256);
    try {
        // Junk may fail outright, or end incomplete after storing some lines; either way read =
        // stored + rejected, and a failure leaves no new volume.
        result = import(dir.write(u"junk.bin"_s, junk), u',');
        EXPECT_FALSE(result.complete());
        EXPECT_EQ(result.linesRead, result.filesStored + result.linesRejected);
        EXPECT_GT(result.filesStored, 0);
    } catch (const cdk::IoError &) {
        EXPECT_EQ(volumes(), before);
    }
}

TEST_F(CsvImport, AStopRequestEndsBetweenLinesKeepingWhatWasStored)
{
    const QString file = dir.write(u"stopme.csv"_s, "a,1,0,\\A,\nb,2,0,\\A,\nc,3,0,\\B,\nd,4,0,\\B,\n");
    cdk::JobProgress progress;
    cdk::ImportCallbacks callbacks;
    callbacks.progress = &progress;
    // The status for \B comes when the import reaches the line for c, so c is still stored and the
    // stop takes effect before d.
    callbacks.onStatus = [&](const QString &status) {
        if (status == u"\\B"_s)
            progress.requestStop();
    };
    const ImportResult result = ImportCsv(catalogue, file, callbacks);
    EXPECT_EQ(result.outcome(), cdk::JobOutcome::Stopped);
    // a and b in \A and c in \B: 3 files of 1+2+3 = 6 bytes in 3 folders, as the totals below
    // show.
    EXPECT_EQ(result.filesStored, 3);
    EXPECT_EQ(folders(result.mediaNum), (QStringList{u"/|0"_s, u"/A|2"_s, u"/B|1"_s}));
    EXPECT_EQ(volumes(), QStringList{QString::number(result.mediaNum) + u"|stopme|3"_s});
    EXPECT_EQ(cdk::test::StoredVolumeTotals(catalogue.connection()), QStringList{u"stopme|3|3|6"_s});
}

// A write that fails part-way keeps the rows before it, and the volume's totals are those of the rows
// kept: also when the line's file row went in and only its description failed after it.
TEST_F(CsvImport, AFailedWriteKeepsTheRowsBeforeItWithTotalsThatMatchThem)
{
    const struct
    {
        const char *what;
        const char *refusal;
        const char *totals;
    } cases[] = {
        {"the file row", "CREATE TEMP TRIGGER refuse BEFORE INSERT ON ImageCo WHEN NEW.Name = 'c'"
                         " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         "failing|4|2|3"},
        {"the description after its file row", "CREATE TEMP TRIGGER refuse BEFORE INSERT ON Descrs"
                                               " BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         "failing|4|3|6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the earlier case's volume so the totals below describe only this import.
        catalogue.connection().exec("DELETE FROM ImageCo; DELETE FROM Paths; DELETE FROM Media");
        catalogue.connection().exec(c.refusal);
        const QString file = dir.write(u"failing.csv"_s, "a,1,0,\\A,\nb,2,0,\\B,\nc,3,0,\\C,described\nd,4,0,\\D,\n");
        const ImportResult result = import(file);
        // Dropped right after the import so the next case can create its own trigger of the same
        // name.
        catalogue.connection().exec("DROP TRIGGER temp.refuse");
        EXPECT_EQ(result.outcome(), cdk::JobOutcome::Failed);
        EXPECT_TRUE(result.status.contains(u"disk full"_s)) << result.status.toStdString();
        EXPECT_EQ(cdk::test::StoredVolumeTotals(catalogue.connection()), QStringList{QString::fromLatin1(c.totals)});
        // The stored totals must equal those counted from the rows actually present.
        EXPECT_EQ(cdk::test::StoredVolumeTotals(catalogue.connection()),
                  cdk::test::VolumeTotalsOfRows(catalogue.connection()));
        EXPECT_EQ(rows("SELECT FilesCount FROM Media WHERE MediaNum = ?", result.mediaNum),
                  rows("SELECT count(*) FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = ?",
                       result.mediaNum));
    }
}

TEST_F(CsvImport, AnExportReadsBackToTheSameValuesAndExportsToTheSameBytes)
{
    // Volume 1 is inserted directly, with a size over 32 bits, a name holding a comma, a CRC32 of
    // -1 and MD5 words 1 to 4.
    catalogue.connection().exec(R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'Backup', 4);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/home/u/Backup', 1, 2), (2, '/home/u/Backup/Pics', 1, 1), (3, '/home/u/Backup/Pics/2019', 1, 1);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) VALUES
    (1, 'a,b.txt', 1, 6000000000, -873187034, -1796736731, 944061234, 521729413, 189620763),
    (2, 'IMG 0001.jpg', 2, 123456, 1223629, 0, 0, 0, 0),
    (3, 'x', 3, 0, 0, -645128748, 78774415, -1744207639, 2118318316),
    (4, 'Ünïcødé.txt', 1, 1, -1, 1, 2, 3, 4);
)sql");
    const QString first = dir.file(u"Backup.csv"_s);
    cdk::JobProgress progress;
    cdk::test::RecordingReporter reporter;
    cdk::ExportVolume(catalogue, 1, first, progress, reporter);

    const ImportResult result = import(first);
    EXPECT_EQ(result.filesStored, 4);
    // Rows come back in the export's order, folder by folder, so the Unicode name (Num 4) now
    // follows a,b.txt. The folders are relative to the new top "/".
    EXPECT_EQ(files(result.mediaNum),
              (QStringList{u"a,b.txt|/|6000000000|-873187034|-1796736731|189620763"_s,
                           u"Ünïcødé.txt|/|1|-1|1|4"_s, u"IMG 0001.jpg|/Pics|123456|1223629|0|0"_s,
                           u"x|/Pics/2019|0|0|-645128748|2118318316"_s}));
    EXPECT_TRUE(descriptions(result.mediaNum).isEmpty());

    const QString second = dir.file(u"again.csv"_s);
    // The imported volume's top is "/", not /home/u/Backup, yet its folder fields come out the
    // same, so the bytes match.
    cdk::ExportVolume(catalogue, result.mediaNum, second, progress, reporter);
    QFile a(first), b(second);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // The same file twice makes two volumes of the same name.
    const ImportResult twice = import(first);
    EXPECT_NE(twice.mediaNum, result.mediaNum);
    EXPECT_EQ(volumes(), (QStringList{u"1|Backup|4"_s, QString::number(result.mediaNum) + u"|Backup|4"_s,
                                      QString::number(twice.mediaNum) + u"|Backup|4"_s}));
}

TEST_F(CsvImport, Utf16WithItsByteOrderMarkReadsAsTheSameLinesAsUtf8)
{
    const QString text = u"Ünïcødé.txt,3,352441C2,\\Docs,\r\nsecond.txt,4,ABCDEF,\\Docs,\r\n"_s;
    const struct
    {
        const char *name;
        QStringConverter::Encoding encoding;
    } cases[] = {{"utf8", QStringConverter::Utf8}, {"le", QStringConverter::Utf16LE}, {"be", QStringConverter::Utf16BE}};
    QStringList expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // WriteBom puts the byte-order mark first, which the import needs to tell UTF-16 from
        // single-byte text.
        QStringEncoder encoder(c.encoding, QStringConverter::Flag::WriteBom);
        const QByteArray bytes = encoder.encode(text);
        const ImportResult result = import(dir.write(QString::fromLatin1(c.name) + u".csv"_s, bytes));
        EXPECT_TRUE(result.complete());
        EXPECT_EQ(result.linesRejected, 0);
        const QStringList stored = files(result.mediaNum);
        EXPECT_EQ(stored.size(), 2);
        // The first encoding's rows become the reference the other two must match.
        if (expected.isEmpty())
            expected = stored;
        EXPECT_EQ(stored, expected);
    }
    EXPECT_TRUE(expected.value(0).startsWith(u"Ünïcødé.txt|"_s)) << expected.value(0).toStdString();
}

TEST_F(CsvImport, ALineWithoutAReadableCrc32IsStoredAsUnreadAndCounted)
{
    const ImportResult result = import(dir.write(u"crc.csv"_s, "good.txt,3,352441C2,\\D,\n"
                                                               "long.txt,4,123456789ABC,\\D,\n"
                                                               "letters.txt,5,ZZZZZZZZ,\\D,\n"
                                                               "nofield.txt,6,some words\n"));
    // All four lines are stored, but only good.txt has a readable CRC32: 352441C2 is 891568578.
    EXPECT_EQ(result.filesStored, 4);
    EXPECT_EQ(result.crc32Unreadable, 3);
    EXPECT_TRUE(result.summary().contains(u"3 files without a CRC32"_s)) << result.summary().toStdString();
    // A 12-digit field, a non-hex field and a missing field are each stored with CRC32 0 and
    // marked Unread.
    EXPECT_EQ(rows("SELECT Name, CRC32, Unread FROM ImageCo JOIN Paths ON PathNum = Path WHERE Media = ? ORDER BY Num",
                   result.mediaNum),
              (QStringList{u"good.txt|891568578|0"_s, u"long.txt|0|1"_s, u"letters.txt|0|1"_s, u"nofield.txt|0|1"_s}));
}
