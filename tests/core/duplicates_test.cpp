/*
 * Tests the duplicate search end to end. A local folder is snapshotted into temporary tables
 * beside the catalogue, and each file is matched by size, then CRC32, then MD5 where a twin has
 * one, and by bytes where the twin's volume is mounted. The rows found feed the whole-folder
 * summary, the missing and unreadable lists, the action plan and the file actions. Helpers
 * catalogue temporary folders as volumes, run a snapshot or a full check into a Taken record, and
 * read stored rows back as "|"-joined text. CheckedFileGuard is built from the identities a check
 * recorded, and a FileActionJob asks it about each file just before acting.
 */
#include "core/Error.h"
#include "core/NativeName.h"
#include "duplicates/CheckedFileGuard.h"
#include "duplicates/DuplicateActionPlan.h"
#include "duplicates/DuplicateCheck.h"
#include "duplicates/DuplicateQuery.h"
#include "duplicates/FileActions.h"
#include "duplicates/WholeFolders.h"
#include "exchange/CsvImport.h"
#include "platform/Directory.h"
#include "platform/Trash.h"
#include "scan/Checksum.h"
#include "scan/FolderSnapshot.h"
#include "scan/VolumeCataloguer.h"
#include "scan/VolumeUpdater.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "store/Maintenance.h"
#include "store/MissingFiles.h"
#include "support/ForgedCrc32.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::ForgeCrc32;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

// What a job gave back, with what it reported and published on the way.
template <typename Result> struct Taken
{
    // Assigned by snapshot() or check() after the job has used the reporter and progress below.
    Result result;
    // Keeps the status texts the job reported, such as the names of files that could not be read.
    RecordingReporter reporter;
    // A stop may be requested before the job runs. The job's file count and current folder are
    // read from here afterwards.
    JobProgress progress;
};
using Snapshot = Taken<ScanOutcome>;
using Check = Taken<DuplicateCheckResult>;

// An empty EntryOrder leaves listing order to the scan; tests that depend on row order pass a
// FixedOrder instead.
void snapshot(Snapshot &taken, const TempDir &db, const QString &folder, const EntryOrder &order = {})
{
    taken.result =
        TakeFolderSnapshot(SnapshotRequest{db.path(), folder, order}, taken.progress, taken.reporter);
}

// Adds `root` as a volume named `name`. Progress and reports are thrown away, so a failed scan
// shows only in later expectations.
void catalogue(const TempDir &db, const QString &root, const QString &name, bool withMd5 = false)
{
    JobProgress progress;
    RecordingReporter reporter;
    AddVolume(AddVolumeRequest{db.path(), root, name, withMd5, {}, {}}, progress, reporter);
}

void check(Check &taken, const TempDir &db, const QString &folder, const EntryOrder &order = {})
{
    taken.result = CheckFolderForDuplicates(DuplicateCheckRequest{db.path(), folder, order}, taken.progress,
                                            taken.reporter);
}

// The next file added gets the number `num`, as in a catalogue of that many files: its files then lie
// in other segments.
void nextFileNumber(const TempDir &db, std::int64_t num)
{
    Catalogue c(db.path());
    // Sets ImageCo's AUTOINCREMENT counter to num - 1, so SQLite hands out `num` next. With 2 *
    // segment + 10, the next volume's files start in segment 2.
    c.connection().prepare("UPDATE sqlite_sequence SET seq = ? WHERE name = 'ImageCo'").bind(1, num - 1).run();
}

std::vector<DuplicateRow> rowsOf(const TempDir &db)
{
    Catalogue c(db.path());
    DuplicateQuery query(c);
    DuplicateRow row;
    std::vector<DuplicateRow> rows;
    // next() fills `row` and returns false after the last one, so each row is copied before the
    // next read.
    while (query.next(row))
        rows.push_back(row);
    return rows;
}

// local path | size | volume | twin path | match, and " within" for a row within the folder.
QStringList duplicates(const TempDir &db)
{
    // localSize goes in with its own arg() so that it is formatted as a number.
    QStringList rows;
    for (const DuplicateRow &row : rowsOf(db))
        rows << QStringLiteral("%1|%2|%3|%4|%5%6")
                    .arg(row.localPath())
                    .arg(row.localSize)
                    .arg(row.volumeName, row.twinPath(), MatchStrengthName(row.match),
                         row.withinFolder ? QStringLiteral(" within") : QString());
    return rows;
}

std::vector<CheckedFile> identities(const std::vector<DuplicateRow> &rows)
{
    // Kept in row order, so an index given to the guard matches the same index in pathsOf().
    std::vector<CheckedFile> files;
    for (const DuplicateRow &row : rows)
        files.push_back(row.local);
    return files;
}

QStringList pathsOf(const std::vector<DuplicateRow> &rows)
{
    QStringList paths;
    for (const DuplicateRow &row : rows)
        paths << row.localPath();
    return paths;
}

} // namespace

TEST(FolderSnapshot, WorkedExampleGivesTwoFolderRowsAndThreeFileRows)
{
    TempDir db, local;
    const QString root = local.mkdir(QStringLiteral("Incoming"));
    local.write(QStringLiteral("Incoming/a.jpg"), "a");
    local.write(QStringLiteral("Incoming/Sub/b.jpg"), "b");
    local.write(QStringLiteral("Incoming/Sub/c.jpg"), "c");
    local.mkdir(QStringLiteral("Incoming/Empty"));
    local.write(QStringLiteral("Incoming/OnlyDeeper/Inner/d.jpg"), "d");
    // Entries are listed in this order per folder, relative to root. Empty holds nothing and
    // OnlyDeeper holds only a folder, so neither gets a folder row, and OnlyDeeper/Inner is the
    // last folder visited.
    FixedOrder order{root,
                     {{QString(),
                       {QStringLiteral("a.jpg"), QStringLiteral("Sub"), QStringLiteral("Empty"),
                        QStringLiteral("OnlyDeeper")}},
                      {QStringLiteral("Sub"), {QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}}},
                     {}};
    Snapshot taken;
    snapshot(taken, db, root, order.order());
    EXPECT_EQ(taken.result.files, 4);
    EXPECT_EQ(taken.progress.files(), 4);
    // The progress is left showing the last folder scanned.
    EXPECT_EQ(taken.progress.currentFolder(), root + QStringLiteral("/OnlyDeeper/Inner"));

    Catalogue c(db.path());
    c.AttachSnapshot();
    // tmp_path holds only folders with files, numbered in visit order. FilesCount counts direct
    // files only: 1 at the root, 2 in Sub.
    EXPECT_EQ(Rows(c.connection(), "SELECT PathNum, PathString, FilesCount FROM tmp_path ORDER BY PathNum"),
              (QStringList{QStringLiteral("1|%1|1").arg(root), QStringLiteral("2|%1/Sub|2").arg(root),
                           QStringLiteral("3|%1/OnlyDeeper/Inner|1").arg(root)}));
    EXPECT_EQ(Rows(c.connection(), "SELECT Name, Path, FileSize FROM tmp_main ORDER BY Num"),
              (QStringList{QStringLiteral("a.jpg|1|1"), QStringLiteral("b.jpg|2|1"),
                           QStringLiteral("c.jpg|2|1"), QStringLiteral("d.jpg|3|1")}));
    c.DeleteSnapshotFiles();
}

