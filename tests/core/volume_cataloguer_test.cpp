/*
 * Runs AddVolume end to end on real temporary folders and checks the rows it leaves in the
 * catalogue's Media, Paths and ImageCo tables, and the figures it reports. Each test builds a disk
 * in a TempDir and calls add(), which fills one Added with the result, the reporter's messages and
 * the job's progress. It then opens a fresh Catalogue on the same database folder and compares
 * query results, read back as text with Rows. Where the order of the walk matters, a FixedOrder
 * gives each folder's listing. Its callback gets the path below the root of each folder the walk
 * lists, so a test can change the disk or ask for a stop partway through.
 */
#include "core/Error.h"
#include "core/JobEstimate.h"
#include "core/Settings.h"
#include "platform/Volumes.h"
#include "scan/FolderSnapshot.h"
#include "scan/Checksum.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::StoredVolumeTotals;
using cdk::test::VolumeTotalsOfRows;
using cdk::test::ScopedMount;
using cdk::test::TempDir;

namespace {

// Keeps everything one AddVolume call touches, so a test can check all of it afterwards. A
// FixedOrder callback can also reach the progress through a reference to the Added and ask for a
// stop while the walk runs.
struct Added
{
    // Stays default-constructed if AddVolume throws, as it does for a root that cannot be listed.
    AddVolumeResult result;
    // Collects statusTexts, reasons and skippedFolders in the order the walk reports them.
    RecordingReporter reporter;
    // Counts files and bytes as they are done, and holds the stop flag that the walk polls.
    JobProgress progress;
};

// With the defaults, the test imposes no listing order, asks for no MD5 and leaves nothing out.
void add(Added &added, const TempDir &db, const QString &root, const EntryOrder &order = {},
         bool withMd5 = false, const QStringList &excludes = {})
{
    // The name is always "Test volume", which is the MediaName the assertions below expect.
    AddVolumeRequest request{db.path(), root, QStringLiteral("Test volume"), withMd5, order, excludes};
    // Exceptions from AddVolume pass straight through, so a caller can catch them, as the
    // unreadable-root case does.
    added.result = AddVolume(request, added.progress, added.reporter);
}

} // namespace

// The bytes of the volume come to 12: readme.txt has 9, img1.jpg has 3 and img2.jpg has 0.
TEST(VolumeCataloguer, WorkedExampleGivesExactlyItsRowsInOrder)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("HOLIDAY"));
    disk.write(QStringLiteral("HOLIDAY/readme.txt"), "123456789");
    disk.write(QStringLiteral("HOLIDAY/Photos/img1.jpg"), "abc");
    // An empty file still gets a row, with size 0 and a CRC32 of 0.
    disk.write(QStringLiteral("HOLIDAY/Photos/img2.jpg"), "");
    disk.mkdir(QStringLiteral("HOLIDAY/Photos/Raw"));
    disk.mkdir(QStringLiteral("HOLIDAY/Empty"));
    // The listings are the root's (readme.txt, Photos, Empty) and Photos' (img1.jpg, img2.jpg,
    // Raw). Folders are numbered as the walk enters them, depth first, so Raw (42) comes before
    // Empty (43).
    FixedOrder order{
        root,
        {{QString(), {QStringLiteral("readme.txt"), QStringLiteral("Photos"), QStringLiteral("Empty")}},
         {QStringLiteral("Photos"),
          {QStringLiteral("img1.jpg"), QStringLiteral("img2.jpg"), QStringLiteral("Raw")}}},
        {}};
    {
        // Numbers go on from what the tables handed out before.
        Catalogue catalogue(db.path());
        // Highest numbers so far: MediaNum 6 and PathNum 39. Media and Paths rows must go on from
        // these rather than start again at 1.
        catalogue.connection().exec(
            "INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (6, 39, 'older', 0);"
            "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (39, '/elsewhere', 6, 0);");
    }

    Added added;
    add(added, db, root, order.order());
    // 7 is one above the seeded MediaNum 6.
    EXPECT_EQ(added.result.mediaNum, 7);
    EXPECT_EQ(added.result.files, 3);
    // The four folders are the root, Photos, Raw and Empty.
    EXPECT_EQ(added.result.folders, 4);
    EXPECT_FALSE(added.result.stopped);
    EXPECT_TRUE(added.result.failure.isEmpty());
    EXPECT_EQ(added.progress.files(), 3);
    // Empty is the last folder listed in this order, so it is where the progress was left.
    EXPECT_EQ(added.progress.currentFolder(), root + QStringLiteral("/Empty"));

    // A new Catalogue on the same folder reads back what AddVolume committed.
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    // No description is stored for the user: the properties show the default as a hint only.
    EXPECT_EQ(Rows(c, "SELECT MediaNum, MediaPath, MediaName, FilesCount, MediaDesc IS NULL, MediaSerial"
                      " FROM Media WHERE MediaNum = 7"),
              QStringList{QStringLiteral("7|40|Test volume|3|1|0")});
    // A walk that ran to its end marks the volume complete.
    EXPECT_EQ(Rows(c, "SELECT Complete FROM Media WHERE MediaNum = 7"), QStringList{QStringLiteral("1")});
    // Each folder's FilesCount counts only the files directly in it: the root has 1 (readme.txt),
    // Photos has 2, and Raw and Empty have 0. PathString holds the full path, not one relative to
    // the root.
    EXPECT_EQ(
        Rows(c, "SELECT PathNum, PathString, Media, FilesCount FROM Paths WHERE Media = 7 ORDER BY PathNum"),
        (QStringList{QStringLiteral("40|%1|7|1").arg(root), QStringLiteral("41|%1/Photos|7|2").arg(root),
                     QStringLiteral("42|%1/Photos/Raw|7|0").arg(root),
                     QStringLiteral("43|%1/Empty|7|0").arg(root)}));
    // Ordering by Num shows that rows are numbered in the order of the listing. Without withMd5,
    // all four MD5 columns stay 0.
    EXPECT_EQ(Rows(c, "SELECT Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo ORDER BY Num"),
              (QStringList{QStringLiteral("readme.txt|40|9|-873187034|0|0|0|0"),
                           QStringLiteral("img1.jpg|41|3|891568578|0|0|0|0"),
                           QStringLiteral("img2.jpg|41|0|0|0|0|0|0")}));
    // The volume keeps its folders and bytes beside its file count; the older volume's stay.
    EXPECT_EQ(StoredVolumeTotals(c), (QStringList{QStringLiteral("older|0|0|0"), QStringLiteral("Test volume|4|3|12")}));
}

