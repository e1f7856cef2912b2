// Updating a volume in place: what is kept unread, what is read again, added and removed, and that
// a stop, a failure or another program's change leave the volume as it was.
#include "core/Error.h"
#include "scan/Checksum.h"
#include "scan/VolumeUpdater.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace cdk;
using cdk::test::AddFixtureVolume;
using cdk::test::FixedOrder;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

// A base time in seconds. Tests mark a change with kTime + 1 or kTime + 2, and it is stored as
// kTime × 1,000,000,000 in ModTime.
constexpr std::int64_t kTime = 1'600'000'000;

// Gives a file a modification time of its own, so no test depends on how finely the file system
// keeps the times of files written within moments.
void setTime(const QString &path, std::int64_t seconds)
{
    // Sets both the access time and the modification time, to the whole second.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0) << path.toStdString();
}

// Every file starts with the same time, kTime. A file counts as changed only when a test gives it
// another size or another time.
QString put(const TempDir &disk, const QString &name, const QByteArray &content, std::int64_t seconds = kTime)
{
    const QString path = disk.write(name, content);
    setTime(path, seconds);
    return path;
}

// Keeps the result of one UpdateVolume call together with what it reported and how far it got.
struct Updated
{
    UpdateVolumeResult result;
    JobProgress progress;
    RecordingReporter reporter;
};

// Only the database and the volume are set. Every other field keeps its default, so the update
// walks the recorded root with the stored masks.
UpdateVolumeRequest requestFor(const TempDir &db, std::int64_t volume)
{
    UpdateVolumeRequest request;
    request.databaseDirectory = db.path();
    request.mediaNum = volume;
    return request;
}

void update(Updated &updated, const UpdateVolumeRequest &request)
{
    // Exceptions (refusals) pass through to the caller.
    updated.result = UpdateVolume(request, updated.progress, updated.reporter);
}

// Puts every count in one string, so a failed comparison shows them all at once.
QString countsText(const UpdateCounts &counts)
{
    return QStringLiteral("%1 added, %2 changed, %3 removed, %4 unchanged; folders %5 added, %6 removed")
        .arg(counts.added)
        .arg(counts.changed)
        .arg(counts.removed)
        .arg(counts.unchanged)
        .arg(counts.foldersAdded)
        .arg(counts.foldersRemoved);
}

// Every row of the catalogue, to compare before and after; `media` the columns of Media to take.
QStringList everything(const TempDir &db, const char *media = "*")
{
    // Opens its own Catalogue, so it can be called while no other connection is open, as before
    // and after an update.
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    // The four tables are concatenated into one list, so any change in any row makes the two lists
    // differ.
    return Rows(c, (QByteArray("SELECT ") + media + " FROM Media ORDER BY MediaNum").constData()) +
           Rows(c, "SELECT * FROM Paths ORDER BY PathNum") + Rows(c, "SELECT * FROM ImageCo ORDER BY Num") +
           Rows(c, "SELECT * FROM Descrs ORDER BY Num");
}

// Each folder's count is the number of its rows, and each volume's counts and size are those of its rows.
void expectCountsMatchRows(db::Connection &c)
{
    // Counts the folders whose FilesCount differs from their ImageCo rows, so the result must be
    // zero.
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Paths p WHERE FilesCount <>"
                      " (SELECT count(*) FROM ImageCo WHERE Path = p.PathNum)"),
              QStringList{QStringLiteral("0")});
    // The volume's stored folders, files and bytes must equal those summed from its rows.
    EXPECT_EQ(cdk::test::StoredVolumeTotals(c), cdk::test::VolumeTotalsOfRows(c));
}

// Gives 0 when no file has that name. If several do, it gives whichever row the query returns
// first.
std::int64_t fileNumber(db::Connection &c, const char *name)
{
    db::Statement query = c.prepare("SELECT Num FROM ImageCo WHERE Name = ?");
    query.bind(1, QString::fromUtf8(name));
    return query.step() ? query.int64(0) : 0;
}

// Collects what an update tells its listener, a line per change.
struct ChangeList final : VolumeChangeListener
{
    // Writes one line per change, such as "added /disk/New/", with a trailing slash for a folder.
    void change(VolumeChange change, const QString &path, bool isFolder) override
    {
        const char *kind = change == VolumeChange::Added     ? "added"
                           : change == VolumeChange::Changed ? "changed"
                                                             : "removed";
        lines << QStringLiteral("%1 %2%3").arg(QLatin1String(kind), path,
                                               isFolder ? QStringLiteral("/") : QString());
        // Lets a test act in the middle of the update, at the moment a change is reported.
        if (onChange)
            onChange();
    }
    QStringList lines;
    // Left empty when the test only collects lines.
    std::function<void()> onChange;
};

} // namespace

