/*
 * Exports one catalogued volume as CSV and checks the bytes against an SQL fixture. Each line
 * holds the name, the size, the CRC32 in hex, the folder below the volume's top folder written
 * with backslashes, and the MD5 in hex, and ends with CRLF. Each test gets a fresh temporary
 * folder and catalogue, and SetUp loads the fixture. ExportVolume is called either with a target
 * path or with a sink callback. The failure cases (missing volume, refused target, full disk,
 * failing sink, stop request) also check what is left on disk afterwards.
 */
#include "core/Error.h"
#include "exchange/CsvExport.h"
#include "store/Catalogue.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using cdk::Catalogue;
using cdk::ExportVolume;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Volume 1 was catalogued from a mount point, with files numbered across its folders out of folder
// order. Volume 2 was catalogued from "/", volume 3 from a plain folder, volume 4 from a folder of
// two characters; volume 5 has folders and no files. The MD5s are those of "123456789" and of
// empty input; 0 means no MD5.
const char *const kFixture = R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES
    (1, 1, 'HOLIDAY', 4), (2, 4, 'System', 3), (3, 7, 'Backup', 2), (4, 9, 'Short', 2), (5, 11, 'Hollow', 0);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/media/u/HOLIDAY', 1, 2), (2, '/media/u/HOLIDAY/Docs', 1, 1), (3, '/media/u/HOLIDAY/Docs/Old', 1, 1),
    (4, '/', 2, 1), (5, '/home', 2, 1), (6, '/home/u', 2, 1),
    (7, '/home/u/Backup', 3, 1), (8, '/home/u/Backup/Pics', 3, 1),
    (9, '/a', 4, 1), (10, '/a/b', 4, 1),
    (11, '/mnt/hollow', 5, 0), (12, '/mnt/hollow/empty', 5, 0);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) VALUES
    (1, 'report, final.txt', 2, 5000000000, 1223629, 0, 0, 0, 0),
    (2, 'a.txt', 1, 3, -873187034, -1796736731, 944061234, 521729413, 189620763),
    (3, 'empty.txt', 3, 0, 0, -645128748, 78774415, -1744207639, 2118318316),
    (4, 'Ünïcødé €.txt', 1, 7, -1985229329, 0, 0, 0, 0),
    (5, 'root.txt', 4, 1, 1, 0, 0, 0, 0), (6, 'h.txt', 5, 1, 1, 0, 0, 0, 0), (7, 'u.txt', 6, 1, 1, 0, 0, 0, 0),
    (8, 'top.txt', 7, 1, 1, 0, 0, 0, 0), (9, 'p.jpg', 8, 1, 1, 0, 0, 0, 0),
    (10, 'a.txt', 9, 1, 1, 0, 0, 0, 0), (11, 'b.txt', 10, 1, 1, 0, 0, 0, 0);
)sql";

class CsvExport : public ::testing::Test
{
protected:
    // SetUp runs after the members are built, so the fixture rows go into the freshly made
    // catalogue. The fixture's explicit MediaNum, PathNum and Num values are the numbers the tests
    // pass and expect.
    void SetUp() override { catalogue.connection().exec(kFixture); }

    // Must stay declared before catalogue: members are built in declaration order, and catalogue's
    // initializer reads dir.path().
    TempDir dir;
    Catalogue catalogue{dir.path()};
    // Shared by the tests that export normally; the stop test makes its own JobProgress rather
    // than request a stop on this one.
    cdk::JobProgress progress;
    cdk::test::RecordingReporter reporter;
};

} // namespace

TEST_F(CsvExport, WritesTheExactFormatFolderByFolderInNumberOrder)
{
    const QString file = dir.file(u"holiday.csv"_s);
    // Volume 1 is HOLIDAY, catalogued from /media/u/HOLIDAY with four files in three folders.
    const cdk::ExportResult result = ExportVolume(catalogue, 1, file, progress, reporter);

    EXPECT_EQ(result.outcome(), cdk::JobOutcome::Done);
    EXPECT_EQ(result.lines, 4);
    EXPECT_EQ(result.volumeName, u"HOLIDAY"_s);
    // The progress ends on the last folder written and every line.
    EXPECT_EQ(progress.currentFolder(), u"\\Docs\\Old"_s);
    EXPECT_EQ(progress.files(), 4);
    // Lines go folder by folder in PathNum order and by file number within a folder, so a.txt (Num
    // 2) and the Unicode name (Num 4) come before report (Num 1). The signed CRC32 -873187034
    // prints as CBF43926 and 1223629 as 12ABCD, with no leading zeros and 0 as "0". A missing MD5
    // prints as 32 zeros, the comma in a name is left unquoted, and 5000000000 is written in full.
    EXPECT_EQ(cdk::test::ReadFile(file),
              QByteArray("a.txt,3,CBF43926,\\,25F9E794323B453885F5181F1B624D0B\r\n"
                         "\xC3\x9Cn\xC3\xAF"
                         "c\xC3\xB8"
                         "d\xC3\xA9 \xE2\x82\xAC.txt,7,89ABCDEF,\\,"
                         "00000000000000000000000000000000\r\n"
                         "report, final.txt,5000000000,12ABCD,\\Docs,00000000000000000000000000000000\r\n"
                         "empty.txt,0,0,\\Docs\\Old,D41D8CD98F00B204E9800998ECF8427E\r\n"));
}