// The four MD5 columns hold the digest in quarters. Even the empty file, whose CRC32 is 0, gets a
// digest that is not zero.
TEST(VolumeCataloguer, WithMd5StoresTheDigestQuarters)
{
    TempDir db, disk;
    disk.write(QStringLiteral("abc"), "abc");
    disk.write(QStringLiteral("empty"), "");
    Added added;
    // The empty order and withMd5 set to true are passed positionally.
    add(added, db, disk.path(), {}, true);
    Catalogue catalogue(db.path());
    // With no FixedOrder, the listing order is the file system's, so the rows are sorted by name
    // to be compared.
    EXPECT_EQ(
        Rows(catalogue.connection(), "SELECT Name, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo ORDER BY Name"),
        (QStringList{QStringLiteral("abc|891568578|-1739587184|-1336946116|2101319382|1920983336"),
                     QStringLiteral("empty|0|-645128748|78774415|-1744207639|2118318316")}));
}

// Hidden files and folders are walked like any other. FIFOs, sockets, folder links and dangling
// links give no row, and no error is reported for them. A link to a file is recorded with its
// target's size and content.
TEST(VolumeCataloguer, RecordsEveryRegularFileAndNothingElse)
{
    TempDir db, disk;
    const QString root = disk.path();
    disk.write(QStringLiteral(".hidden"), "h");
    disk.write(QStringLiteral(".hidden folder/inside.txt"), "i");
    disk.mkdir(QStringLiteral("empty"));
    disk.write(QStringLiteral("target.txt"), "target");
    // A FIFO on the disk: it is not a regular file, so it must not be opened or recorded.
    ASSERT_EQ(mkfifo(disk.file(QStringLiteral("fifo")).toUtf8().constData(), 0600), 0);
    // Binding the socket below creates a socket file in the folder being walked.
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = disk.file(QStringLiteral("socket")).toUtf8();
    // The path must fit in sun_path with room for its terminating NUL, which the zeroed address
    // already supplies.
    ASSERT_LT(socketPath.size(), int(sizeof(address.sun_path)));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // A folder link that loops back to the root, a link to a file and a dangling link.
    ASSERT_TRUE(QFile::link(root, disk.file(QStringLiteral("empty/loop"))));
    ASSERT_TRUE(QFile::link(disk.file(QStringLiteral("target.txt")), disk.file(QStringLiteral("file link"))));
    ASSERT_TRUE(QFile::link(disk.file(QStringLiteral("nowhere")), disk.file(QStringLiteral("dangling"))));

    Added added;
    add(added, db, root);
    // The socket is closed only after the walk, so that its file is on disk while AddVolume runs.
    close(sock);
    EXPECT_FALSE(added.result.stopped);
    // The special files must not show up as read errors. The joined texts are printed if any do.
    EXPECT_TRUE(added.reporter.statusTexts.isEmpty())
        << added.reporter.statusTexts.join(QLatin1Char(';')).toStdString();

    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    // "file link" is recorded at 6 bytes, its target's size, rather than the size of the link
    // itself.
    EXPECT_EQ(Rows(c, "SELECT Name, FileSize FROM ImageCo ORDER BY Name"),
              (QStringList{QStringLiteral(".hidden|1"), QStringLiteral("file link|6"),
                           QStringLiteral("inside.txt|1"), QStringLiteral("target.txt|6")}));
    // The CRC32 of the link matches the target's, so the link's content was read through it.
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM ImageCo WHERE Name = 'file link' AND CRC32 ="
                      " (SELECT CRC32 FROM ImageCo WHERE Name = 'target.txt')"),
              QStringList{QStringLiteral("1")});
    // Only real folders get Paths rows. The loop link inside empty is neither entered nor
    // recorded.
    EXPECT_EQ(Rows(c, "SELECT PathString FROM Paths ORDER BY PathString"),
              (QStringList{root, root + QStringLiteral("/.hidden folder"), root + QStringLiteral("/empty")}));
    // Four files: .hidden, inside.txt, target.txt and the file link.
    EXPECT_EQ(Rows(c, "SELECT FilesCount FROM Media"), QStringList{QStringLiteral("4")});
}

