/*
 * Tests that a volume exported to CSV and imported again keeps every file's folder, name, size and
 * checksums byte for byte, how the importer reads quoted fields that span lines or never close,
 * and how an import that ends before the file's end leaves its volume. Files with awkward names
 * are written through POSIX calls, so the names need not be UTF-8. They are catalogued with
 * AddVolume, exported with ExportVolume and read back with ImportCsv into the same catalogue as a
 * second volume. The fixture's files() helper then compares the two volumes with each one's root
 * stripped. Each CSV file is named after its case, and the last test looks for a volume under that
 * name.
 */
#include "core/Error.h"
#include "core/NativeName.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using cdk::Catalogue;
using cdk::ImportResult;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Makes `relative` (raw bytes, so names need not be UTF-8) below `root` with its folders, holding
// `content`.
void WriteRaw(const QString &root, const QByteArray &relative, const QByteArray &content)
{
    // ToNativeName gives the root as file-system bytes; every later part is appended as raw bytes,
    // so a name that is not UTF-8 is never passed through a QString.
    QByteArray path = cdk::ToNativeName(root);
    const QList<QByteArray> parts = relative.split('/');
    // Every part but the last is a folder, made from the top down; EEXIST is accepted so that a
    // name whose folder already exists does not fail.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += '/' + parts[i];
        // A failed ASSERT in this void helper returns only from WriteRaw; the calling test keeps
        // running and shows the gap when it counts the catalogued files.
        ASSERT_TRUE(::mkdir(path.constData(), 0755) == 0 || errno == EEXIST) << path.constData();
    }
    path += '/' + parts.last();
    // O_TRUNC makes the file hold exactly `content`, even if the path was already written.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    // The whole content is expected from one write call; callers pass only a few bytes.
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