TEST_F(CsvExport, FolderFieldsAreRelativeToTheTopFolderUnlessItIsShorterThanThreeCharacters)
{
    // Volume 2's top folder is "/", so its folders keep their full paths. Volume 3's top folder
    // /home/u/Backup becomes "\". Volume 4's top "/a" is under three characters, so it stays in
    // the path (\a, \a\b). Volume 5 has no files and gives an empty file.
    const struct
    {
        std::int64_t volume;
        QByteArray lines;
    } cases[] = {
        {2, "root.txt,1,1,\\,00000000000000000000000000000000\r\n"
            "h.txt,1,1,\\home,00000000000000000000000000000000\r\n"
            "u.txt,1,1,\\home\\u,00000000000000000000000000000000\r\n"},
        {3, "top.txt,1,1,\\,00000000000000000000000000000000\r\n"
            "p.jpg,1,1,\\Pics,00000000000000000000000000000000\r\n"},
        {4, "a.txt,1,1,\\a,00000000000000000000000000000000\r\n"
            "b.txt,1,1,\\a\\b,00000000000000000000000000000000\r\n"},
        {5, ""},
    };
    for (const auto &c : cases) {
        const QString file = dir.file(QStringLiteral("volume%1.csv").arg(c.volume));
        // The result is not checked here; only the bytes written are compared.
        ExportVolume(catalogue, c.volume, file, progress, reporter);
        EXPECT_EQ(cdk::test::ReadFile(file), c.lines) << "volume " << c.volume;
    }
}

TEST_F(CsvExport, AMissingVolumeOrAnUnwritableFileLeavesNoFileBehind)
{
    const QString file = dir.file(u"none.csv"_s);
    try {
        // No Media row has number 99, so this must throw before any line is written.
        ExportVolume(catalogue, 99, file, progress, reporter);
        FAIL() << "volume 99 does not exist";
    } catch (const cdk::DbError &error) {
        EXPECT_EQ(error.message(), u"Database error: Volume not found"_s);
    }
    // A failed export must not leave even an empty file at the target.
    EXPECT_FALSE(QFile::exists(file));

    // The target's parent folder does not exist, which is an IoError, not a DbError.
    EXPECT_THROW(ExportVolume(catalogue, 1, dir.file(u"no/such/folder/x.csv"_s), progress, reporter), cdk::IoError);
    EXPECT_FALSE(QFile::exists(dir.file(u"no/such/folder/x.csv"_s)));

    // An earlier file of the name is replaced only by a complete export.
    const QString earlier = dir.write(u"earlier.csv"_s, "old contents");
    // Replacing earlier.csv only once the export is complete means its old contents vanish here,
    // where the export succeeds.
    ExportVolume(catalogue, 3, earlier, progress, reporter);
    EXPECT_EQ(cdk::test::ReadFile(earlier),
              QByteArray("top.txt,1,1,\\,00000000000000000000000000000000\r\n"
                         "p.jpg,1,1,\\Pics,00000000000000000000000000000000\r\n"));
}