// Every file must be found again on disk from its PathString and Name. Checksums and sizes come
// out the same when computed apart from the walk, whatever characters the name holds.
TEST(VolumeCataloguer, NamesAndPathsAreStoredWhole)
{
    TempDir db, disk;
    // Fifty characters. Six of them joined with five slashes give a 305-character relative path.
    const QString deep = QStringLiteral("a-folder-name-of-fifty-characters-for-deep-pathsXX");
    const QString longPath = deep + QLatin1Char('/') + deep + QLatin1Char('/') + deep + QLatin1Char('/') +
                             deep + QLatin1Char('/') + deep + QLatin1Char('/') + deep;
    const QStringList names{
        QString(60, QLatin1Char('n')),
        QString(251, QLatin1Char('x')) + QStringLiteral(".txt"), // 255 bytes, the longest name allowed
        QStringLiteral("comma,2.txt"),
        QStringLiteral("o'Brien's.txt"),
        QStringLiteral("line\nbreak.txt"),
        QStringLiteral("Zürich Ærø ☃.txt"),
        longPath + QStringLiteral("/deep.txt"),
    };
    // Each file holds its own name, so the sizes and checksums differ from file to file.
    for (const QString &name : names)
        disk.write(name, name.toUtf8());

    Added added;
    add(added, db, disk.path());
    ASSERT_EQ(added.result.files, names.size());
    Catalogue catalogue(db.path());
    // The join rebuilds each file's full path from its folder's PathString and its own Name.
    db::Statement files = catalogue.connection().prepare(
        "SELECT p.PathString, i.Name, i.FileSize, i.CRC32 FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path");
    QStringList found;
    while (files.step()) {
        const QString full = files.text(0) + QLatin1Char('/') + files.text(1);
        EXPECT_TRUE(QFile::exists(full)) << full.toStdString();
        // FileCrc32 reads the file on its own, apart from the walk, so this checks the stored
        // CRC32.
        EXPECT_EQ(files.int32(3), FileCrc32(full));
        EXPECT_EQ(files.int64(2), QFileInfo(full).size());
        // Removes the root and the slash after it, giving the name as it was written.
        found << full.mid(disk.path().size() + 1);
    }
    found.sort();
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(found, expected);
    // This makes sure the deep path really is longer than one name may be, so the test covers more
    // than long names.
    EXPECT_GT((disk.path() + QLatin1Char('/') + longPath).size(), 255);
}