// For each setting, seven files are added, some are changed, touched, renamed or removed, and new
// ones are written. The update must read only files whose size or time moved and keep the rows and
// descriptions of the files that stay. It must drop removed files with their descriptions and give
// the new files new numbers.
TEST(VolumeUpdater, KeepsWhatDidNotChangeUnreadAndBringsTheRestInLine)
{
    for (const bool withMd5 : {false, true}) {
        SCOPED_TRACE(withMd5 ? "with MD5" : "CRC32 only");
        TempDir db, disk;
        const QString root = disk.path();
        put(disk, QStringLiteral("keep.txt"), "kept as it is");
        put(disk, QStringLiteral("changed.txt"), "old content!");
        put(disk, QStringLiteral("touched.txt"), "same content");
        put(disk, QStringLiteral("old name.txt"), "renamed");
        put(disk, QStringLiteral("gone.txt"), "vanishes");
        put(disk, QStringLiteral("Gone folder/inside.txt"), "goes with it");
        put(disk, QStringLiteral("Docs/report.txt"), "stays");
        // The volume is added with the MD5 setting of this round. It returns a volume number above
        // 0.
        const std::int64_t volume = AddFixtureVolume(db.path(), root, QStringLiteral("Disk"), withMd5);
        ASSERT_GT(volume, 0);

        QHash<QString, std::int64_t> before;
        std::int64_t lastBefore = 0;
        {
            Catalogue catalogue(db.path());
            auto &c = catalogue.connection();
            CatalogueBrowser browser(catalogue);
            // A description on the volume and on four files, two of which will be removed.
            ASSERT_TRUE(browser.setVolumeDescription(volume, QStringLiteral("My disk")));
            for (const char *name : {"keep.txt", "changed.txt", "gone.txt", "inside.txt"})
                ASSERT_TRUE(browser.setFileDescription(fileNumber(c, name),
                                                       QStringLiteral("about ") + QLatin1String(name)));
            // Remembers the numbers of the files that stay, so that their rows can be shown not to
            // be replaced.
            for (const char *name : {"keep.txt", "changed.txt", "touched.txt", "report.txt"})
                before.insert(QLatin1String(name), fileNumber(c, name));
            // New rows must be numbered above this.
            lastBefore = Rows(c, "SELECT max(Num) FROM ImageCo").first().toLongLong();
        }

        // The disk changes under the catalogue.
        const QByteArray changed = "new content!"; // the same size as before
        // Same size, new time: only the time shows that the content changed.
        put(disk, QStringLiteral("changed.txt"), changed, kTime + 1);
        // Only the time moves, and the content stays the same.
        setTime(disk.file(QStringLiteral("touched.txt")), kTime + 2);
        // A rename shows up as one file removed and another added, and the description does not
        // follow it.
        ASSERT_TRUE(QFile::rename(disk.file(QStringLiteral("old name.txt")),
                                  disk.file(QStringLiteral("new name.txt"))));
        ASSERT_TRUE(QFile::remove(disk.file(QStringLiteral("gone.txt"))));
        ASSERT_TRUE(QDir(disk.file(QStringLiteral("Gone folder"))).removeRecursively());
        put(disk, QStringLiteral("added.txt"), "brand new");
        put(disk, QStringLiteral("New folder/deep/new.txt"), "newer");

        Updated updated;
        update(updated, requestFor(db, volume));
        ASSERT_TRUE(updated.result.failure.isEmpty()) << updated.result.failure.toStdString();
        EXPECT_TRUE(updated.result.applied);
        EXPECT_TRUE(updated.reporter.statusTexts.isEmpty());
        // Added: new name.txt, added.txt and new.txt. Changed: changed.txt. Removed: old name.txt,
        // gone.txt and inside.txt. Unchanged: keep.txt, touched.txt (read, same CRC) and
        // report.txt. Folders added: New folder and deep. Folder removed: Gone folder. Bytes read
        // are 12 + 12 + 7 + 9 + 5 = 45.
        EXPECT_EQ(countsText(updated.result.counts),
                  QStringLiteral("3 added, 1 changed, 3 removed, 3 unchanged; folders 2 added, 1 removed"));
        // Only what may have changed was read: not keep.txt, nor report.txt.
        EXPECT_EQ(updated.progress.bytes(), qint64(changed.size() + 12 + 7 + 9 + 5));

        Catalogue catalogue(db.path());
        auto &c = catalogue.connection();
        // Only changed.txt and keep.txt still have a description. The files that stayed keep
        // theirs, even changed.txt, whose content changed.
        EXPECT_EQ(
            Rows(c, "SELECT p.PathString || '/' || i.Name, coalesce(d.DescString, '-') FROM ImageCo i"
                    " JOIN Paths p ON p.PathNum = i.Path LEFT JOIN Descrs d ON d.FileNum = i.Num ORDER BY 1"),
            (QStringList{root + QStringLiteral("/Docs/report.txt|-"),
                         root + QStringLiteral("/New folder/deep/new.txt|-"),
                         root + QStringLiteral("/added.txt|-"),
                         root + QStringLiteral("/changed.txt|about changed.txt"),
                         root + QStringLiteral("/keep.txt|about keep.txt"),
                         root + QStringLiteral("/new name.txt|-"), root + QStringLiteral("/touched.txt|-")}));
        // Kept files keep their rows; the descriptions of removed files went with them.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(fileNumber(c, it.key().toUtf8().constData()), it.value()) << it.key().toStdString();
        // Renamed and new files get new rows.
        for (const char *name : {"new name.txt", "added.txt", "new.txt"})
            EXPECT_GT(fileNumber(c, name), lastBefore) << name;
        // The two descriptions of removed files are gone with their rows.
        EXPECT_EQ(Rows(c, "SELECT count(*) FROM Descrs"), QStringList{QStringLiteral("2")});
        // The new CRC32 and the new time (kTime + 1) × 10⁹ were both stored.
        EXPECT_EQ(Rows(c, "SELECT CRC32, ModTime FROM ImageCo WHERE Name = 'changed.txt'"),
                  QStringList{QStringLiteral("%1|%2")
                                  .arg(FileCrc32(disk.file(QStringLiteral("changed.txt"))))
                                  .arg((kTime + 1) * 1'000'000'000)});
        EXPECT_EQ(Rows(c, "SELECT ModTime FROM ImageCo WHERE Name = 'touched.txt'"),
                  QStringList{QString::number((kTime + 2) * 1'000'000'000)});
        // With MD5, every row has a digest: the kept rows from the add, and the new and changed
        // rows from the update.
        EXPECT_EQ(
            Rows(c, "SELECT count(*) FROM ImageCo WHERE (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0)"),
            QStringList{withMd5 ? QStringLiteral("7") : QStringLiteral("0")});
        // The volume keeps its number, name and description, and stays complete.
        EXPECT_EQ(Rows(c, "SELECT MediaNum, MediaName, MediaDesc, Complete FROM Media"),
                  QStringList{QStringLiteral("%1|Disk|My disk|1").arg(volume)});
        // Folders added after their parents, the root still first.
        EXPECT_EQ(Rows(c, "SELECT PathString FROM Paths ORDER BY PathNum"),
                  (QStringList{root, root + QStringLiteral("/Docs"), root + QStringLiteral("/New folder"),
                               root + QStringLiteral("/New folder/deep")}));
        // After the update, the counts of every folder and of the volume still match the rows.
        expectCountsMatchRows(c);

        // Straight after, nothing has changed and nothing is read.
        Updated again;
        // An update right after the first must find no change and read no bytes.
        update(again, requestFor(db, volume));
        EXPECT_EQ(countsText(again.result.counts),
                  QStringLiteral("0 added, 0 changed, 0 removed, 7 unchanged; folders 0 added, 0 removed"));
        EXPECT_EQ(again.progress.bytes(), 0);
    }
}

// In each case the update ends without applying anything. The catalogue must be as it was when the
// update ended, which is either as the update found it or as another program left it.
TEST(VolumeUpdater, AStopOrAnotherProgramsChangeLeavesTheVolumeAsItWas)
{
    enum class Ending { StoppedInTheWalk, StoppedBeforeApplying, ChangedMeanwhile, DeletedMeanwhile };
    const struct
    {
        const char *name;
        Ending ending;
        // A nonempty text must appear in the failure; an empty one means a stop.
        const char *failure; // empty for a stop
    } cases[] = {
        {"stopped while walking", Ending::StoppedInTheWalk, ""},
        {"stopped once the walk was over", Ending::StoppedBeforeApplying, ""},
        {"updated by another program meanwhile", Ending::ChangedMeanwhile, "changed by another program"},
        {"deleted by another program meanwhile", Ending::DeletedMeanwhile, "was deleted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disk;
        put(disk, QStringLiteral("a.txt"), "a");
        put(disk, QStringLiteral("Sub/b.txt"), "b");
        put(disk, QStringLiteral("c.txt"), "c");
        const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"));
        {
            Catalogue catalogue(db.path());
            CatalogueBrowser(catalogue).setFileDescription(fileNumber(catalogue.connection(), "c.txt"),
                                                           QStringLiteral("about c"));
        }
        // A change, an addition in Sub and a removal, so that an applied update would certainly
        // alter the catalogue.
        put(disk, QStringLiteral("a.txt"), "A", kTime + 1);
        put(disk, QStringLiteral("Sub/new.txt"), "new");
        ASSERT_TRUE(QFile::remove(disk.file(QStringLiteral("c.txt"))));

        // What the catalogue holds when the update ends, if it changes nothing.
        QStringList expected = everything(db);
        Updated updated;
        UpdateVolumeRequest request = requestFor(db, volume);
        // The callback acts only when Sub is listed, which is partway through the walk.
        FixedOrder order{
            disk.path(), {}, [&](const QString &relative) {
                if (relative != QLatin1String("Sub"))
                    return;
                if (c.ending == Ending::StoppedInTheWalk)
                    updated.progress.requestStop();
                if (c.ending == Ending::ChangedMeanwhile)
                    Catalogue(db.path()).connection().exec("UPDATE Media SET WalkedAt = WalkedAt + 1");
                if (c.ending == Ending::DeletedMeanwhile)
                    Catalogue(db.path()).connection().exec(
                        "DELETE FROM Descrs; DELETE FROM ImageCo; DELETE FROM Paths; DELETE FROM Media");
                // Takes the state again after any change made here, since the update must leave
                // the catalogue as it is at this point.
                expected = everything(db);
            }};
        request.order = order.order();
        ChangeList listener;
        // The changes are reported only once the walk is over, so a stop asked for here falls just
        // before applying.
        listener.onChange = [&] {
            if (c.ending == Ending::StoppedBeforeApplying)
                updated.progress.requestStop();
        };
        request.listener = &listener;

        update(updated, request);
        EXPECT_FALSE(updated.result.applied);
        // An empty failure text in the table stands for a stop.
        if (*c.failure) {
            EXPECT_TRUE(updated.result.failure.contains(QLatin1String(c.failure)))
                << updated.result.failure.toStdString();
        } else {
            EXPECT_TRUE(updated.result.stopped);
            EXPECT_TRUE(updated.result.failure.isEmpty()) << updated.result.failure.toStdString();
        }
        // Nothing the update wrote is left behind, so the catalogue is exactly as expected.
        EXPECT_EQ(everything(db), expected);
    }
}

// A volume whose add was stopped after a.txt can be finished by an update. The update records what
// the add did not reach and keeps the row that was there.
TEST(VolumeUpdater, CompletesAVolumeWhoseAddWasStopped)
{
    TempDir db, disk;
    put(disk, QStringLiteral("a.txt"), "a");
    put(disk, QStringLiteral("Sub/b.txt"), "bb");
    put(disk, QStringLiteral("c.txt"), "ccc");
    JobProgress progress;
    RecordingReporter reporter;
    FixedOrder order{disk.path(),
                     {{QString(), {QStringLiteral("a.txt"), QStringLiteral("Sub"), QStringLiteral("c.txt")}}},
                     [&progress](const QString &relative) {
                         // Stops the add once a.txt is done and Sub is being listed, as in the
                         // cataloguer's stop test.
                         if (relative == QLatin1String("Sub"))
                             progress.requestStop();
                     }};
    const AddVolumeResult added = AddVolume(
        {db.path(), disk.path(), QStringLiteral("Disk"), false, order.order(), {}}, progress, reporter);
    ASSERT_TRUE(added.stopped);
    ASSERT_EQ(added.files, 1);
    std::int64_t first = 0;
    {
        Catalogue catalogue(db.path());
        first = fileNumber(catalogue.connection(), "a.txt");
    }

    Updated updated;
    update(updated, requestFor(db, added.mediaNum));
    ASSERT_TRUE(updated.result.applied) << updated.result.failure.toStdString();
    // b.txt and c.txt are added, and a.txt is unchanged. No folder is added, since the stopped add
    // already recorded Sub.
    EXPECT_EQ(countsText(updated.result.counts),
              QStringLiteral("2 added, 0 changed, 0 removed, 1 unchanged; folders 0 added, 0 removed"));
    // 2 + 3 bytes from b.txt and c.txt. a.txt is not read again.
    EXPECT_EQ(updated.progress.bytes(), 5) << "only the files the add did not reach are read";
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(fileNumber(c, "a.txt"), first);
    // Three files now, and the volume is complete.
    EXPECT_EQ(Rows(c, "SELECT FilesCount, Complete FROM Media"), QStringList{QStringLiteral("3|1")});
    expectCountsMatchRows(c);
}

// A file that changed only its size changes no count, but the volume's size follows it.
TEST(VolumeUpdater, AFileThatGrewMovesTheVolumesSize)
{
    TempDir db, disk;
    put(disk, QStringLiteral("grows.txt"), "abc");
    put(disk, QStringLiteral("Sub/stays.txt"), "12345");
    const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"), false);
    ASSERT_GT(volume, 0);
    // The file grows from 3 to 10 bytes, with a new time so that it is read.
    put(disk, QStringLiteral("grows.txt"), "abcdefghij", kTime + 1);

    Updated updated;
    update(updated, requestFor(db, volume));
    ASSERT_TRUE(updated.result.applied) << updated.result.failure.toStdString();
    EXPECT_EQ(countsText(updated.result.counts),
              QStringLiteral("0 added, 1 changed, 0 removed, 1 unchanged; folders 0 added, 0 removed"));
    Catalogue catalogue(db.path());
    // Two folders, two files, and 10 + 5 = 15 bytes.
    EXPECT_EQ(cdk::test::StoredVolumeTotals(catalogue.connection()), QStringList{QStringLiteral("Disk|2|2|15")});
}

// Rows that carry no time, or that were never read, are read again on the next update and then
// trusted. Their description stays, and a later update reads nothing.
TEST(VolumeUpdater, RowsThatCannotBeTrustedAreReadAgainOnce)
{
    const struct
    {
        const char *name;
        // Run on the catalogue just after the add. The first case clears every row's time.
        const char *spoil; // what the catalogue held of a.txt
        const char *counts;
    } cases[] = {
        {"a row of an older layout, without a time", "UPDATE ImageCo SET ModTime = NULL",
         "0 added, 0 changed, 0 removed, 2 unchanged; folders 0 added, 0 removed"},
        {"a file that could not be read when it was added",
         "UPDATE ImageCo SET Unread = 1, CRC32 = 0 WHERE Name = 'a.txt'",
         "0 added, 1 changed, 0 removed, 1 unchanged; folders 0 added, 0 removed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disk;
        // Keeps the path, so the expected CRC32 can be worked out from the file itself.
        const QString a = put(disk, QStringLiteral("a.txt"), "alpha");
        put(disk, QStringLiteral("b.txt"), "beta");
        const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"));
        {
            Catalogue catalogue(db.path());
            catalogue.connection().exec(c.spoil);
            CatalogueBrowser(catalogue).setFileDescription(fileNumber(catalogue.connection(), "a.txt"),
                                                           QStringLiteral("about a"));
        }
        Updated updated;
        update(updated, requestFor(db, volume));
        EXPECT_EQ(countsText(updated.result.counts), QLatin1String(c.counts));
        Catalogue catalogue(db.path());
        // After the update, the row holds the real checksum, no Unread flag and the file's time,
        // and it still has its description.
        EXPECT_EQ(
            Rows(catalogue.connection(), "SELECT i.CRC32, i.Unread, i.ModTime, d.DescString FROM ImageCo i"
                                         " JOIN Descrs d ON d.FileNum = i.Num WHERE i.Name = 'a.txt'"),
            QStringList{QStringLiteral("%1|0|%2|about a").arg(FileCrc32(a)).arg(kTime * 1'000'000'000)});

        Updated again;
        update(again, requestFor(db, volume));
        // The repaired row now has a time and a checksum, so the next update finds nothing to
        // read.
        EXPECT_EQ(again.progress.bytes(), 0) << "read once, not at every update";
    }
}

// Files that cannot be read now, and folders that cannot be listed, are reported, and their rows
// are kept as they were. A new file that cannot be read is added, marked unread.
TEST(VolumeUpdater, WhatCannotBeReadNowKeepsItsRowsAndIsReported)
{
    TempDir db, disk;
    put(disk, QStringLiteral("file.txt"), "readable once");
    put(disk, QStringLiteral("Folder/inside.txt"), "inside");
    const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"));
    // The walk's own figures (when, the space free) are stored anew; every other value stays.
    const char *const kKept =
        "MediaNum, MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Complete, Excludes";
    const QStringList before = everything(db, kKept);

    // file.txt changed its time, so it is to be read, but by then it is a FIFO nobody writes to; Folder
    // cannot be listed by the time the walk gets to it; new.txt, a new file, cannot be read either.
    setTime(disk.file(QStringLiteral("file.txt")), kTime + 1);
    put(disk, QStringLiteral("new.txt"), "new");
    // Acts when the root is listed, before any file is read or any subfolder is listed.
    FixedOrder order{disk.path(), {}, [&disk](const QString &relative) {
                         if (!relative.isEmpty())
                             return;
                         for (const char *name : {"file.txt", "new.txt"}) {
                             const QString path = disk.file(QLatin1String(name));
                             QFile::remove(path);
                             // A FIFO that nobody writes to, in place of a file that was regular
                             // when listed.
                             ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
                         }
                         QDir(disk.file(QStringLiteral("Folder"))).removeRecursively();
                     }};
    UpdateVolumeRequest request = requestFor(db, volume);
    request.order = order.order();
    Updated updated;
    update(updated, request);
    ASSERT_TRUE(updated.result.applied) << updated.result.failure.toStdString();
    EXPECT_EQ(updated.reporter.statusTexts, (QStringList{QStringLiteral("Error occuped on file: file.txt"),
                                                         QStringLiteral("Error occuped on file: new.txt")}));
    // The folder is reported by its full path.
    EXPECT_EQ(updated.reporter.skippedFolders, QStringList{disk.file(QStringLiteral("Folder"))});
    EXPECT_EQ(countsText(updated.result.counts),
              QStringLiteral("1 added, 0 changed, 0 removed, 1 unchanged; folders 0 added, 0 removed"));

    // The rows that were there are as they were; the new file is in, marked unread.
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(Rows(c, "SELECT Name, CRC32, Unread FROM ImageCo WHERE Name = 'new.txt'"),
              QStringList{QStringLiteral("new.txt|0|1")});
    // Takes out new.txt and the one it added to the root's and the volume's counts, so that what
    // is left can be compared with the state before.
    c.exec("DELETE FROM ImageCo WHERE Name = 'new.txt';"
           "UPDATE Paths SET FilesCount = FilesCount - 1 WHERE PathNum = (SELECT MediaPath FROM Media);"
           "UPDATE Media SET FilesCount = FilesCount - 1");
    EXPECT_EQ(everything(db, kKept), before);
}

// A volume keeps the masks it was added with, and an update without masks uses them again. New
// masks are stored in their place, and the volume comes in line with them.
TEST(VolumeUpdater, LeavesOutWhatTheVolumeWasAddedWithAndNewMasksReplaceIt)
{
    TempDir db, disk;
    put(disk, QStringLiteral("keep.txt"), "keep");
    put(disk, QStringLiteral("scratch.tmp"), "tmp");
    put(disk, QStringLiteral("cache/x.bin"), "x");
    put(disk, QStringLiteral("Docs/notes.log"), "log");
    JobProgress progress;
    RecordingReporter reporter;
    // Left out: every .tmp file, and the cache folder with all that is in it.
    const AddVolumeResult added = AddVolume({db.path(),
                                             disk.path(),
                                             QStringLiteral("Disk"),
                                             false,
                                             {},
                                             {QStringLiteral("*.tmp"), QStringLiteral("cache")}},
                                            progress, reporter);
    ASSERT_TRUE(added.failure.isEmpty());
    // New files that the stored masks would leave out.
    put(disk, QStringLiteral("cache/y.bin"), "y");
    put(disk, QStringLiteral("other.tmp"), "tmp");

    const auto names = [&db] {
        Catalogue catalogue(db.path());
        // Excludes keeps one mask per line, shown here with commas.
        return Rows(catalogue.connection(), "SELECT Name FROM ImageCo ORDER BY Name") +
               Rows(catalogue.connection(), "SELECT replace(Excludes, char(10), ',') FROM Media");
    };
    EXPECT_EQ(names(), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("notes.log"),
                                    QStringLiteral("*.tmp,cache")}));

    // Walked again, it leaves out what it was added without.
    Updated same;
    update(same, requestFor(db, added.mediaNum));
    // Only keep.txt and notes.log are walked. The new .tmp file and the new file in cache stay
    // out.
    EXPECT_EQ(countsText(same.result.counts),
              QStringLiteral("0 added, 0 changed, 0 removed, 2 unchanged; folders 0 added, 0 removed"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("notes.log"),
                                    QStringLiteral("*.tmp,cache")}));

    // New masks replace the old ones: what they no longer leave out comes in, what they leave out goes.
    UpdateVolumeRequest request = requestFor(db, added.mediaNum);
    // This replaces *.tmp and cache.
    request.excludes = QStringList{QStringLiteral("*.LOG")};
    Updated replaced;
    update(replaced, request);
    // Added: other.tmp, scratch.tmp, x.bin and y.bin. Removed: notes.log, which *.LOG matches in
    // spite of the case. Unchanged: keep.txt. Folders added: cache. Docs keeps its row, now
    // without files.
    EXPECT_EQ(countsText(replaced.result.counts),
              QStringLiteral("4 added, 0 changed, 1 removed, 1 unchanged; folders 1 added, 0 removed"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("keep.txt"), QStringLiteral("other.tmp"),
                                    QStringLiteral("scratch.tmp"), QStringLiteral("x.bin"),
                                    QStringLiteral("y.bin"), QStringLiteral("*.LOG")}));
}

// A dry run reports every change to the listener and leaves every row as it was. A real update
// then makes the same counts.
TEST(VolumeUpdater, ADryRunListsTheChangesAndChangesNothing)
{
    TempDir db, disk;
    put(disk, QStringLiteral("a.txt"), "a");
    put(disk, QStringLiteral("b.txt"), "b");
    put(disk, QStringLiteral("Old/c.txt"), "c");
    const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"));
    put(disk, QStringLiteral("a.txt"), "A", kTime + 1);
    put(disk, QStringLiteral("New/d.txt"), "d");
    ASSERT_TRUE(QDir(disk.file(QStringLiteral("Old"))).removeRecursively());
    const QStringList before = everything(db);

    UpdateVolumeRequest request = requestFor(db, volume);
    request.dryRun = true;
    ChangeList listener;
    request.listener = &listener;
    Updated updated;
    update(updated, request);
    EXPECT_FALSE(updated.result.applied);
    // A folder is reported before the files added to it, and after the files removed from it.
    EXPECT_EQ(listener.lines,
              (QStringList{QStringLiteral("added %1/").arg(disk.file(QStringLiteral("New"))),
                           QStringLiteral("added %1").arg(disk.file(QStringLiteral("New/d.txt"))),
                           QStringLiteral("changed %1").arg(disk.file(QStringLiteral("a.txt"))),
                           QStringLiteral("removed %1").arg(disk.file(QStringLiteral("Old/c.txt"))),
                           QStringLiteral("removed %1/").arg(disk.file(QStringLiteral("Old")))}));
    // Nothing was written, not even the walk's own figures.
    EXPECT_EQ(everything(db), before);

    // What the real update then does is what the dry run said.
    Updated real;
    update(real, requestFor(db, volume));
    // The counts of the dry run are those of the real update.
    EXPECT_EQ(countsText(real.result.counts), countsText(updated.result.counts));
}

// A volume without files has no row that shows whether it was added with MD5. The request decides
// instead, here always the opposite of the add.
TEST(VolumeUpdater, AVolumeWithoutAFileToTellByIsReadAsTheRequestSays)
{
    for (const bool withMd5 : {false, true}) {
        SCOPED_TRACE(withMd5 ? "with MD5" : "CRC32 only");
        TempDir db, disk;
        const std::int64_t volume =
            AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Empty"), !withMd5);
        put(disk, QStringLiteral("first.txt"), "first");
        UpdateVolumeRequest request = requestFor(db, volume);
        // The request's setting decides how new files are read.
        request.withMd5 = withMd5;
        Updated updated;
        update(updated, request);
        Catalogue catalogue(db.path());
        EXPECT_EQ(Rows(catalogue.connection(),
                       "SELECT MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0 FROM ImageCo"),
                  QStringList{withMd5 ? QStringLiteral("1") : QStringLiteral("0")});
    }
}

// A volume can be walked at another root only when that disk shows the stored serial, or, for a
// volume without a serial, a label equal to its name. Otherwise the update throws and the
// catalogue stays untouched.
TEST(VolumeUpdater, ElsewhereOnlyWhereTheVolumeIsToldBySerialOrLabel)
{
    // Refusals show a serial as two groups of four hex digits, such as 1A2B-3C4D.
    constexpr quint32 kSerial = 0x1A2B3C4D;
    const struct
    {
        const char *name;
        quint32 stored;       // the volume's MediaSerial
        bool elsewhere;       // walked at a copy of the disk rather than its recorded root
        // The serial and label that the identify callback returns for the folder walked.
        VolumeIdentity found; // what the mount table says of the folder walked
        const char *refusal;  // empty when the update goes ahead
    } cases[] = {
        {"same serial elsewhere", kSerial, true, {kSerial, QStringLiteral("OTHER")}, ""},
        {"other serial elsewhere",
         kSerial,
         true,
         {0x11112222, QString()},
         "its serial number is 1111-2222, the volume's 1A2B-3C4D"},
        {"no disk elsewhere",
         kSerial,
         true,
         {0, QString()},
         "is not the root of a disk with a serial number"},
        {"another disc in the same drive",
         kSerial,
         false,
         {0x11112222, QString()},
         "its serial number is 1111-2222"},
        {"no serial, its name as label elsewhere", 0, true, {0, QStringLiteral("Disk")}, ""},
        {"no serial, another label elsewhere", 0, true, {0, QStringLiteral("DISK2")}, "Cannot tell whether"},
        {"no serial, at its own root", 0, false, {0, QString()}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir db, disk, copy;
        put(disk, QStringLiteral("a.txt"), "a");
        put(copy, QStringLiteral("a.txt"), "a");
        put(copy, QStringLiteral("Sub/b.txt"), "b");
        const std::int64_t volume = AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"));
        {
            Catalogue catalogue(db.path());
            // The serial is stored as a signed 32-bit value widened to 64 bits.
            catalogue.connection()
                .prepare("UPDATE Media SET MediaSerial = ?")
                .bind(1, std::int64_t(std::int32_t(c.stored)))
                .run();
        }
        const QStringList before = everything(db);
        UpdateVolumeRequest request = requestFor(db, volume);
        // An empty path walks the volume's recorded root.
        request.path = c.elsewhere ? copy.path() : QString();
        const QString walked = c.elsewhere ? copy.path() : disk.path();
        // Takes the place of the mount table. It checks that the folder asked about is the one
        // walked.
        request.identify = [&](const QString &folder) {
            EXPECT_EQ(folder, walked);
            return c.found;
        };
        Updated updated;
        // A refusal is thrown, not returned in the result.
        if (*c.refusal) {
            try {
                update(updated, request);
                ADD_FAILURE() << "not refused";
            } catch (const Error &e) {
                EXPECT_TRUE(e.message().contains(QLatin1String(c.refusal))) << e.what();
            }
            // The refused update wrote nothing.
            EXPECT_EQ(everything(db), before);
            continue;
        }
        update(updated, request);
        ASSERT_TRUE(updated.result.applied) << updated.result.failure.toStdString();
        // The volume keeps its recorded root: what was found elsewhere is recorded below it.
        Catalogue catalogue(db.path());
        // Files found on the copy are recorded under the volume's own root. For example, the
        // copy's Sub/b.txt becomes disk/Sub/b.txt.
        EXPECT_EQ(Rows(catalogue.connection(), "SELECT p.PathString || '/' || i.Name FROM ImageCo i"
                                               " JOIN Paths p ON p.PathNum = i.Path ORDER BY 1"),
                  (c.elsewhere ? QStringList{disk.file(QStringLiteral("Sub/b.txt")),
                                             disk.file(QStringLiteral("a.txt"))}
                               : QStringList{disk.file(QStringLiteral("a.txt"))}));
    }
}

// An update is refused while the volume's root is missing, is an empty mount point, was imported
// from a file, or while the volume itself is gone. The message says which.
TEST(VolumeUpdater, RefusesAVolumeThatHasNoFolderToWalk)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("HOLIDAY"));
    put(disk, QStringLiteral("HOLIDAY/a.txt"), "a");
    const std::int64_t volume = AddFixtureVolume(db.path(), root, QStringLiteral("HOLIDAY"));
    // The root is removed for good, and each case below starts from the state the one before left
    // behind.
    ASSERT_TRUE(QDir(root).removeRecursively());
    // Each case changes the catalogue or the disk further.
    const struct
    {
        const char *name;
        const char *sql;
        // Refused when empty because the volume was catalogued with files, so an empty root is not
        // taken as the disk.
        bool emptyRoot; // the root folder is there again, empty
        const char *refusal;
    } cases[] = {
        {"not mounted", "SELECT 1", false, "is not mounted"},
        {"its mount point left behind, empty", "SELECT 1", true, "is empty, but volume"},
        {"imported from a file", "UPDATE Paths SET PathString = '\\'", true, "was imported from a file"},
        {"no such volume", "DELETE FROM Media", true, "There is no volume"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            Catalogue catalogue(db.path());
            catalogue.connection().exec(c.sql);
        }
        // Brings the root back, empty, so the refusal comes from the catalogue and not from a
        // missing folder.
        if (c.emptyRoot)
            QDir().mkpath(root);
        Updated updated;
        try {
            update(updated, requestFor(db, volume));
            ADD_FAILURE() << "not refused";
        } catch (const Error &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.refusal))) << e.what();
        }
    }
}

// Each update query is planned by SQLite. Every full scan in a plan must be of the update's own
// temporary tables or of a constant row, so each catalogue table is reached through an index.
TEST(VolumeUpdater, ItsQueriesReadTheCatalogueThroughItsIndexes)
{
    TempDir db;
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    // A default volume is enough: the queries are only planned, never run.
    const StoredVolume volume;
    PendingVolumeUpdate pending(c, volume); // makes the temporary tables the queries name
    for (const QByteArray &query : VolumeUpdateQueries()) {
        // Column 3 of each plan row holds the text of the step, such as SCAN or SEARCH followed by
        // the table.
        db::Statement plan = c.prepare(("EXPLAIN QUERY PLAN " + query).constData());
        QStringList steps;
        while (plan.step())
            steps << plan.text(3);
        // Only the update's own temporary tables (u, g, f) are read whole.
        for (const QString &step : steps) {
            // Steps starting with SEARCH use an index and need no check.
            if (step.startsWith(QLatin1String("SCAN"))) {
                EXPECT_TRUE(step == QLatin1String("SCAN u") || step == QLatin1String("SCAN g") ||
                            step.startsWith(QLatin1String("SCAN update_")) ||
                            step == QLatin1String("SCAN CONSTANT ROW"))
                    << query.constData() << " -> " << steps.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}