// Removes what WriteRaw made: Qt's own removal cannot reach names that are not UTF-8.
void RemoveRaw(const QString &root, const QList<QByteArray> &relatives)
{
    // Each entry is a file path relative to root, as given to WriteRaw.
    const QByteArray base = cdk::ToNativeName(root) + '/';
    QList<QByteArray> folders;
    for (const QByteArray &relative : relatives) {
        ::unlink((base + relative).constData());
        // Collects every folder above the file. For "a/b/deep.txt" the slashes at 3 and then 1
        // give "a/b" and "a". The condition slash > 0 stops before a leading slash.
        for (qsizetype slash = relative.lastIndexOf('/'); slash > 0;
             slash = relative.lastIndexOf('/', slash - 1))
            folders << relative.left(slash);
    }
    // Longer paths first, so each sub-folder is removed before its parent. A parent's path is
    // always shorter than its child's. A folder listed twice just fails its second rmdir, and that
    // result is not checked.
    std::sort(folders.begin(), folders.end(),
              [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    for (const QByteArray &folder : folders)
        ::rmdir((base + folder).constData());
}

// Each test gets its own temporary folder and a catalogue in it. `catalogue` is declared after
// `dir`, so it is built once the folder exists and destroyed before the folder goes.
class CsvRoundTrip : public ::testing::Test
{
protected:
    // Every file of a volume as "folder below the top folder|name|size|CRC32|MD5", sorted.
    QStringList files(std::int64_t volume)
    {
        // The volume's root folder, from the first row. It is cut from the front of each file's
        // folder so that volumes with different roots compare equal.
        const QString root = cdk::test::Rows(catalogue.connection(),
                                             "SELECT PathString FROM Media JOIN Paths ON PathNum = MediaPath "
                                             "WHERE MediaNum = ?",
                                             volume)
                                 .value(0);
        // Each row comes back as the selected columns joined by "|", which is the layout the
        // comment above describes.
        QStringList rows = cdk::test::Rows(catalogue.connection(),
                                           "SELECT PathString, Name, FileSize, CRC32, MD51, MD52, MD53, MD54 "
                                           "FROM ImageCo JOIN Paths ON PathNum = Path WHERE Media = ?",
                                           volume);
        for (QString &row : rows) {
            // The root is assumed to prefix every folder. A file at the root is left with an empty
            // folder, which becomes "/". For root "/r", the folder "/r/a" becomes "/a".
            row.remove(0, root.size());
            if (!row.startsWith(u'/'))
                row.prepend(u'/');
        }
        // Sorted so that the comparison does not depend on the order in which rows were stored.
        rows.sort();
        return rows;
    }

    // Imports with empty callbacks into the fixture's catalogue, as a volume beside any already
    // there.
    ImportResult import(const QString &file) { return cdk::ImportCsv(catalogue, file, {}); }

    TempDir dir;
    Catalogue catalogue{dir.path()};
};

} // namespace

TEST_F(CsvRoundTrip, EveryAwkwardNameAndFolderComesBackAsItself)
{
    TempDir disk;
    const QList<QByteArray> names = {
        "plain.txt",
        "copy,2.txt", // a separator that a size follows
        "y,-3,z.txt", // ... a negative one
        "a,b.txt",    // a separator no size follows: stays plain
        "line\nbreak.txt",
        "carriage\rreturn\r\n.txt",
        "\"quoted\".txt",
        "\"lead\",5.txt", // a leading quote that would close before a size
        "say \"hi\".txt",
        "\xC3\x9Cn\xC3\xAF.txt", // UTF-8
        "caf\xE9 \xFF.txt",      // not UTF-8
        "back\\slash.txt",
        "a\\b/in.txt",  // a folder name with "\"
        "a/b/deep.txt", // the folders that "a\b" must not become
        "x,1y/in.txt",  // a folder name with a separator and a digit
        "\"q\"/in.txt",
        "nl\ndir/in.txt",
        "Case/same.txt", // folders that differ in letter case only
        "case/same.txt",
        "bad\xE9"
        "dir/n\xFF.txt", // a folder name that is not UTF-8
    };
    // Each file holds its own index as text ("0" to "19"), so every size is 1 or 2 bytes and no
    // two contents are the same.
    for (qsizetype i = 0; i < names.size(); ++i)
        WriteRaw(disk.path(), names[i], QByteArray::number(i));

    cdk::JobProgress progress;
    cdk::test::RecordingReporter reporter;
    // The fourth field is the MD5 flag, as in the other tests' AddVolumeRequest, so the MD5
    // columns must survive the round trip too.
    const auto added =
        cdk::AddVolume({dir.path(), disk.path(), u"Awkward"_s, true, {}, {}}, progress, reporter);
    // There are 20 names, and each must be a catalogued file before the round trip is worth
    // comparing.
    ASSERT_EQ(files(added.mediaNum).size(), names.size());

    const QString first = dir.file(u"awkward.csv"_s);
    cdk::ExportVolume(catalogue, added.mediaNum, first, progress, reporter);
    // The import goes into the same catalogue, so files() can compare the new volume with the
    // scanned one by their numbers.
    const ImportResult result = import(first);
    EXPECT_TRUE(result.complete()) << result.status.toStdString();
    EXPECT_EQ(result.linesRejected, 0);
    EXPECT_EQ(files(result.mediaNum), files(added.mediaNum));

    // Only the lines that need it are quoted; the rest are written as they always were.
    const QByteArray csv = cdk::test::ReadFile(first);
    // Those three bytes are the UTF-8 byte order mark.
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF")) << "a name that is not UTF-8 marks the file as UTF-8";
    // Expected forms: "plain.txt" is bare with size 1. "a,b.txt" stays bare because no number
    // follows its comma. Inner quotes that do not lead the name stay bare. A leading quote forces
    // quoting with each quote doubled. "copy,2.txt" is quoted because ",2" could read as a size.
    for (const QByteArray &line :
         {QByteArray("plain.txt,1,"), QByteArray("a,b.txt,"), QByteArray("say \"hi\".txt,"),
          QByteArray("\"\"\"lead\"\",5.txt\","), QByteArray("\"copy,2.txt\",")})
        EXPECT_TRUE(csv.contains(line)) << line.constData();
    // Folder names are written with "\" between them. The test expects the folder named a\b to
    // come out as the quoted field \a/b, so it cannot read back as the two folders a and b.
    EXPECT_TRUE(csv.contains(",\"\\a/b\",")) << "a \"\\\" inside a folder name";

    // What came in exports to the same bytes again.
    const QString second = dir.file(u"again.csv"_s);
    // The imported volume is exported again and must give the very same bytes, byte order mark and
    // quoting included.
    cdk::ExportVolume(catalogue, result.mediaNum, second, progress, reporter);
    EXPECT_EQ(cdk::test::ReadFile(second), csv);
    RemoveRaw(disk.path(), names);
}

TEST_F(CsvRoundTrip, QuotedFieldsSpanLinesAndAnUnclosedQuoteReadsAsBefore)
{
    // Each line is name,size,CRC32,folder, with "\" for the top folder. The cases expect the
    // following: a quoted name or folder may hold CR LF or LF; a quote that never closes, or
    // closes before other text, leaves the name plain and later lines intact; semicolons after a
    // quoted name are read as separators.
    const struct
    {
        const char *name;
        QByteArray bytes;
        QStringList files; // name|folder
    } cases[] = {
        {"crlf-inside", "\"a\r\nb\",1,0,\\,\r\nnext,2,0,\\,\r\n", {u"a\r\nb|/"_s, u"next|/"_s}},
        {"folder-spans", "x,1,0,\"\\one\ntwo\",\nnext,2,0\n", {u"x|/one\ntwo"_s, u"next|/"_s}},
        {"never-closed", "\"open,1,0\nb.txt,2,0\nc.txt,3,0\n", {u"\"open|/"_s, u"b.txt|/"_s, u"c.txt|/"_s}},
        {"closed-badly", "\"bad,1,0\nname\"x,2,0\nc.txt,3,0\n", {u"\"bad|/"_s, u"name\"x|/"_s, u"c.txt|/"_s}},
        {"semicolons", "\"a;b,1\";5;0;\\;\n", {u"a;b,1|/"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case imports as its own volume, so stored rows are picked by the mediaNum returned.
        const ImportResult result = import(dir.write(QString::fromUtf8(c.name) + u".csv"_s, c.bytes));
        // ORDER BY Num lists files in the order they were stored, which is line order, so `files`
        // is written in that order.
        const QStringList stored =
            cdk::test::Rows(catalogue.connection(),
                            "SELECT Name, PathString FROM ImageCo JOIN Paths ON PathNum = Path "
                            "WHERE Media = ? ORDER BY Num",
                            result.mediaNum);
        EXPECT_EQ(stored, c.files);
    }
}

TEST_F(CsvRoundTrip, EndsThatAreNotTheFileEndLeaveAVolumeMarkedIncomplete)
{
    // The catalogue refuses one line: the import fails there, keeping what it stored.
    catalogue.connection().exec("CREATE TRIGGER refuse BEFORE INSERT ON ImageCo WHEN NEW.Name = 'boom' "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    const struct
    {
        // The case name is also the CSV's base name, which the stopped case uses to look for a
        // leftover volume.
        const char *name;
        QByteArray bytes;
        bool stop; // asked to stop before the first line
        cdk::JobOutcome outcome;
        bool complete;
        // The number of files expected in the catalogue. Zero means the import must throw instead
        // of returning a result.
        std::int64_t stored;
    } cases[] = {
        {"whole", "a,1,0\nb,2,0\n", false, cdk::JobOutcome::Done, true, 2},
        {"failed", "a,1,0\nboom,2,0\nc,3,0\n", false, cdk::JobOutcome::Failed, false, 1},
        {"no-file-type", "a,1,0\nno volume file\nc,3,0\n", false, cdk::JobOutcome::Done, false, 1},
        {"stopped", "a,1,0\nb,2,0\n", true, cdk::JobOutcome::Stopped, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cdk::JobProgress progress;
        if (c.stop)
            progress.requestStop();
        cdk::ImportCallbacks callbacks;
        callbacks.progress = &progress;
        const QString file = dir.write(QString::fromUtf8(c.name) + u".csv"_s, c.bytes);
        if (c.stored == 0) {
            // Nothing stored: no empty volume is left to pass for an empty disk.
            EXPECT_THROW(cdk::ImportCsv(catalogue, file, callbacks), cdk::IoError);
            // No volume named after the file may remain once the import has thrown.
            EXPECT_EQ(cdk::test::Rows(catalogue.connection(), "SELECT count(*) FROM Media WHERE MediaName = ?",
                                      QString::fromUtf8(c.name)),
                      QStringList{u"0"_s});
            continue;
        }
        const ImportResult result = cdk::ImportCsv(catalogue, file, callbacks);
        // The "no-file-type" case ends at a line that is not a file, yet it counts as Done. Only
        // the volume's Complete flag tells it apart from "whole".
        EXPECT_EQ(result.outcome(), c.outcome);
        EXPECT_EQ(result.complete(), c.complete);
        EXPECT_EQ(result.filesStored, c.stored);
        // A failure keeps the trigger's message in status, and failure holds the same text.
        if (c.outcome == cdk::JobOutcome::Failed) {
            EXPECT_TRUE(result.status.contains(u"refused"_s)) << result.status.toStdString();
            EXPECT_EQ(result.failure, result.status);
        }
        // Compares Complete, FilesCount and the rows actually in ImageCo. For "failed" the
        // expected row is 0|1|1: the volume's count matches the one line kept, not the three in
        // the file.
        EXPECT_EQ(cdk::test::Rows(catalogue.connection(),
                                  "SELECT Complete, FilesCount, (SELECT count(*) FROM ImageCo JOIN Paths ON "
                                  "PathNum = Path WHERE Media = MediaNum) FROM Media WHERE MediaNum = ?",
                                  result.mediaNum),
                  QStringList{QStringLiteral("%1|%2|%2")
                                  .arg(c.complete ? 1 : 0)
                                  .arg(c.stored)});
    }
}