// 5,000,000,000 bytes is beyond a 32-bit size, so FileSize must keep 64 bits.
TEST(VolumeCataloguer, SparseFileKeepsItsFullSize)
{
    // The whole file is read for its checksum: tmpfs hands out the holes far quicker than a disk.
    const bool haveTmpfs = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    TempDir db;
    // Falls back to the default temporary folder where /dev/shm cannot be written.
    TempDir disk = haveTmpfs ? TempDir(QStringLiteral("/dev/shm")) : TempDir();
    const QString sparse = disk.file(QStringLiteral("sparse.bin"));
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Resizing an empty file makes it sparse: the size is set but no data is written.
    ASSERT_TRUE(file.resize(5'000'000'000LL));
    file.close();

    Added added;
    add(added, db, disk.path());
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT FileSize FROM ImageCo"),
              QStringList{QStringLiteral("5000000000")});
}

// Files that can no longer be read still get a row. Each is reported once with its path and a
// reason, the walk goes on to the next file, and the volume is still complete.
TEST(VolumeCataloguer, UnreadableFileIsRecordedWithZeroAndTheWalkGoesOn)
{
    TempDir db, disk;
    disk.write(QStringLiteral("a.txt"), "abc");
    disk.write(QStringLiteral("gone.txt"), "123456789");
    disk.write(QStringLiteral("fifo.txt"), "abc");
    disk.write(QStringLiteral("resized.txt"), "abc");
    disk.write(QStringLiteral("c.txt"), "abc");
    // Between the listing and the read one file vanishes (the one failure root cannot dodge), one
    // becomes a FIFO that no one writes to (a blocking open would wait for ever) and one changes
    // its length.
    const struct
    {
        // A file's name below the root.
        const char *name;
        // A text that the reported reason must contain.
        const char *reason;
    } unread[] = {{"gone.txt", "No such file"},
                  {"fifo.txt", "no longer a regular file"},
                  {"resized.txt", "size changed"}};
    // The callback runs when the root is listed, which is after the five names have been taken and
    // before any of them is read.
    FixedOrder order{disk.path(),
                     {{QString(),
                       {QStringLiteral("a.txt"), QStringLiteral("gone.txt"), QStringLiteral("fifo.txt"),
                        QStringLiteral("resized.txt"), QStringLiteral("c.txt")}}},
                     [&disk](const QString &) {
                         QFile::remove(disk.file(QStringLiteral("gone.txt")));
                         const QString fifo = disk.file(QStringLiteral("fifo.txt"));
                         QFile::remove(fifo);
                         // The FIFO has the name of a file that was regular when listed.
                         ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0644), 0);
                         // Now six bytes long, where the listing saw three.
                         disk.write(QStringLiteral("resized.txt"), "abcdef");
                     }};

    Added added;
    add(added, db, disk.path(), order.order());
    EXPECT_TRUE(added.result.failure.isEmpty()) << added.result.failure.toStdString();
    // Checking the counts first keeps the loop's indexes in range: it reads both lists by
    // position.
    ASSERT_EQ(added.reporter.statusTexts.size(), std::size(unread));
    ASSERT_EQ(added.reporter.reasons.size(), std::size(unread));
    for (std::size_t i = 0; i < std::size(unread); ++i) {
        const QString name = QLatin1String(unread[i].name);
        // Reports come in listing order, which is also the order of unread.
        EXPECT_EQ(added.reporter.statusTexts[i], QStringLiteral("Error occuped on file: ") + name);
        // The reason names the file by its full path, not only its name.
        EXPECT_TRUE(added.reporter.reasons[i].contains(disk.file(name)))
            << added.reporter.reasons[i].toStdString();
        EXPECT_TRUE(added.reporter.reasons[i].contains(QLatin1String(unread[i].reason)))
            << added.reporter.reasons[i].toStdString();
    }
    // gone.txt keeps the 9 bytes it had when listed, and resized.txt the 3 it had before it grew.
    // All three carry CRC32 0 and Unread 1.
    Catalogue catalogue(db.path());
    // Unread files keep their listed size and the stored zeros, and the catalogue says that their 0
    // is no checksum.
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name, FileSize, CRC32, Unread FROM ImageCo ORDER BY Num"),
              (QStringList{QStringLiteral("a.txt|3|891568578|0"), QStringLiteral("gone.txt|9|0|1"),
                           QStringLiteral("fifo.txt|3|0|1"), QStringLiteral("resized.txt|3|0|1"),
                           QStringLiteral("c.txt|3|891568578|0")}));
    // Five files are counted, the unread ones included. Errors on single files do not leave the
    // volume incomplete.
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT FilesCount, Complete FROM Media"),
              QStringList{QStringLiteral("5|1")});
}