TEST(FolderSnapshot, EverySnapshotStartsEmptyAndAStoppedOneIsDropped)
{
    TempDir db, first, second;
    first.write(QStringLiteral("one.txt"), "1");
    first.write(QStringLiteral("two.txt"), "2");
    second.mkdir(QStringLiteral("nothing here"));

    Snapshot a;
    snapshot(a, db, first.path());
    Snapshot b;
    snapshot(b, db, second.path());
    EXPECT_EQ(b.result.files, 0);
    Catalogue c(db.path());
    c.AttachSnapshot();
    // The second snapshot must have replaced the first one's two files and its folder, not added
    // to them.
    EXPECT_EQ(
        Rows(c.connection(), "SELECT (SELECT count(*) FROM tmp_main) + (SELECT count(*) FROM tmp_path)"),
        QStringList{QStringLiteral("0")});

    Snapshot stopped;
    // The stop is asked before the scan starts, yet the test expects one file to have been counted
    // before the stop takes hold.
    stopped.progress.requestStop();
    snapshot(stopped, db, first.path());
    EXPECT_TRUE(stopped.result.stopped);
    EXPECT_EQ(stopped.result.files, 1);
    c.DeleteSnapshotFiles();
    // With the snapshot dropped, opening a query over it throws DbError.
    EXPECT_THROW(DuplicateQuery{c}, DbError);
}

TEST(Duplicates, OneRowPerLocalFileWithItsFirstTwin)
{
    TempDir db, discA, discB, local;
    discA.write(QStringLiteral("photo.jpg"), "same picture");
    discA.write(QStringLiteral("empty.txt"), "");
    discB.write(QStringLiteral("copy of photo.jpg"), "same picture");
    discB.write(QStringLiteral("Docs/other.txt"), "12345");
    catalogue(db, discA.path(), QStringLiteral("Disc A"));
    catalogue(db, discB.path(), QStringLiteral("Disc B"));

    local.write(QStringLiteral("holiday.jpg"), "same picture");   // two twins: one row, Disc A's
    local.write(QStringLiteral("Sub/again.jpg"), "same picture"); // same content twice locally: a row each
    local.write(QStringLiteral("nothing.log"), "");               // empty files match empty files
    local.write(QStringLiteral("lookalike.txt"), "abcde");        // same size as other.txt, other content
    local.write(QStringLiteral("unique.bin"), "no twin anywhere");
    FixedOrder order{local.path(),
                     {{QString(),
                       {QStringLiteral("holiday.jpg"), QStringLiteral("Sub"), QStringLiteral("nothing.log"),
                        QStringLiteral("lookalike.txt"), QStringLiteral("unique.bin")}}},
                     {}};
    Check taken;
    check(taken, db, local.path(), order.order());

    // lookalike.txt shares other.txt's size 5 but not its CRC32, and unique.bin's size matches
    // nothing, so neither gets a row. Rows follow the fixed listing order.
    EXPECT_EQ(
        duplicates(db),
        (QStringList{
            QStringLiteral("%1/holiday.jpg|12|Disc A|%2/photo.jpg|identical").arg(local.path(), discA.path()),
            QStringLiteral("%1/Sub/again.jpg|12|Disc A|%2/photo.jpg|identical")
                .arg(local.path(), discA.path()),
            QStringLiteral("%1/nothing.log|0|Disc A|%2/empty.txt|identical").arg(local.path(), discA.path()),
        }));
    EXPECT_EQ(taken.result.duplicates, 3);
    // `differing` counts files whose CRC32 matched but whose MD5 or bytes did not, as in the
    // forged CRC32 test; lookalike already differs at the CRC32.
    EXPECT_EQ(taken.result.differing, 0);
    // No catalogued volume holds the checked folder.
    EXPECT_TRUE(taken.result.volumesHoldingFolder.isEmpty());
}

TEST(Duplicates, TwinsAreFoundInEverySegmentOfTheCatalogueAndTheFirstByNumberIsShown)
{
    // Three volumes whose files lie in segments 0, 2 and 3 of the catalogue, as in one of millions
    // of files; segment 1 holds nothing, as after a deleted volume.
    TempDir db, discA, discB, discC, local;
    discA.write(QStringLiteral("a.txt"), "aaaa");
    discB.write(QStringLiteral("b.txt"), "bbbbbb");
    discB.write(QStringLiteral("shared.txt"), "shared!!");
    discC.write(QStringLiteral("c.txt"), "ccccccccc");
    discC.write(QStringLiteral("shared copy.txt"), "shared!!");
    // A segment spans 2^kSegmentBits file numbers.
    const std::int64_t segment = std::int64_t(1) << kSegmentBits;
    catalogue(db, discA.path(), QStringLiteral("Disc A"));
    // Disc B's files are numbered from 2 * segment + 10, and Disc C's from 3 * segment.
    nextFileNumber(db, 2 * segment + 10);
    catalogue(db, discB.path(), QStringLiteral("Disc B"));
    nextFileNumber(db, 3 * segment);
    catalogue(db, discC.path(), QStringLiteral("Disc C"));

    local.write(QStringLiteral("1.txt"), "aaaa");
    local.write(QStringLiteral("2.txt"), "bbbbbb");
    local.write(QStringLiteral("3.txt"), "ccccccccc");
    local.write(QStringLiteral("4.txt"), "shared!!");
    local.write(QStringLiteral("5.txt"), "cccccccc!"); // the size of c.txt, not its content
    Check taken;
    check(taken, db, local.path());

    // Sorted because no FixedOrder is given, so listing order is not fixed.
    QStringList found = duplicates(db);
    found.sort();
    // 4.txt has twins on Disc B and Disc C; Disc B's shared.txt has the lower number and is shown.
    // 5.txt has c.txt's size of 9 but another CRC32.
    EXPECT_EQ(found,
              (QStringList{
                  QStringLiteral("%1/1.txt|4|Disc A|%2/a.txt|identical").arg(local.path(), discA.path()),
                  QStringLiteral("%1/2.txt|6|Disc B|%2/b.txt|identical").arg(local.path(), discB.path()),
                  QStringLiteral("%1/3.txt|9|Disc C|%2/c.txt|identical").arg(local.path(), discC.path()),
                  QStringLiteral("%1/4.txt|8|Disc B|%2/shared.txt|identical").arg(local.path(), discB.path()),
              }));
    Catalogue c(db.path());
    // Each row names its twin by number too, in whichever segment it lies (the preview of a similar
    // picture finds the twin's thumbnail by it).
    for (const DuplicateRow &row : rowsOf(db)) {
        // Looking the twin up by its number must give the same path and volume that the row shows.
        const std::optional<cdk::FileInfo> twin = cdk::CatalogueBrowser(c).file(row.twinNum);
        ASSERT_TRUE(twin) << row.twinNum;
        EXPECT_EQ(cdk::platform::JoinPath(twin->path, twin->name), row.twinPath());
        EXPECT_EQ(twin->volume, row.twinVolumeNumber);
    }
    c.AttachSnapshot();
    // Unread = 0 marks a local file whose checksum was taken. Every local size (4, 6, 9, 8, 9) is
    // in the catalogue, so all five were read.
    db::Statement read = c.connection().prepare("SELECT count(*) FROM tmp_main WHERE Unread = 0");
    read.step();
    EXPECT_EQ(read.int64(0), 5) << "every local size is catalogued in one segment or another";
}