TEST_F(CsvExport, NeverWritesOverTheCatalogueOrAnythingButARegularFile)
{
    const QString own = catalogue.fileName();
    // Snapshot of the catalogue file, so that any write to it through one of the targets below
    // shows up.
    const QByteArray before = cdk::test::ReadFile(own);
    const QString link = dir.file(u"link.csv"_s);
    ASSERT_EQ(::symlink(own.toUtf8().constData(), link.toUtf8().constData()), 0);
    const QString hardLink = dir.file(u"hard.csv"_s);
    ASSERT_EQ(::link(own.toUtf8().constData(), hardLink.toUtf8().constData()), 0);
    const QString fifo = dir.file(u"pipe.csv"_s);
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString folder = dir.mkdir(u"folder.csv"_s);

    // The -wal, -shm and -journal names are SQLite's side files of the catalogue. A "./" path
    // names catalogue.db in the catalogue's folder. The links reach the catalogue file itself. A
    // FIFO, a folder and /dev/null are not regular files. The export and CheckExportTarget, which
    // a caller can run before starting, must each refuse every one of them.
    for (const QString &target :
         {own, own + u"-wal"_s, own + u"-shm"_s, own + u"-journal"_s, dir.path() + u"/./catalogue.db"_s, link,
          hardLink, fifo, folder, u"/dev/null"_s}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_THROW(ExportVolume(catalogue, 1, target, progress, reporter), cdk::IoError);
        EXPECT_THROW(cdk::CheckExportTarget(catalogue, target), cdk::IoError);
    }
    // None of the refused exports may have changed the catalogue's bytes or replaced the link,
    // folder, FIFO or device with a file.
    EXPECT_EQ(cdk::test::ReadFile(own), before);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    struct stat info
    {
    };
    ASSERT_EQ(::stat(fifo.toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    // A refused -journal target must not have been created either.
    EXPECT_FALSE(QFile::exists(own + u"-journal"_s));

    // A link to a file of the user's is followed: the file gets the export, the link stays.
    const QString mine = dir.write(u"mine.csv"_s, "old");
    const QString toMine = dir.file(u"to-mine.csv"_s);
    ASSERT_EQ(::symlink(mine.toUtf8().constData(), toMine.toUtf8().constData()), 0);
    // Unlike the link to the catalogue, a link to an ordinary file is allowed: the export goes
    // through it.
    ExportVolume(catalogue, 3, toMine, progress, reporter);
    EXPECT_TRUE(QFileInfo(toMine).isSymLink());
    EXPECT_TRUE(cdk::test::ReadFile(mine).startsWith("top.txt,1,1,"));
}

TEST_F(CsvExport, AFullDiskFailsTheExportAndLeavesTheEarlierFileAndNoTemporaryFile)
{
    const QByteArray full = dir.mkdir(u"full"_s).toUtf8();
    // Mounting needs privileges the test may not have, so it skips rather than fails.
    if (mount("tmpfs", full.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Unmounts when the test leaves, on failure too, so the small tmpfs never outlives the test.
    struct Unmount
    {
        QByteArray target;
        ~Unmount() { umount(target.constData()); }
    } unmount{full};
    // Adds 5000 files to folder 7 (volume 3). At roughly 80 bytes a line, the export needs far
    // more than the 64 KiB the tmpfs holds.
    catalogue.connection().exec(R"sql(
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 5000)
INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54)
    SELECT 'a file with a longish name number ' || x || '.txt', 7, x, x, 0, 0, 0, 0 FROM n;
)sql");
    // The earlier file lives on the full filesystem, so the export's output must go there too and
    // run out of space.
    const QString earlier = dir.write(u"full/earlier.csv"_s, "old contents");

    try {
        ExportVolume(catalogue, 3, earlier, progress, reporter);
        FAIL() << "the disk is full";
    } catch (const cdk::IoError &error) {
        // The error must carry the system's reason, not just a generic failure.
        EXPECT_TRUE(error.message().contains(u"No space left on device"_s)) << error.message().toStdString();
    }
    EXPECT_EQ(cdk::test::ReadFile(earlier), QByteArray("old contents"));
    // Hidden is included, so a leftover dot-named temporary file would also show up in the
    // listing.
    EXPECT_EQ(QDir(QString::fromUtf8(full)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{u"earlier.csv"_s});
}

TEST_F(CsvExport, WritesToAnySinkAndStopsWhenTheSinkFails)
{
    QByteArray written;
    // With a sink, the same lines go to the callback in the same order, and no file is involved.
    const cdk::ExportResult result =
        ExportVolume(catalogue, 3, [&](QByteArrayView bytes) { written += bytes; }, progress, reporter);
    EXPECT_EQ(result.lines, 2);
    EXPECT_EQ(written, QByteArray("top.txt,1,1,\\,00000000000000000000000000000000\r\n"
                                  "p.jpg,1,1,\\Pics,00000000000000000000000000000000\r\n"));

    int calls = 0;
    EXPECT_THROW(ExportVolume(catalogue, 3,
                              [&](QByteArrayView) {
                                  ++calls;
                                  // The sink throws on its first call, and the export must pass
                                  // the IoError on without calling the sink again.
                                  throw cdk::IoError(
                                      u"Cannot write to standard output: No space left on device"_s);
                              },
                              progress, reporter),
                 cdk::IoError);
    EXPECT_EQ(calls, 1);
    // An unknown volume fails before any output, so the sink is never called and `calls` stays 1.
    EXPECT_THROW(ExportVolume(catalogue, 99, [&](QByteArrayView) { ++calls; }, progress, reporter), cdk::DbError);
    EXPECT_EQ(calls, 1);
}

// A stop request ends the export: no file is made, and an earlier one of that name stays.
TEST_F(CsvExport, AStoppedExportLeavesNoFile)
{
    const QString earlier = dir.write(u"earlier.csv"_s, "kept");
    cdk::JobProgress stopped;
    // The stop is requested before the export starts, so it must stop without finishing.
    stopped.requestStop();
    const cdk::ExportResult toFile = ExportVolume(catalogue, 1, earlier, stopped, reporter);
    EXPECT_EQ(toFile.outcome(), cdk::JobOutcome::Stopped);
    EXPECT_EQ(cdk::test::ReadFile(earlier), QByteArray("kept"));
    // The pattern *.csv* with Hidden catches any temporary file made beside the target, and only
    // earlier.csv may remain.
    EXPECT_EQ(QDir(dir.path()).entryList({u"*.csv*"_s}, QDir::Files | QDir::Hidden), QStringList{u"earlier.csv"_s});
}