// A stop keeps every row written before it, and the counts agree with those rows. The volume is
// marked as not complete.
TEST(VolumeCataloguer, StopAfterTheFirstFileKeepsWhatWasRecorded)
{
    TempDir db, disk;
    disk.write(QStringLiteral("a.txt"), "a");
    disk.mkdir(QStringLiteral("Sub"));
    disk.write(QStringLiteral("c.txt"), "c");
    Added added;
    // The stop is asked for once the first file is done, while the walk is in Sub.
    FixedOrder order{disk.path(),
                     {{QString(), {QStringLiteral("a.txt"), QStringLiteral("Sub"), QStringLiteral("c.txt")}}},
                     [&added](const QString &relative) {
                         // Sub is listed only after a.txt is done, so the stop falls between the
                         // first file and the rest.
                         if (relative == QLatin1String("Sub"))
                             added.progress.requestStop();
                     }};
    add(added, db, disk.path(), order.order());
    EXPECT_TRUE(added.result.stopped);
    // Only a.txt was recorded. c.txt, listed after Sub, was never reached.
    EXPECT_EQ(added.result.files, 1);

    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(Rows(c, "SELECT Name FROM ImageCo"), QStringList{QStringLiteral("a.txt")});
    // Sub got its row when it was entered, even though none of its contents was recorded.
    EXPECT_EQ(Rows(c, "SELECT PathString, FilesCount FROM Paths ORDER BY PathNum"),
              (QStringList{disk.path() + QStringLiteral("|1"), disk.path() + QStringLiteral("/Sub|0")}));
    EXPECT_EQ(Rows(c, "SELECT FilesCount FROM Media"), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Rows(c, "SELECT Complete FROM Media"), QStringList{QStringLiteral("0")})
        << "stopped is unfinished";
    // Two folders (the root and Sub), one file and one byte.
    EXPECT_EQ(StoredVolumeTotals(c), QStringList{QStringLiteral("Test volume|2|1|1")});
}

// An empty root is a valid volume with no files. A root that cannot be listed throws an IoError
// and adds nothing, and it is not treated as an empty disk.
TEST(VolumeCataloguer, EmptyRootGivesAnEmptyVolumeAndAnUnreadableOneNoVolume)
{
    TempDir db, disk;
    const QString empty = disk.mkdir(QStringLiteral("empty"));
    Added added;
    add(added, db, empty);
    EXPECT_EQ(added.result.files, 0);
    EXPECT_TRUE(added.result.failure.isEmpty());
    // An empty root is not reported as a folder that could not be read.
    EXPECT_TRUE(added.reporter.skippedFolders.isEmpty());

    // A root that cannot be listed would pass for an empty disk: the job fails and adds nothing.
    const QString missing = disk.file(QStringLiteral("missing"));
    Added failed;
    // FAIL() returns from the test, so if nothing is thrown the checks below are not run.
    try {
        add(failed, db, missing);
        FAIL() << "an unreadable root gave a volume";
    } catch (const IoError &e) {
        // The message names the path that could not be listed.
        EXPECT_TRUE(e.message().contains(missing)) << e.what();
    }

    Catalogue catalogue(db.path());
    // Exactly one row comes back: the empty volume with its root. The failed add left no Media
    // row.
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT m.FilesCount, m.Complete, p.PathString, p.FilesCount"
                                           " FROM Media m JOIN Paths p ON p.PathNum = m.MediaPath"
                                           " ORDER BY m.MediaNum"),
              QStringList{QStringLiteral("0|1|%1|0").arg(empty)});
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT count(*) FROM ImageCo"), QStringList{QStringLiteral("0")});
}

// Folder names are compared with case, so on a file system that keeps the two apart, each file
// stays under its own folder.
TEST(VolumeCataloguer, FoldersDifferingOnlyInCaseKeepTheirOwnRows)
{
    TempDir db, disk;
    disk.write(QStringLiteral("Photos/a.jpg"), "a");
    disk.write(QStringLiteral("photos/b.jpg"), "b");
    Added added;
    add(added, db, disk.path());
    Catalogue catalogue(db.path());
    // Each file is joined to the folder it came from, and the two folders are not merged into one.
    EXPECT_EQ(Rows(catalogue.connection(),
                   "SELECT p.PathString || '/' || i.Name FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path"
                   " ORDER BY i.Name"),
              (QStringList{disk.path() + QStringLiteral("/Photos/a.jpg"),
                           disk.path() + QStringLiteral("/photos/b.jpg")}));
}

// The walk stays on the root's file system. A tmpfs mounted in a subfolder contributes no files,
// and its mount point gets no Paths row.
TEST(VolumeCataloguer, AnotherFileSystemMountedBelowTheRootIsNotEntered)
{
    TempDir db, disk;
    disk.write(QStringLiteral("own.txt"), "own");
    // The mount is made in a folder of the disk being walked.
    const ScopedMount elsewhere = ScopedMount::tmpfs(disk.mkdir(QStringLiteral("elsewhere")), "size=64k");
    // Tests run as root; where mounting is not allowed there is nothing to show.
    if (!elsewhere.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Written after the mount, so this file lands on the tmpfs and not on the root's file system.
    disk.write(QStringLiteral("elsewhere/foreign.txt"), "foreign");

    Added added;
    add(added, db, disk.path());
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name FROM ImageCo"),
              QStringList{QStringLiteral("own.txt")});
    // Only the root is a Paths row, so the mount point was left out as a whole.
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT PathString FROM Paths"), QStringList{disk.path()});
}