// A full segment is looked into only when its filters may hold the key. They must learn a file that
// an update read again in place (a new size and checksum in an old segment), and a catalogue emptied
// whole numbers its files from 1 again, so what the filters held before it must go.
TEST(Duplicates, TwinsChangedInPlaceInAFullSegmentOrAddedAfterAClearAreFound)
{
    TempDir db, discA, discB, discC, discD, local;
    discA.write(QStringLiteral("a.txt"), "aaaa");
    discB.write(QStringLiteral("b.txt"), "bbbbbb");
    discC.write(QStringLiteral("c.txt"), "a new first file");
    discD.write(QStringLiteral("d.txt"), "dd");
    const std::int64_t segment = std::int64_t(1) << kSegmentBits;
    // SegmentFilters has one row per segment that has filters.
    const auto filtered = [&db] {
        Catalogue c(db.path());
        return Rows(c.connection(), "SELECT Segment FROM SegmentFilters ORDER BY Segment");
    };
    // Each call empties the local folder first, so a check sees only the one file just written.
    const auto checked = [&](const QString &name, const QByteArray &content) {
        QDir(local.path()).removeRecursively();
        QDir().mkpath(local.path());
        local.write(name, content);
        Check taken;
        check(taken, db, local.path());
        return duplicates(db);
    };
    catalogue(db, discA.path(), QStringLiteral("Disc A"));
    nextFileNumber(db, 2 * segment);
    catalogue(db, discB.path(), QStringLiteral("Disc B"));
    // The test expects filters for segments 0 and 1 only, those below the numbers now being handed
    // out, so Disc A's file lies in a filtered segment.
    ASSERT_EQ(filtered(), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));

    discA.write(QStringLiteral("a.txt"), "aaaa, and longer now");
    JobProgress progress;
    RecordingReporter reporter;
    UpdateVolumeRequest request;
    request.databaseDirectory = db.path();
    request.mediaNum = 1;
    // Volume 1 is Disc A, the first added. Its a.txt is read again in place at the new size of 20
    // bytes.
    const UpdateVolumeResult updated = UpdateVolume(request, progress, reporter);
    ASSERT_EQ(updated.counts.changed, 1) << updated.failure.toStdString();
    // x.txt is found only if segment 0's filter now knows the new 20-byte content.
    EXPECT_EQ(checked(QStringLiteral("x.txt"), "aaaa, and longer now"),
              QStringList{QStringLiteral("%1/x.txt|20|Disc A|%2/a.txt|identical").arg(local.path(), discA.path())});

    {
        Catalogue c(db.path());
        // The clear must report no failure before the filters are checked.
        ASSERT_TRUE(ClearCatalogue(c, progress, reporter).failure.isEmpty());
    }
    EXPECT_TRUE(filtered().isEmpty());
    catalogue(db, discC.path(), QStringLiteral("Disc C"));
    nextFileNumber(db, 2 * segment);
    catalogue(db, discD.path(), QStringLiteral("Disc D"));
    EXPECT_EQ(filtered(), (QStringList{QStringLiteral("0"), QStringLiteral("1")}));
    // After the clear, Disc C's file is numbered from 1 again, in segment 0. The test expects the
    // filter rebuilt for it.
    EXPECT_EQ(checked(QStringLiteral("y.txt"), "a new first file"),
              QStringList{QStringLiteral("%1/y.txt|16|Disc C|%2/c.txt|identical").arg(local.path(), discC.path())});
}

TEST(Duplicates, FilesOfSizesAbsentFromTheCatalogueAreNotRead)
{
    TempDir db, disc, local;
    disc.write(QStringLiteral("five.txt"), "12345");
    catalogue(db, disc.path(), QStringLiteral("Disc"));

    local.write(QStringLiteral("five.txt"), "12345");
    local.write(QStringLiteral("six.txt"), "123456");
    local.write(QStringLiteral("gone five.txt"), "abcde");
    local.write(QStringLiteral("gone six.txt"), "abcdef");
    // Both "gone" files vanish after the listing: only the one whose size could match is opened
    // and so fails; the other is never touched.
    FixedOrder order{local.path(), {}, [&local](const QString &) {
                         QFile::remove(local.file(QStringLiteral("gone five.txt")));
                         QFile::remove(local.file(QStringLiteral("gone six.txt")));
                     }};
    Snapshot taken;
    snapshot(taken, db, local.path(), order.order());
    // gone six.txt has size 6 and no 6-byte file is catalogued, so it is never opened and no error
    // is reported for it.
    EXPECT_EQ(taken.reporter.statusTexts, QStringList{QStringLiteral("Error in file: gone five.txt")});

    Catalogue c(db.path());
    c.AttachSnapshot();
    // Unread: 1 could not be read, 2 left unread as no catalogued file has its size.
    EXPECT_EQ(Rows(c.connection(), "SELECT Name, FileSize, CRC32, Unread FROM tmp_main ORDER BY Name"),
              (QStringList{QStringLiteral("five.txt|5|-873121252|0"), QStringLiteral("gone five.txt|5|0|1"),
                           QStringLiteral("gone six.txt|6|0|2"), QStringLiteral("six.txt|6|0|2")}));
}

TEST(Duplicates, AFileIsNeverItsOwnTwinWhicheverPathTheVolumeWasAddedBy)
{
    struct Case
    {
        const char *name;
        bool throughLink; // the volume was added through a link to the folder, so its paths differ
    };
    for (const Case &c : {Case{"same path", false}, Case{"other path to the same files", true}}) {
        SCOPED_TRACE(c.name);
        TempDir db, home;
        const QString documents = home.mkdir(QStringLiteral("Documents"));
        home.write(QStringLiteral("Documents/Letters/a.txt"), "letter a");
        home.write(QStringLiteral("Documents/Letters/b.txt"), "letter b");
        home.write(QStringLiteral("Documents/elsewhere.txt"), "letter b");
        const QString link = home.file(QStringLiteral("docs-link"));
        ASSERT_TRUE(QFile::link(documents, link));
        // The volume is added either as the real Documents folder or through the link. The checked
        // folder is always given by its real path.
        catalogue(db, c.throughLink ? link : documents, QStringLiteral("Docs"));

        Check taken;
        check(taken, db, documents + QStringLiteral("/Letters"));
        // a.txt has only itself; b.txt has a real copy outside the checked folder.
        EXPECT_EQ(duplicates(db),
                  QStringList{QStringLiteral("%1/Letters/b.txt|8|Docs|%2/elsewhere.txt|identical")
                                  .arg(documents, c.throughLink ? link : documents)});
        EXPECT_EQ(taken.result.duplicates, 1);
        // In both cases Docs is the volume that holds the checked folder, so the link must be seen
        // through.
        EXPECT_EQ(taken.result.volumesHoldingFolder, QStringList{QStringLiteral("Docs")});
    }
}