// A database on a 2 MiB tmpfs runs out of room partway through the second add. Whatever was kept
// must still agree: counts with rows, and the result with what was stored.
TEST(VolumeCataloguer, AFullDiskKeepsCountsThatMatchTheRowsKept)
{
    TempDir parent, disk;
    // The database folder is the one that will be mounted small, while the disk being walked stays
    // on the ordinary file system.
    const QString db = parent.mkdir(QStringLiteral("db"));
    const ScopedMount small = ScopedMount::tmpfs(db, "size=2m");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    disk.write(QStringLiteral("first/a.txt"), "a");
    // Long names fill the small disk long before the last of these files is recorded.
    const QString longName(180, QLatin1Char('n'));
    // Ten folders of a thousand files each: i / 1000 picks the folder. For example, i = 2345 goes
    // to many/2 under the long name followed by 2345.
    for (int i = 0; i < 10000; ++i)
        disk.write(QStringLiteral("many/%1/%2%3").arg(i / 1000).arg(longName).arg(i), "x");

    // The same progress and reporter serve both adds.
    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult first = AddVolume(
        {db, disk.file(QStringLiteral("first")), QStringLiteral("first"), false, {}, {}}, progress, reporter);
    ASSERT_TRUE(first.failure.isEmpty()) << first.failure.toStdString();
    const AddVolumeResult many = AddVolume(
        {db, disk.file(QStringLiteral("many")), QStringLiteral("many"), false, {}, {}}, progress, reporter);
    // The failure names the full disk, and AddVolume returns it instead of throwing.
    EXPECT_TRUE(many.failure.contains(QLatin1String("full"))) << many.failure.toStdString();

    Catalogue catalogue(db);
    auto &c = catalogue.connection();
    // Each volume's and each folder's count is the number of its rows, and the result says the same.
    EXPECT_EQ(Rows(c, "SELECT m.MediaName, m.FilesCount = (SELECT count(*) FROM ImageCo i"
                      " JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = m.MediaNum), m.Complete"
                      " FROM Media m ORDER BY m.MediaNum"),
              (QStringList{QStringLiteral("first|1|1"), QStringLiteral("many|1|0")}));
    // No folder's FilesCount differs from the rows it holds.
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Paths p WHERE p.FilesCount <> (SELECT count(*) FROM ImageCo i"
                      " WHERE i.Path = p.PathNum)"),
              QStringList{QStringLiteral("0")});
    EXPECT_EQ(Rows(c, "SELECT FilesCount FROM Media WHERE MediaName = 'many'"),
              QStringList{QString::number(many.files)});
    // The stored folders, files and bytes of each volume equal those summed from its rows.
    EXPECT_EQ(StoredVolumeTotals(c), VolumeTotalsOfRows(c));
    EXPECT_EQ(Rows(c, "SELECT FoldersCount FROM Media WHERE MediaName = 'many'"),
              QStringList{QString::number(many.folders)});
    // Fewer than all 10000 files were recorded, so the disk really did fill up.
    EXPECT_LT(many.files, 10000);
}

// ModTime is stored in nanoseconds as seconds × 1,000,000,000 + nanoseconds. WalkedAt holds the
// second the walk began.
TEST(VolumeCataloguer, RecordsEachFilesModificationTimeAndWhenTheWalkBegan)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("DISK"));
    const QString old = disk.write(QStringLiteral("DISK/old.txt"), "old");
    disk.write(QStringLiteral("DISK/new.txt"), "new");
    // Nanoseconds survive, so that a file rewritten within the same second is still told apart.
    const timespec times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);
    // Taken before the add, so WalkedAt must lie between this and the time after it.
    const qint64 before = QDateTime::currentSecsSinceEpoch();

    Added added;
    add(added, db, root);
    ASSERT_TRUE(added.result.failure.isEmpty());

    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(Rows(c, "SELECT ModTime FROM ImageCo WHERE Name = 'old.txt'"),
              QStringList{QStringLiteral("1000000000123456789")});
    struct stat info
    {
    };
    // new.txt keeps the time it was written with, so the expected value comes from stat.
    ASSERT_EQ(stat(QFile::encodeName(disk.file(QStringLiteral("DISK/new.txt"))).constData(), &info), 0);
    EXPECT_EQ(
        Rows(c, "SELECT ModTime FROM ImageCo WHERE Name = 'new.txt'"),
        QStringList{QString::number(std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec)});
    db::Statement walked = c.prepare("SELECT WalkedAt FROM Media");
    ASSERT_TRUE(walked.step());
    EXPECT_GE(walked.int64(0), before);
    EXPECT_LE(walked.int64(0), QDateTime::currentSecsSinceEpoch());
}