TEST(Duplicates, ARowWhoseEveryTwinLiesInsideTheFolderIsMarkedWithin)
{
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "volume added through a link to the folder" : "volume added by its path");
        TempDir db, home, disc;
        const QString l = home.mkdir(QStringLiteral("local"));
        home.write(QStringLiteral("local/a.txt"), "only inside");
        home.write(QStringLiteral("local/Sub/a copy.txt"), "only inside");
        home.write(QStringLiteral("local/b.txt"), "also on the disc");
        home.write(QStringLiteral("local/Sub/b copy.txt"), "also on the disc");
        disc.write(QStringLiteral("b.txt"), "also on the disc");
        const QString link = home.file(QStringLiteral("link"));
        ASSERT_TRUE(QFile::link(l, link));
        // v is the path the volume's twins are shown under: the link or the real folder.
        const QString v = throughLink ? link : l;
        catalogue(db, v, QStringLiteral("Local"));
        catalogue(db, disc.path(), QStringLiteral("Disc"));

        Check taken;
        // Listing a.txt, b.txt, then Sub makes the rows come in that order.
        check(taken, db, l,
              FixedOrder{
                  l,
                  {{QString(), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("Sub")}},
                   {QStringLiteral("Sub"), {QStringLiteral("a copy.txt"), QStringLiteral("b copy.txt")}}},
                  {}}
                  .order());
        // b.txt's first twin by number is inside (b copy.txt), but a copy survives on the disc.
        EXPECT_EQ(
            duplicates(db),
            (QStringList{QStringLiteral("%1/a.txt|11|Local|%2/Sub/a copy.txt|identical within").arg(l, v),
                         QStringLiteral("%1/b.txt|16|Local|%2/Sub/b copy.txt|identical").arg(l, v),
                         QStringLiteral("%1/Sub/a copy.txt|11|Local|%2/a.txt|identical within").arg(l, v),
                         QStringLiteral("%1/Sub/b copy.txt|16|Local|%2/b.txt|identical").arg(l, v)}));
        EXPECT_EQ(taken.result.duplicates, 4);
        // Only the two "only inside" files are within; the b files each have a copy on Disc.
        EXPECT_EQ(taken.result.withinFolder, 2);
        EXPECT_EQ(taken.result.volumesHoldingFolder, QStringList{QStringLiteral("Local")});
    }
}

TEST(Duplicates, AFileThatCouldNotBeReadNeverMatches)
{
    TempDir db, disc, local;
    // On the disc: a file that could not be read when it was added (stored CRC32 0) and a file
    // whose real CRC32 is 0, both of the size of the local files.
    disc.write(QStringLiteral("shadow"), "unread on disc!");
    // ForgeCrc32 is given 0 as the target, and the assertion below checks that this file's real
    // CRC32 is 0.
    disc.write(QStringLiteral("zero.bin"), ForgeCrc32("crc is zero", 0));
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    {
        Catalogue c(db.path());
        // shadow is marked unread with CRC32 0, so its stored CRC32 equals zero.bin's real one.
        c.connection().exec("UPDATE ImageCo SET CRC32 = 0, Unread = 1 WHERE Name = 'shadow'");
    }
    ASSERT_EQ(FileCrc32(disc.file(QStringLiteral("zero.bin"))), 0);

    // Two local files of that size fail to read (they vanish after the listing, which stops a
    // read even for root); a third has the CRC32 0 for real.
    local.write(QStringLiteral("key one"), "xxxxxxxxxxxxxxx");
    local.write(QStringLiteral("key two"), "yyyyyyyyyyyyyyy");
    local.write(QStringLiteral("real zero.bin"), ForgeCrc32("crc is zero", 0));
    FixedOrder order{local.path(), {}, [&local](const QString &) {
                         QFile::remove(local.file(QStringLiteral("key one")));
                         QFile::remove(local.file(QStringLiteral("key two")));
                     }};
    Check taken;
    check(taken, db, local.path(), order.order());

    // Only real zero.bin gets a row. The unread local keys match neither shadow nor zero.bin, and
    // shadow is never a twin even though its stored CRC32 is 0.
    EXPECT_EQ(
        duplicates(db),
        QStringList{
            QStringLiteral("%1/real zero.bin|15|Disc|%2/zero.bin|identical").arg(local.path(), disc.path())});
    // The two vanished keys are counted as unreadable and reported once each.
    EXPECT_EQ(taken.result.unreadable, 2);
    EXPECT_EQ(taken.reporter.statusTexts.size(), 2);
}

TEST(Duplicates, AForgedCrc32IsCaughtByTheMd5OrTheBytesAndOtherwiseShownAsWeak)
{
    struct Case
    {
        const char *name;
        bool withMd5;
        bool discMounted;
        const char *copyMatch; // what a true copy gets
        bool forgedListed;     // the forgery passes for a duplicate
    };
    // With neither an MD5 nor the disc, only size+crc32 can be shown and the forgery is listed. An
    // MD5 or the mounted disc's bytes keep it out and count it as differing.
    const Case cases[] = {
        {"CRC32 only, disc away", false, false, "size+crc32", true},
        {"MD5, disc away", true, false, "md5", false},
        {"CRC32 only, disc mounted", false, true, "identical", false},
        {"MD5, disc mounted", true, true, "identical", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, local;
        // Held by pointer so that reset() deletes the disc's folder, leaving its volume away.
        auto disc = std::make_unique<TempDir>();
        const QByteArray original = "the original contract, signed";
        disc->write(QStringLiteral("contract.txt"), original);
        const QString discPath = disc->path();
        catalogue(db, discPath, QStringLiteral("Disc"), c.withMd5);
        if (!c.discMounted)
            disc.reset();

        // The forged bytes are given copy.txt's CRC32. The assertions check that they end up the
        // same size (29) and the same CRC32 as the original.
        const QByteArray forged = ForgeCrc32("the altered contract, sig",
                                             FileCrc32(local.write(QStringLiteral("copy.txt"), original)));
        ASSERT_EQ(forged.size(), original.size());
        local.write(QStringLiteral("forged.txt"), forged);
        ASSERT_EQ(FileCrc32(local.file(QStringLiteral("forged.txt"))),
                  FileCrc32(local.file(QStringLiteral("copy.txt"))));

        Check taken;
        check(taken, db, local.path(),
              FixedOrder{
                  local.path(), {{QString(), {QStringLiteral("copy.txt"), QStringLiteral("forged.txt")}}}, {}}
                  .order());
        QStringList expected{QStringLiteral("%1/copy.txt|29|Disc|%2/contract.txt|%3")
                                 .arg(local.path(), discPath, QLatin1String(c.copyMatch))};
        if (c.forgedListed)
            expected << QStringLiteral("%1/forged.txt|29|Disc|%2/contract.txt|size+crc32")
                            .arg(local.path(), discPath);
        EXPECT_EQ(duplicates(db), expected);
        EXPECT_EQ(taken.result.differing, c.forgedListed ? 0 : 1);
        // The count of duplicates matches the rows listed.
        EXPECT_EQ(taken.result.duplicates, expected.size());
    }
}

TEST(Duplicates, AStopDuringTheCheckDropsTheSnapshot)
{
    TempDir db, disc, local;
    disc.write(QStringLiteral("a.txt"), "twin");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    local.write(QStringLiteral("a.txt"), "twin");
    Check taken;
    // The stop is asked before the check runs, so it ends stopped with no query possible.
    taken.progress.requestStop();
    check(taken, db, local.path());
    EXPECT_TRUE(taken.result.stopped);
    Catalogue c(db.path());
    EXPECT_THROW(DuplicateQuery{c}, DbError);
}

// A file checked as a duplicate, then changed before the action: the action leaves it alone.
TEST(CheckedFileGuard, AFileThatChangedAfterTheCheckIsNotActedOn)
{
    struct Case
    {
        const char *name;
        std::function<void(const TempDir &local, const TempDir &outside)> change;
    };
    // Each case changes Sub/a.txt after the check. b.txt is left alone and must still be moved.
    const Case cases[] = {
        {"rewritten in place, same size",
         [](const TempDir &local, const TempDir &) {
             QFile f(local.file(QStringLiteral("Sub/a.txt")));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("A");
             f.close();
             // Same second or not: the time is set to one the check cannot have seen.
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(
                 f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
         }},
        {"rewritten in place, same size, its old times put back",
         [](const TempDir &local, const TempDir &) {
             // What `touch -r` does after the write: device, inode, size and modification time as
             // the check saw them; only the change time tells.
             const QByteArray path = QFile::encodeName(local.file(QStringLiteral("Sub/a.txt")));
             struct stat before;
             ASSERT_EQ(::stat(path.constData(), &before), 0);
             const int fd = ::open(path.constData(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "A", 1, 0), 1);
             ::close(fd);
             // The write moved the change time, which utimensat cannot set, so it is the only
             // stamp left differing.
             const struct timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
         }},
        {"replaced by another file",
         [](const TempDir &local, const TempDir &) {
             local.write(QStringLiteral("Sub/new.txt"), "other content");
             // rename gives Sub/a.txt a new inode under the old name.
             ASSERT_EQ(::rename(QFile::encodeName(local.file(QStringLiteral("Sub/new.txt"))).constData(),
                                QFile::encodeName(local.file(QStringLiteral("Sub/a.txt"))).constData()),
                       0);
         }},
        {"its folder swapped for a link to the same folder moved elsewhere",
         [](const TempDir &local, const TempDir &outside) {
             const QString moved = outside.file(QStringLiteral("Sub"));
             // Sub is moved outside and a link to it takes its place, so the path still reaches a
             // file with the same bytes.
             ASSERT_TRUE(QDir().rename(local.file(QStringLiteral("Sub")), moved));
             ASSERT_TRUE(QFile::link(moved, local.file(QStringLiteral("Sub"))));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disc, local, outside, target;
        disc.write(QStringLiteral("a.txt"), "a");
        disc.write(QStringLiteral("b.txt"), "b");
        catalogue(db, disc.path(), QStringLiteral("Disc"));
        local.write(QStringLiteral("Sub/a.txt"), "a");
        local.write(QStringLiteral("b.txt"), "b");

        Check taken;
        // Sub is listed first, so rows[0] is Sub/a.txt and rows[1] is b.txt.
        check(taken, db, local.path(),
              FixedOrder{local.path(), {{QString(), {QStringLiteral("Sub"), QStringLiteral("b.txt")}}}, {}}
                  .order());
        const std::vector<DuplicateRow> rows = rowsOf(db);
        ASSERT_EQ(rows.size(), 2u);
        c.change(local, outside);

        CheckedFileGuard guard(local.path(), identities(rows));
        platform::SystemTrash trash;
        FileActionJob job(FileAction::Move, pathsOf(rows), target.path(), trash);
        job.setGuard(&guard);
        const FileActionReport report = test::RunUnwatched(job);
        ASSERT_EQ(report.files.size(), 2u);
        // The refusal names the file that changed.
        EXPECT_EQ(report.files[0].outcome, FileOutcome::Changed);
        EXPECT_TRUE(report.files[0].error.contains(local.file(QStringLiteral("Sub/a.txt"))))
            << report.files[0].error.toStdString();
        EXPECT_EQ(report.files[1].outcome, FileOutcome::Done);
        // Only b.txt reached the target.
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files), QStringList{QStringLiteral("b.txt")});
        // The file the swapped link leads to stays where it is.
        if (QFileInfo::exists(outside.file(QStringLiteral("Sub/a.txt")))) {
            EXPECT_EQ(test::ReadFile(outside.file(QStringLiteral("Sub/a.txt"))), QByteArray("a"));
        }
    }
}

TEST(CheckedFileGuard, ALinkAmongTheDuplicatesIsJudgedAsTheLink)
{
    TempDir db, disc, local, elsewhere;
    disc.write(QStringLiteral("a.txt"), "linked content");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    const QString first = elsewhere.write(QStringLiteral("first.txt"), "linked content");
    elsewhere.write(QStringLiteral("second.txt"), "linked content");
    // link.txt is a symbolic link in the checked folder, pointing to a file outside it.
    ASSERT_TRUE(QFile::link(first, local.file(QStringLiteral("link.txt"))));

    Check taken;
    check(taken, db, local.path());
    const std::vector<DuplicateRow> rows = rowsOf(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].local.stamp.isLink);
    CheckedFileGuard guard(local.path(), identities(rows));
    // nullopt means the guard sees the file as unchanged.
    EXPECT_EQ(guard.changed(0, rows[0].localPath()), std::nullopt);

    // The link replaced by another link: the same bytes behind it, but not the file checked.
    QFile::remove(local.file(QStringLiteral("link.txt")));
    ASSERT_TRUE(
        QFile::link(elsewhere.file(QStringLiteral("second.txt")), local.file(QStringLiteral("link.txt"))));
    // The new link points to a file with the same bytes, yet the guard must report it as changed.
    EXPECT_NE(guard.changed(0, rows[0].localPath()), std::nullopt);
}

TEST(Duplicates, ANameThatIsNotUtf8IsCheckedAndGuardedAsTheFileItIs)
{
    TempDir db, disc, local;
    disc.write(QStringLiteral("photo.jpg"), "picture bytes");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    // The name holds bytes that are not UTF-8; FromNativeName gives the QString the check will
    // show.
    const QByteArray rawName("caf\xe9 \xff.jpg");
    const QString name = FromNativeName(rawName);
    {
        const QByteArray path = QFile::encodeName(local.path()) + '/' + rawName;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "picture bytes", 13), 13);
        ::close(fd);
    }

    Check taken;
    check(taken, db, local.path());
    // Reading that name must not have failed.
    EXPECT_TRUE(taken.reporter.statusTexts.isEmpty()) << taken.reporter.statusTexts.join(u'\n').toStdString();
    const std::vector<DuplicateRow> rows = rowsOf(db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(ToNativeName(rows[0].localName), rawName);
    EXPECT_EQ(rows[0].match, MatchStrength::Identical);

    CheckedFileGuard guard(local.path(), identities(rows));
    EXPECT_EQ(guard.changed(0, rows[0].localPath()), std::nullopt);
    const QByteArray path = QFile::encodeName(local.path()) + '/' + rawName;
    // Shrinking the file to 3 bytes must be seen as a change. Growing it back to 13 pads it with
    // zero bytes; what follows checks only the name, not the content.
    ASSERT_EQ(::truncate(path.constData(), 3), 0);
    EXPECT_NE(guard.changed(0, rows[0].localPath()), std::nullopt);
    ASSERT_EQ(::truncate(path.constData(), 13), 0);

    // Acted on, the file keeps its bytes: a copy lands under the very same name.
    TempDir target;
    platform::SystemTrash unused;
    // No guard is set, so the copy is not checked against the row.
    FileActionJob copy(FileAction::Copy, {rows[0].localPath()}, target.path(), unused);
    const FileActionReport report = test::RunUnwatched(copy);
    EXPECT_TRUE(report.success()) << report.files[0].error.toStdString();
    const QByteArray copied = QFile::encodeName(target.path()) + '/' + rawName;
    EXPECT_EQ(::access(copied.constData(), F_OK), 0);
    // Qt's clean-up cannot name them.
    ::unlink(copied.constData());
    ::unlink(path.constData());
}