// Each case walks the same disk with different masks. The masks left out must never be listed,
// recorded or reported. The masks are stored on the volume exactly as given, an empty list
// included.
TEST(VolumeCataloguer, LeftOutNamesAreNeitherListedNorRecordedAndTheMasksAreStored)
{
    const struct
    {
        const char *name;
        QStringList excludes;
        // Full paths below the root, sorted, as the query below gives them.
        QStringList recorded;      // files, by path below the root
        QStringList listedFolders; // folders the walk listed, below the root
        // 1 where lost+found is not left out: it is removed before the walk gets to it, so it
        // cannot be listed.
        int skipped;               // folders reported as unreadable
    } cases[] = {
        {"nothing left out",
         {},
         {QStringLiteral(".cache/x"), QStringLiteral("Photos/Thumbs.db"), QStringLiteral("Photos/a.jpg"),
          QStringLiteral("keep.txt")},
         {QString(), QStringLiteral("Photos")},
         1},
        {"the default masks",
         Settings().leaveOut,
         {QStringLiteral("Photos/a.jpg"), QStringLiteral("keep.txt")},
         {QString(), QStringLiteral("Photos")},
         0},
        {"a folder by a wildcard",
         {QStringLiteral("Pho*")},
         {QStringLiteral(".cache/x"), QStringLiteral("keep.txt")},
         {QString()},
         1},
    };
    // Every case starts with a new database and a new disk.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disk;
        disk.write(QStringLiteral("keep.txt"), "keep");
        disk.write(QStringLiteral("Photos/a.jpg"), "a");
        disk.write(QStringLiteral("Photos/Thumbs.db"), "thumbs");
        disk.write(QStringLiteral(".cache/x"), "x");
        // lost+found cannot be listed by the time the walk would get to it, as on a disk where only
        // root may read it: left out, it is never tried and no error is reported.
        disk.write(QStringLiteral("lost+found/#123"), "orphan");
        QStringList listed;
        // Records each folder as it is listed. When the root is listed (an empty relative path),
        // lost+found is removed, so a walk that tries it later finds it gone.
        FixedOrder order{disk.path(), {}, [&](const QString &relative) {
                             listed << relative;
                             if (relative.isEmpty())
                                 QDir(disk.file(QStringLiteral("lost+found"))).removeRecursively();
                         }};
        Added added;
        add(added, db, disk.path(), order.order(), false, c.excludes);
        ASSERT_TRUE(added.result.failure.isEmpty()) << added.result.failure.toStdString();
        // The default masks and those that leave lost+found out report nothing, since the folder
        // is never tried.
        EXPECT_EQ(added.reporter.skippedFolders.size(), c.skipped);
        // .cache is listed in the first case only, after Photos or before it.
        listed.removeAll(QStringLiteral(".cache"));
        listed.sort();
        EXPECT_EQ(listed, c.listedFolders);

        Catalogue catalogue(db.path());
        // SQLite's substr counts from 1, so starting at length(root) + 2 also drops the slash. For
        // a root "/t", "/t/keep.txt" becomes "keep.txt".
        QStringList recorded =
            Rows(catalogue.connection(),
                 "SELECT substr(p.PathString || '/' || i.Name, length(?) + 2) FROM ImageCo i"
                 " JOIN Paths p ON p.PathNum = i.Path ORDER BY 1",
                 disk.path());
        EXPECT_EQ(recorded, c.recorded);
        // StoredMasks reads the Excludes column back into a list, which must equal the masks
        // given.
        EXPECT_EQ(StoredMasks(Rows(catalogue.connection(), "SELECT Excludes FROM Media").value(0)),
                  c.excludes);
    }
}

// Two volumes in one database, one for the mount and one for a folder on it. Both record the facts
// of the file system they are on: size, type, free space and the time of the walk.
TEST(VolumeCataloguer, RecordsWhatItsFileSystemHeldAndWasAlsoForAFolderOnIt)
{
    TempDir db, parent;
    const QString mount = parent.mkdir(QStringLiteral("disk"));
    const ScopedMount tmpfs = ScopedMount::tmpfs(mount, "size=1m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    QFile file(mount + QStringLiteral("/Folder/data.bin"));
    ASSERT_TRUE(QDir(mount).mkpath(QStringLiteral("Folder")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 300 KiB of data, so that free space must be at least that much below the size.
    ASSERT_EQ(file.write(QByteArray(300 * 1024, 'x')), 300 * 1024);
    file.close();

    // Both adds go to the same database, so each query picks its own volume by number.
    for (const QString &root : {mount, mount + QStringLiteral("/Folder")}) {
        SCOPED_TRACE(root.toStdString());
        Added added;
        add(added, db, root);
        Catalogue catalogue(db.path());
        const QStringList facts = Rows(catalogue.connection(),
                                       "SELECT FsSize, FsType, FsFree <= FsSize - 300 * 1024,"
                                       " FsFree > 0 FROM Media WHERE MediaNum = ?",
                                       added.result.mediaNum);
        // 1048576 is the 1 MiB asked for with size=1m. Free space is at most that size minus the
        // 300 KiB written, and above zero.
        EXPECT_EQ(facts, QStringList{QStringLiteral("1048576|tmpfs|1|1")});
        // The browser gives the same facts as the raw columns.
        const std::optional<VolumeInfo> volume = CatalogueBrowser(catalogue).volume(added.result.mediaNum);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->fsSize, 1048576);
        EXPECT_EQ(volume->fsType, QStringLiteral("tmpfs"));
        EXPECT_TRUE(volume->fsFree && *volume->fsFree < 1048576);
        EXPECT_TRUE(volume->walkedAt.has_value());
    }
}

// When the root is a whole mount, the file system's own counts of used files and bytes serve as
// totals for the progress. Because reading a sparse file yields more bytes than the file system
// counts as used, the byte total must follow the bytes actually read.
TEST(VolumeCataloguer, AWholeMountIsWalkedAgainstItsFileSystemsCountOfUsedFilesAndBytes)
{
    TempDir db, parent;
    const QString mount = parent.mkdir(QStringLiteral("disk"));
    const ScopedMount tmpfs = ScopedMount::tmpfs(mount, "size=4m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    ASSERT_TRUE(QDir(mount).mkpath(QStringLiteral("Folder")));
    QFile data(mount + QStringLiteral("/Folder/data.bin"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    ASSERT_EQ(data.write(QByteArray(64 * 1024, 'x')), 64 * 1024);
    data.close();
    QFile note(mount + QStringLiteral("/note.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    ASSERT_EQ(note.write("hello"), 5);
    note.close();
    // A sparse file takes no room: reading it passes what the file system counts as used, and the
    // walk's total has to follow.
    QFile sparse(mount + QStringLiteral("/sparse.bin"));
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    ASSERT_TRUE(sparse.resize(2 * 1024 * 1024));
    sparse.close();
    // 65536 + 5 + 2097152 = 2162693 bytes, read in full, holes included.
    const std::int64_t bytesInFiles = 64 * 1024 + 5 + 2 * 1024 * 1024;

    // The facts are taken before the walk, with the disk as the add will find it.
    const std::optional<platform::FileSystemFacts> fileSystem = platform::FileSystemOf(mount);
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->usedFiles, 5); // the top folder, Folder and the three files
    EXPECT_GE(fileSystem->usedBytes, 64 * 1024 + 5);
    // The sparse file's holes use no room, so the used bytes stay below what will be read.
    EXPECT_LT(fileSystem->usedBytes, bytesInFiles);

    Added whole;
    add(whole, db, mount);
    ASSERT_TRUE(whole.result.failure.isEmpty()) << whole.result.failure.toStdString();
    EXPECT_EQ(whole.result.files, 3);
    // The file total is the file system's count of 5, even though only 3 files are recorded.
    EXPECT_EQ(whole.progress.filesTotal(), fileSystem->usedFiles);
    EXPECT_EQ(whole.progress.bytes(), bytesInFiles);
    EXPECT_EQ(whole.progress.bytesTotal(), bytesInFiles);
    // The bytes read match their total, so the whole job counts as done.
    EXPECT_EQ(ShareDone(whole.progress), 1.0);

    // A folder on the disk has no count of its own beforehand.
    Added folder;
    // A folder below the mount is walked without totals, so no share of the job can be given.
    add(folder, db, mount + QStringLiteral("/Folder"));
    EXPECT_EQ(folder.progress.filesTotal(), 0);
    EXPECT_EQ(folder.progress.bytesTotal(), 0);
    EXPECT_FALSE(ShareDone(folder.progress));

    // A check reads only files of a catalogued size, so its share follows the files.
    JobProgress checking;
    RecordingReporter reporter;
    // A snapshot of the mount is checked against the volumes already in this database.
    const ScanOutcome checked = TakeFolderSnapshot(SnapshotRequest{db.path(), mount, {}}, checking, reporter);
    ASSERT_TRUE(checked.failure.isEmpty()) << checked.failure.toStdString();
    EXPECT_EQ(checking.filesTotal(), fileSystem->usedFiles);
    // The check expects no bytes of its own beforehand, so its share rests on files alone.
    EXPECT_EQ(checking.bytesTotal(), 0);
    // Three files done out of the five the file system counts gives 0.6.
    EXPECT_EQ(ShareDone(checking), 3.0 / 5.0);
}