TEST(FolderSnapshot, TheMd5IsTakenInTheSameReadOnlyWhereATwinOfThatSizeHasOne)
{
    TempDir db, withMd5, crcOnly, local;
    withMd5.write(QStringLiteral("five.txt"), "12345");
    crcOnly.write(QStringLiteral("six.txt"), "123456");
    catalogue(db, withMd5.path(), QStringLiteral("With MD5"), true);
    catalogue(db, crcOnly.path(), QStringLiteral("CRC32 only"), false);
    local.write(QStringLiteral("five.txt"), "abcde"); // same size, other content: read with its MD5
    local.write(QStringLiteral("six.txt"), "abcdef");

    Snapshot taken;
    snapshot(taken, db, local.path());
    Catalogue c(db.path());
    c.AttachSnapshot();
    // MD5 of "abcde" is ab56b4d92b40713acc5af89985d4b786; MD51 holds its first four bytes as a
    // little-endian signed integer.
    EXPECT_EQ(Rows(c.connection(),
                   "SELECT Name, Md5, printf('%08X', MD51 & 0xFFFFFFFF), MD52 <> 0 FROM tmp_main"
                   " ORDER BY Name"),
              (QStringList{QStringLiteral("five.txt|1|D9B456AB|1"), QStringLiteral("six.txt|0|00000000|0")}));
    c.DeleteSnapshotFiles();
}

// Only the change time moved (new permissions): the content's CRC32 shows it is still the file checked.
TEST(CheckedFileGuard, ANewModeAloneLeavesTheFileTheOneChecked)
{
    TempDir db, disc, local, target;
    disc.write(QStringLiteral("a.txt"), "same bytes");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    const QString file = local.write(QStringLiteral("a.txt"), "same bytes");
    Check taken;
    check(taken, db, local.path());
    const std::vector<DuplicateRow> rows = rowsOf(db);
    ASSERT_EQ(rows.size(), 1u);
    // chmod moves only the change time; size, modification time and content are unchanged.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);

    CheckedFileGuard guard(local.path(), identities(rows));
    EXPECT_EQ(guard.changed(0, file), std::nullopt);
    platform::SystemTrash unused;
    FileActionJob move(FileAction::Move, pathsOf(rows), target.path(), unused);
    move.setGuard(&guard);
    const FileActionReport report = test::RunUnwatched(move);
    EXPECT_TRUE(report.success()) << report.files[0].error.toStdString();
    EXPECT_EQ(test::ReadFile(target.file(QStringLiteral("a.txt"))), "same bytes");
}

// A twin whose volume is mounted is looked up: one that is gone or of another size is no copy, and
// the next twin is tried. A volume that is away (its root missing, or empty as a mount point without
// its disk) is not looked up.
TEST(Duplicates, ATwinGoneFromItsMountedVolumeIsNoCopy)
{
    struct Case
    {
        const char *name;
        std::function<void(const TempDir &disc, const TempDir &away)> change;
        QString listedTwin; // "disc", "away" or empty for no row
        const char *match;
        int gone;
    };
    // Empties a folder but leaves it in place, as a mount point without its disk would look.
    const auto removeAll = [](const TempDir &dir) {
        for (const QString &name : QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(dir.file(name)).isDir() ? QDir(dir.file(name)).removeRecursively() : QFile::remove(dir.file(name));
    };
    // gone counts twins that were looked up on a mounted volume and found missing or of another
    // size. Where the next twin's volume is away, it is shown unverified as size+crc32.
    const Case cases[] = {
        {"first twin deleted, the next one is there",
         [](const TempDir &disc, const TempDir &) { QFile::remove(disc.file(QStringLiteral("a.txt"))); },
         QStringLiteral("away"), "identical", 1},
        {"first twin rewritten to another size",
         [](const TempDir &disc, const TempDir &) { disc.write(QStringLiteral("a.txt"), "alpha and more"); },
         QStringLiteral("away"), "identical", 1},
        {"every twin deleted",
         [](const TempDir &disc, const TempDir &away) {
             QFile::remove(disc.file(QStringLiteral("a.txt")));
             QFile::remove(away.file(QStringLiteral("a.txt")));
         },
         {}, "", 2},
        {"first twin deleted, the next on a volume that is away",
         [&](const TempDir &disc, const TempDir &away) {
             QFile::remove(disc.file(QStringLiteral("a.txt")));
             removeAll(away);
             QDir().rmdir(away.path());
         },
         QStringLiteral("away"), "size+crc32", 1},
        {"the twin's volume is away",
         [&](const TempDir &disc, const TempDir &) {
             removeAll(disc);
             QDir().rmdir(disc.path());
         },
         QStringLiteral("disc"), "size+crc32", 0},
        {"the twin's volume root is an empty mount point",
         [&](const TempDir &disc, const TempDir &) { removeAll(disc); }, QStringLiteral("disc"), "size+crc32", 0},
        {"twin untouched", [](const TempDir &, const TempDir &) {}, QStringLiteral("disc"), "identical", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disc, away, local;
        disc.write(QStringLiteral("a.txt"), "alpha");
        // other.txt keeps the root holding something after a.txt is removed, so the volume still
        // counts as mounted.
        disc.write(QStringLiteral("other.txt"), "keeps the root from being empty");
        away.write(QStringLiteral("a.txt"), "alpha");
        away.write(QStringLiteral("other.txt"), "keeps this root from being empty too");
        // disc is added first, so its a.txt has the lower number and is the first twin.
        catalogue(db, disc.path(), QStringLiteral("disc"));
        catalogue(db, away.path(), QStringLiteral("away"));
        local.write(QStringLiteral("a.txt"), "alpha");
        c.change(disc, away);

        Check taken;
        check(taken, db, local.path());
        const std::vector<DuplicateRow> rows = rowsOf(db);
        EXPECT_EQ(taken.result.gone, c.gone);
        if (c.listedTwin.isEmpty()) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].volumeName, c.listedTwin);
        EXPECT_EQ(MatchStrengthName(rows[0].match), QLatin1String(c.match));
    }
}

// The twin that made a file a duplicate is looked at again just before the file is trashed: gone
// since the check, it leaves the file alone. A move keeps the file's bytes and need not ask.
TEST(CheckedFileGuard, ATrashNeedsTheMountedTwinStillThere)
{
    const test::ScratchUser user;
    TempDir db, disc, local, target;
    disc.write(QStringLiteral("a.txt"), "alpha");
    disc.write(QStringLiteral("b.txt"), "bravo");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    local.write(QStringLiteral("a.txt"), "alpha");
    local.write(QStringLiteral("b.txt"), "bravo");
    Check taken;
    check(taken, db, local.path(),
          FixedOrder{local.path(), {{QString(), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}}}, {}}.order());
    const std::vector<DuplicateRow> rows = rowsOf(db);
    ASSERT_EQ(rows.size(), 2u);
    // The twin's path on its mounted volume is recorded with the row, for the guard to look at
    // again.
    ASSERT_EQ(rows[0].local.twinPath, disc.file(QStringLiteral("a.txt")));
    QFile::remove(disc.file(QStringLiteral("a.txt")));
    // b.txt's twin keeps its size and only its bytes change, yet the trash case must still refuse
    // b.txt.
    disc.write(QStringLiteral("b.txt"), "BRAVO"); // the same size, other bytes: rewritten

    // Trash runs first and must leave both local files in place, which the Move pass then needs.
    for (const FileAction action : {FileAction::Trash, FileAction::Move}) {
        SCOPED_TRACE(action == FileAction::Trash ? "trash" : "move");
        const auto twins = action == FileAction::Trash ? CheckedFileGuard::Twins::MustStay
                                                       : CheckedFileGuard::Twins::Ignored;
        CheckedFileGuard guard(local.path(), identities(rows), twins);
        platform::SystemTrash trash;
        FileActionJob job(action, pathsOf(rows), target.path(), trash);
        job.setGuard(&guard);
        const FileActionReport report = test::RunUnwatched(job);
        ASSERT_EQ(report.files.size(), 2u);
        if (action == FileAction::Trash) {
            EXPECT_EQ(report.files[0].outcome, FileOutcome::Changed);
            EXPECT_TRUE(report.files[0].error.contains(QLatin1String("is no longer on its volume")))
                << report.files[0].error.toStdString();
            // The rewritten twin also leaves b.txt refused.
            EXPECT_EQ(report.files[1].outcome, FileOutcome::Changed);
            EXPECT_EQ(test::ReadFile(local.file(QStringLiteral("a.txt"))), "alpha");
            EXPECT_EQ(test::ReadFile(local.file(QStringLiteral("b.txt"))), "bravo");
        } else {
            // Ignored twins let the move go ahead. It carries a.txt to the target with its bytes
            // intact.
            EXPECT_TRUE(report.success());
            EXPECT_EQ(test::ReadFile(target.file(QStringLiteral("a.txt"))), "alpha");
        }
    }
}

// A volume read from a CSV file names no folder of this machine, even where its folders read like
// local paths: never mounted, never verified by bytes, never the reason for "within the folder".
TEST(Duplicates, AnImportedVolumeIsNeverMounted)
{
    TempDir db, local, csv;
    const QString file = local.write(QStringLiteral("Sub/a.txt"), "imported twin");
    local.write(QStringLiteral("Sub/b.txt"), "imported twin");
    QString folder = local.file(QStringLiteral("Sub"));
    // CSV folders use "\" between names, so the local folder is written in that form.
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Fields are name, size, CRC32 and folder. 13 is the length of "imported twin", and the CRC32
    // is the local file's own.
    const QByteArray line = QStringLiteral("%1,13,%2,%3,\r\n")
                                .arg(QStringLiteral("a.txt"), Crc32ExportText(FileCrc32(file)), folder)
                                .toUtf8();
    // The second line is the first with a.txt replaced by b.txt, so both local files have a twin.
    const QString listing = csv.write(QStringLiteral("volume.csv"), line + QByteArray(line).replace("a.txt", "b.txt"));
    {
        Catalogue c(db.path());
        // The volume takes its name from the CSV file, "volume", as the rows below show.
        ASSERT_TRUE(ImportCsv(c, listing, {}).complete());
    }

    Check taken;
    check(taken, db, local.path());
    EXPECT_TRUE(taken.result.volumesHoldingFolder.isEmpty()) << taken.result.volumesHoldingFolder.join(u',').toStdString();
    const std::vector<DuplicateRow> rows = rowsOf(db);
    ASSERT_EQ(rows.size(), 2u);
    for (const DuplicateRow &row : rows) {
        EXPECT_EQ(row.volumeName, QStringLiteral("volume"));
        // Never mounted, so no byte comparison and no twin path: the match stays size+crc32.
        EXPECT_EQ(row.match, MatchStrength::SizeCrc32);
        EXPECT_FALSE(row.withinFolder);
        EXPECT_TRUE(row.local.twinPath.isEmpty());
    }
    EXPECT_EQ(taken.result.withinFolder, 0);
}

// A trash never removes the last copy of a content: of a group within the folder whose every copy
// is chosen, the first by path stays; a copy left unchosen, or one outside the folder, is enough.
TEST(DuplicateActionPlan, ATrashKeepsTheLastCopyOfEachContent)
{
    const test::ScratchUser user;
    TempDir db, disc;
    // Downloads lies inside the catalogued disc, so its files' twins include each other.
    const QString l = disc.mkdir(QStringLiteral("Downloads"));
    disc.write(QStringLiteral("Downloads/pair one.txt"), "pair");
    disc.write(QStringLiteral("Downloads/Sub/pair two.txt"), "pair");
    disc.write(QStringLiteral("Downloads/three a.txt"), "three");
    disc.write(QStringLiteral("Downloads/three b.txt"), "three");
    disc.write(QStringLiteral("Downloads/three c.txt"), "three");
    disc.write(QStringLiteral("Downloads/kept elsewhere.txt"), "elsewhere");
    disc.write(QStringLiteral("Elsewhere/copy.txt"), "elsewhere");
    catalogue(db, disc.path(), QStringLiteral("Disc"));
    Check taken;
    check(taken, db, l);
    const std::vector<DuplicateRow> rows = rowsOf(db);
    // Six rows: the two pair files, the three "three" files, and kept elsewhere.txt, whose twin
    // lies outside.
    ASSERT_EQ(rows.size(), 6u);
    // Builds the chosen list from every row except the named ones.
    const auto chosen = [&](const QStringList &leaveOut) {
        std::vector<ChosenDuplicate> list;
        for (const DuplicateRow &row : rows) {
            if (!leaveOut.contains(row.localName))
                list.push_back(row.chosen());
        }
        return list;
    };
    const auto names = [](const std::vector<ChosenDuplicate> &list, const std::vector<std::size_t> &indices) {
        QStringList out;
        for (const std::size_t i : indices)
            out << QFileInfo(list[i].path).fileName();
        out.sort();
        return out;
    };

    struct Case
    {
        const char *name;
        FileAction action;
        QStringList leaveOut; // rows not chosen
        QStringList kept;
    };
    // By path "Sub/pair two.txt" sorts before "pair one.txt" ('S' before 'p') and "three a.txt"
    // comes first of its three, so those stay. With three b.txt unchosen it survives, and nothing
    // of that group is kept back. kept elsewhere.txt has a copy outside and is always trashed.
    const Case cases[] = {
        {"every row chosen", FileAction::Trash, {}, {QStringLiteral("pair two.txt"), QStringLiteral("three a.txt")}},
        {"one of three left unchosen", FileAction::Trash, {QStringLiteral("three b.txt")},
         {QStringLiteral("pair two.txt")}},
        {"a move keeps a copy by nature", FileAction::Move, {}, {}},
        {"a copy too", FileAction::Copy, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ChosenDuplicate> list = chosen(c.leaveOut);
        const DuplicateActionPlan plan = PlanDuplicateAction(c.action, list);
        EXPECT_EQ(names(list, plan.kept), c.kept);
        // Every chosen file is either acted on or kept, never both and never dropped.
        EXPECT_EQ(plan.files.size() + qsizetype(plan.kept.size()), qsizetype(list.size()));
    }

    // Acted on: one copy of each content is left in the folder.
    const std::vector<ChosenDuplicate> all = chosen({});
    const DuplicateActionPlan plan = PlanDuplicateAction(FileAction::Trash, all);
    // The guard gets the plan's checked list, which matches the files that remain after the kept
    // ones are taken out.
    CheckedFileGuard guard(l, plan.checked, CheckedFileGuard::Twins::MustStay);
    platform::SystemTrash trash;
    FileActionJob job(FileAction::Trash, plan.files, {}, trash);
    job.setGuard(&guard);
    const FileActionReport report = test::RunUnwatched(job);
    EXPECT_TRUE(report.success());
    QStringList left;
    QDirIterator it(l, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(l).relativeFilePath(it.next());
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Sub/pair two.txt"), QStringLiteral("three a.txt")}));
    // The copy outside the folder is not touched.
    EXPECT_EQ(test::ReadFile(disc.file(QStringLiteral("Elsewhere/copy.txt"))), "elsewhere");
}

namespace {

QStringList missingOf(const TempDir &db, MissingFilesQuery::Kind kind)
{
    Catalogue c(db.path());
    MissingFilesQuery query(c, kind);
    MissingFile file;
    QStringList paths;
    while (query.next(file))
        paths << QStringLiteral("%1|%2|%3").arg(file.path()).arg(file.size).arg(QLatin1String(file.crc32 ? "read" : "unread"));
    paths.sort();
    return paths;
}

} // namespace

TEST(Duplicates, OneCheckGivesTheDuplicatesAndTheMissingFilesApartFromTheUnreadableOnes)
{
    TempDir db, disk, local;
    disk.write(QStringLiteral("archived.txt"), "archived");
    disk.write(QStringLiteral("changed.txt"), "abcd");
    disk.write(QStringLiteral("empty"), "");
    catalogue(db, disk.path(), QStringLiteral("Disk"));
    local.write(QStringLiteral("a/archived.txt"), "archived");
    local.write(QStringLiteral("a/changed.txt"), "abce"); // the size of one on the disk, another CRC32
    local.write(QStringLiteral("b/new.txt"), "of a size nobody has");
    // Every read of a process's own memory fails, also for root; its size is the empty file's.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), local.file(QStringLiteral("b/broken"))));

    Check taken;
    check(taken, db, local.path());
    // One duplicate (archived.txt); missing are changed.txt and new.txt; broken is unreadable.
    EXPECT_EQ(taken.result.duplicates, 1);
    EXPECT_EQ(taken.result.missing, 2);
    EXPECT_EQ(taken.result.unreadable, 1);
    // Both lists come from that one read: the folder's files are not looked at again.
    for (const char *name : {"a/archived.txt", "a/changed.txt", "b/new.txt", "b/broken"})
        ASSERT_TRUE(QFile::remove(local.file(QString::fromLatin1(name))));
    // The folder's files were removed after the check, so these lists must come from what the
    // check stored.
    EXPECT_EQ(duplicates(db), QStringList{QStringLiteral("%1/a/archived.txt|8|Disk|%2/archived.txt|identical")
                                              .arg(local.path(), disk.path())});
    // changed.txt shares a catalogued size and so was read; new.txt's size of 20 matches nothing
    // and was left unread.
    EXPECT_EQ(missingOf(db, MissingFilesQuery::Kind::Missing),
              (QStringList{QStringLiteral("%1/a/changed.txt|4|read").arg(local.path()),
                           QStringLiteral("%1/b/new.txt|20|unread").arg(local.path())}));
    // The link's size is 0, the empty file's, so a read was tried and failed.
    EXPECT_EQ(missingOf(db, MissingFilesQuery::Kind::Unreadable),
              QStringList{QStringLiteral("%1/b/broken|0|unread").arg(local.path())});
}

TEST(Duplicates, AFolderWhoseEveryFileIsADuplicateIsOneRowAndOneMissingFileKeepsItApart)
{
    TempDir db, backup, other, local;
    backup.write(QStringLiteral("one.jpg"), "photo one");
    backup.write(QStringLiteral("two.jpg"), "photo two!");
    other.write(QStringLiteral("three.jpg"), "photo three");
    catalogue(db, backup.path(), QStringLiteral("Backup 3"));
    catalogue(db, other.path(), QStringLiteral("Other"));
    local.write(QStringLiteral("Photos/2019/one.jpg"), "photo one");
    local.write(QStringLiteral("Photos/2019/deeper/two.jpg"), "photo two!");
    local.write(QStringLiteral("Photos/2020/one.jpg"), "photo one");
    local.write(QStringLiteral("Photos/2020/three.jpg"), "photo three");
    // One file missing keeps its folder, and every folder above it, from being whole.
    local.write(QStringLiteral("Photos/2021/one.jpg"), "photo one");
    local.write(QStringLiteral("Photos/2021/new.jpg"), "a photo nobody has");
    // A name that sorts between a folder and its sub-folders.
    local.write(QStringLiteral("Photos/2019 b/two.jpg"), "photo two!");

    Check taken;
    check(taken, db, local.path());
    Catalogue c(db.path());
    QStringList rows;
    for (const WholeFolder &folder : WholeDuplicateFolders(c, local.path()))
        rows << folder.text(local.path()) + QLatin1Char('|') + MatchStrengthName(folder.match) + QLatin1Char('|') +
                    QString::number(folder.bytes);
    // 2019 holds one.jpg (9) and deeper/two.jpg (10) for 19 bytes. 2020 holds 9 + 11 = 20 bytes,
    // with three.jpg only on Other. 2021 and Photos are left out because of new.jpg.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Photos/2019 — 2 files, all on Backup 3|identical|19"),
                                 QStringLiteral("Photos/2019 b — 1 files, all on Backup 3|identical|10"),
                                 QStringLiteral("Photos/2020 — 2 files, on Backup 3 and 1 more volumes|identical|20")}));
}
