// Walks over trees that change or misbehave under them: files swapped or resized after the listing,
// stops inside large files, mounts, trash folders, names that are not UTF-8, and other writers of
// the catalogue while a walk reads.
#include "core/Error.h"
#include "core/NativeName.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "scan/Checksum.h"
#include "scan/FolderSnapshot.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::ScopedMount;
using cdk::test::TempDir;
using cdk::test::WaitUntil;

namespace {

AddVolumeResult addVolume(const TempDir &db, const QString &root, JobProgress &progress,
                          RecordingReporter &reporter, const EntryOrder &order = {})
{
    return AddVolume(AddVolumeRequest{db.path(), root, QStringLiteral("Disk"), false, order, {}}, progress,
                     reporter);
}

// A file of `size` bytes that takes no room on the disk; reading it still goes through every byte.
QString sparseFile(const TempDir &dir, const QString &name, std::int64_t size)
{
    const QString path = dir.write(name);
    EXPECT_EQ(truncate(path.toUtf8().constData(), size), 0);
    return path;
}

void writeNative(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
    ::close(fd);
}

// The names of the snapshot's files, as the process that took it sees them.
QStringList snapshotNames(const TempDir &db)
{
    Catalogue catalogue(db.path());
    catalogue.AttachSnapshot();
    const QStringList names = Rows(catalogue.connection(), "SELECT Name FROM tmp_main ORDER BY Name");
    catalogue.DeleteSnapshotFiles();
    return names;
}

} // namespace

TEST(FileReader, RefusesWhatIsNoLongerTheListedFile)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("data"), QByteArray(1000, 'x'));
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(fifo.toUtf8().constData(), 0644), 0);
    const struct
    {
        const char *what;
        QString path;
        std::int64_t knownSize;
        const char *error; // nullptr: read whole
    } cases[] = {
        {"as listed", file, 1000, nullptr},
        {"size not known", file, -1, nullptr},
        {"shrunk since the listing", file, 2000, "size changed"},
        {"grown since the listing", file, 10, "size changed"},
        // No writer ever comes: a blocking open would wait for ever.
        {"a FIFO in its place", fifo, 0, "no longer a regular file"},
    };
    for (const auto &c : cases) {
        std::size_t total = 0;
        try {
            platform::ReadFileBlocks(
                c.path, [&total](const std::uint8_t *, std::size_t n) { total += n; }, c.knownSize);
            EXPECT_EQ(c.error, nullptr) << c.what << ": read without complaint";
            EXPECT_EQ(total, 1000u) << c.what;
        } catch (const IoError &e) {
            ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String(c.error))) << c.what << ": " << e.what();
            EXPECT_TRUE(e.message().contains(c.path)) << c.what << ": " << e.what();
        }
    }
}

// A listed file is opened by its name within the folder the listing held open, and asked what it is
// only when what was read does not fit the listing: whatever took its place after the listing must
// still be refused, by both ways a scan reads, and an unchanged file read whole.
TEST(FileReader, AListedFileIsReadAsListedOrRefused)
{
    TempDir dir, elsewhere;
    const QByteArray content(1000, 'x');
    const QString other = elsewhere.write(QStringLiteral("other"), QByteArray(1000, 'y'));
    const struct
    {
        const char *name;
        std::function<void(const QString &path)> change;
        const char *error; // nullptr: read as listed
    } cases[] = {
        {"as-listed", {}, nullptr},
        {"shrunk", [&](const QString &path) { dir.write(QFileInfo(path).fileName(), content.left(10)); },
         "size changed"},
        {"grown", [&](const QString &path) { dir.write(QFileInfo(path).fileName(), content + "more"); },
         "size changed"},
        {"gone", [](const QString &path) { QFile::remove(path); }, "No such file"},
        // No writer ever comes: a blocking open would wait for ever.
        {"fifo",
         [](const QString &path) {
             QFile::remove(path);
             ASSERT_EQ(mkfifo(path.toUtf8().constData(), 0644), 0);
         },
         "no longer a regular file"},
        // Of the same size, so only what it is can give it away.
        {"link",
         [&](const QString &path) {
             QFile::remove(path);
             ASSERT_EQ(symlink(other.toUtf8().constData(), path.toUtf8().constData()), 0);
         },
         "no longer a regular file"},
        {"folder",
         [](const QString &path) {
             QFile::remove(path);
             ASSERT_TRUE(QDir().mkdir(path));
         },
         "no longer a regular file"},
    };
    for (const auto &c : cases)
        dir.write(QLatin1String(c.name), content);
    const std::vector<platform::DirEntry> entries = platform::ListDirectory(dir.path());
    ASSERT_EQ(entries.size(), std::size(cases));
    for (const auto &c : cases) {
        if (c.change)
            c.change(dir.file(QLatin1String(c.name)));
    }

    for (const platform::DirEntry &entry : entries) {
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&entry](const auto &c) { return entry.name == QLatin1String(c.name); });
        ASSERT_NE(c, std::end(cases));
        ASSERT_EQ(entry.kind, platform::EntryKind::File) << c->name;
        ASSERT_TRUE(entry.listed.folder) << c->name;
        const QString path = dir.file(entry.name);
        const std::function<QByteArray()> readers[] = {
            [&] {
                QByteArray read;
                platform::ReadFileBlocks(
                    path, [&read](const std::uint8_t *data, std::size_t n) {
                        read.append(reinterpret_cast<const char *>(data), qsizetype(n));
                    },
                    entry.size, entry.listed);
                return read;
            },
            [&] {
                QByteArray read(qsizetype(entry.size + 1), '\0');
                platform::ReadWholeFile(path, entry.listed, reinterpret_cast<std::uint8_t *>(read.data()),
                                        std::size_t(entry.size));
                read.chop(1);
                return read;
            },
        };
        for (const auto &read : readers) {
            try {
                const QByteArray bytes = read();
                EXPECT_EQ(c->error, nullptr) << c->name << ": read without complaint";
                EXPECT_EQ(bytes, content) << c->name;
            } catch (const IoError &e) {
                ASSERT_NE(c->error, nullptr) << c->name << ": " << e.what();
                EXPECT_TRUE(e.message().contains(QLatin1String(c->error))) << c->name << ": " << e.what();
                EXPECT_TRUE(e.message().contains(path)) << c->name << ": " << e.what();
            }
        }
    }
}

// Reading a file the walking user owns leaves its access time as it was: a scan of a whole disk would
// otherwise write back the inode of every file it reads.
TEST(FileReader, AListedFileOfOurOwnKeepsItsAccessTime)
{
    TempDir dir;
    const QString path = dir.write(QStringLiteral("photo.jpg"), QByteArray(5000, 'p'));
    const QByteArray native = path.toUtf8();
    // Two days back, so that even a file system that writes access times only now and then (relatime)
    // writes this one on the next read.
    const auto backdate = [&native] {
        struct stat st;
        ASSERT_EQ(::stat(native.constData(), &st), 0);
        const timespec times[2] = {{st.st_mtim.tv_sec - 2 * 86400, 0}, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    };
    const auto accessed = [&native] {
        struct stat st;
        EXPECT_EQ(::stat(native.constData(), &st), 0);
        return st.st_atim.tv_sec;
    };
    const auto ignore = [](const std::uint8_t *, std::size_t) {};

    backdate();
    const auto before = accessed();
    platform::ReadFileBlocks(path, ignore, 5000);
    if (accessed() == before)
        GTEST_SKIP() << "this file system writes no access times on reads";

    backdate();
    const std::vector<platform::DirEntry> entries = platform::ListDirectory(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].listed.owned);
    const auto listed = accessed();
    platform::ReadFileBlocks(path, ignore, 5000, entries[0].listed);
    std::uint8_t whole[5001];
    platform::ReadWholeFile(path, entries[0].listed, whole, 5000);
    EXPECT_EQ(accessed(), listed);
}

TEST(FileReader, AStopIsHonouredBetweenBlocksOnlyWhereAsked)
{
    TempDir dir;
    const QString big = sparseFile(dir, QStringLiteral("big"), 64 * platform::kReadBlockSize);
    std::atomic<bool> stop{false};
    int blocks = 0;
    const auto countAndStop = [&](const std::uint8_t *, std::size_t) {
        ++blocks;
        stop = true;
    };
    {
        const platform::StopReadsWhen scope(stop);
        EXPECT_THROW(platform::ReadFileBlocks(big, countAndStop), platform::ReadStopped);
        EXPECT_EQ(blocks, 1);
    }
    // Outside the scope the flag is nobody's business: the file is read to its end.
    blocks = 0;
    platform::ReadFileBlocks(big, countAndStop);
    EXPECT_EQ(blocks, 64);
}

TEST(WalkFaults, AStopInsideALargeFileEndsTheReadAndLeavesTheVolumeUnfinished)
{
    TempDir db, disk;
    sparseFile(disk, QStringLiteral("huge.img"), std::int64_t(1) << 30);
    JobProgress progress;
    RecordingReporter reporter;
    // The stop comes once the walk is under way, before the first (and only) file.
    FixedOrder order{disk.path(), {}, [&progress](const QString &) { progress.requestStop(); }};
    const AddVolumeResult result = addVolume(db, disk.path(), progress, reporter, order.order());
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    EXPECT_EQ(result.files, 0);
    EXPECT_TRUE(reporter.statusTexts.isEmpty()) << "a stop is no read error";

    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT count(*) FROM ImageCo"), QStringList{QStringLiteral("0")});
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT FilesCount, Complete FROM Media"),
              QStringList{QStringLiteral("0|0")});
}

// The files of a folder are read from the folder that was listed: one swapped for a link to another
// folder after its listing, whose files have the same names and sizes, must not lend its contents to
// the rows of the listed files, whether they are hashed one by one (CRC32) or together (MD5).
TEST(WalkFaults, AFolderSwappedForALinkAfterItsListingIsReadAsListed)
{
    for (const bool withMd5 : {false, true}) {
        TempDir db, disk, elsewhere;
        disk.write(QStringLiteral("sub/a.txt"), "listed");
        elsewhere.write(QStringLiteral("a.txt"), "lender");
        const QString sub = disk.file(QStringLiteral("sub"));
        FixedOrder order{disk.path(), {}, [&](const QString &relative) {
                             if (relative != QLatin1String("sub"))
                                 return;
                             ASSERT_TRUE(QDir().rename(sub, sub + QStringLiteral(".moved")));
                             ASSERT_EQ(symlink(elsewhere.path().toUtf8().constData(), sub.toUtf8().constData()), 0);
                         }};
        JobProgress progress;
        RecordingReporter reporter;
        const AddVolumeResult result = AddVolume(
            AddVolumeRequest{db.path(), disk.path(), QStringLiteral("Disk"), withMd5, order.order(), {}}, progress,
            reporter);
        EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
        EXPECT_TRUE(reporter.statusTexts.isEmpty()) << withMd5;
        Catalogue catalogue(db.path());
        Checksummer listed(withMd5);
        listed.update("listed", 6);
        const std::array<std::int32_t, 4> md5 = Md5ToStored(listed.md5());
        EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name, CRC32, MD51, MD54 FROM ImageCo"),
                  QStringList{QStringLiteral("a.txt|%1|%2|%3").arg(listed.crc32()).arg(md5[0]).arg(md5[3])})
            << withMd5;
    }
}

// A folder whose files come after a subfolder in its listing stays open while the subfolder is
// walked; on a deep tree under a low limit of descriptors the walk must neither skip folders nor fail
// files for want of one.
TEST(WalkFaults, ADeepTreeIsReadWholeUnderALowLimitOfOpenFiles)
{
    constexpr int kDepth = 150;
    TempDir db, disk;
    std::map<QString, QStringList> order;
    QString relative;
    QStringList expected;
    for (int level = 0; level < kDepth; ++level) {
        const QString folder = relative.isEmpty() ? QString() : relative + QLatin1Char('/');
        disk.write(folder + QStringLiteral("f.txt"), QByteArray::number(level));
        order[relative] = QStringList{QStringLiteral("d"), QStringLiteral("f.txt")};
        Checksummer sums(false);
        const QByteArray content = QByteArray::number(level);
        sums.update(content.constData(), std::size_t(content.size()));
        expected << QStringLiteral("%1|%2").arg(disk.file(folder + QStringLiteral("f.txt"))).arg(sums.crc32());
        relative = folder + QStringLiteral("d");
    }
    disk.mkdir(relative);
    FixedOrder fixed{disk.path(), order, {}};

    struct rlimit kept;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
    struct rlimit low = kept;
    low.rlim_cur = 128;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult result = addVolume(db, disk.path(), progress, reporter, fixed.order());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);

    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    EXPECT_EQ(reporter.reasons, QStringList());
    Catalogue catalogue(db.path());
    QStringList rows = Rows(catalogue.connection(),
                            "SELECT p.PathString || '/' || i.Name, i.CRC32 FROM ImageCo i JOIN Paths p"
                            " ON p.PathNum = i.Path ORDER BY i.Num");
    // The walk meets the deepest file first.
    std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
}

TEST(WalkFaults, AnUnreadableRootFailsTheCheckInsteadOfFindingNothing)
{
    TempDir db, disk;
    {
        Catalogue create(db.path());
    }
    const QString missing = disk.file(QStringLiteral("gone"));
    JobProgress progress;
    RecordingReporter reporter;
    const ScanOutcome outcome =
        TakeFolderSnapshot(SnapshotRequest{db.path(), missing, {}}, progress, reporter);
    EXPECT_TRUE(outcome.failure.contains(missing)) << outcome.failure.toStdString();
}

TEST(WalkFaults, AMountBelowTheRootIsLeftOutEvenOnTheSameFileSystem)
{
    TempDir db, disk, elsewhere;
    disk.write(QStringLiteral("own.txt"), "own");
    disk.write(QStringLiteral("plain/inner.txt"), "inner");
    elsewhere.write(QStringLiteral("foreign.txt"), "foreign");
    // A bind mount has the device number of the folder around it: only the mount tells them apart.
    const ScopedMount bound = ScopedMount::bind(elsewhere.path(), disk.mkdir(QStringLiteral("bound")));
    if (!bound.mounted())
        GTEST_SKIP() << "cannot bind-mount here";

    std::map<QString, bool> mountPoints;
    for (const platform::DirEntry &entry : platform::ListDirectory(disk.path()))
        if (entry.kind == platform::EntryKind::Folder)
            mountPoints[entry.name] = entry.mountPoint;
    EXPECT_EQ(mountPoints,
              (std::map<QString, bool>{{QStringLiteral("bound"), true}, {QStringLiteral("plain"), false}}));
    EXPECT_TRUE(platform::IsMountRoot(disk.file(QStringLiteral("bound"))));
    EXPECT_FALSE(platform::IsMountRoot(disk.file(QStringLiteral("plain"))));

    JobProgress progress;
    RecordingReporter reporter;
    addVolume(db, disk.path(), progress, reporter);
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name FROM ImageCo ORDER BY Name"),
              (QStringList{QStringLiteral("inner.txt"), QStringLiteral("own.txt")}));
}

TEST(WalkFaults, BothWalksLeaveTheTrashAtAMountRootOut)
{
    TempDir db, disk, plain;
    const ScopedMount volume = ScopedMount::tmpfs(disk.mkdir(QStringLiteral("volume")), "size=1m");
    if (!volume.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const QString root = disk.file(QStringLiteral("volume"));
    disk.write(QStringLiteral("volume/keep.txt"), "k");
    disk.write(QStringLiteral("volume/.Trash/0/files/thrown1.txt"), "t");
    disk.write(QStringLiteral("volume/.Trash-0/files/thrown2.txt"), "t");
    disk.write(QStringLiteral("volume/.Trash-1000/files/thrown3.txt"), "t");
    // Not the trash: a name that only looks like it, and a trash folder below the root.
    disk.write(QStringLiteral("volume/.Trash-old/kept2.txt"), "k");
    disk.write(QStringLiteral("volume/sub/.Trash/kept3.txt"), "k");
    // A folder that is no mount root keeps its .Trash: there it is just a folder.
    plain.write(QStringLiteral(".Trash/kept4.txt"), "k");

    const QStringList kept{QStringLiteral("keep.txt"), QStringLiteral("kept2.txt"),
                           QStringLiteral("kept3.txt")};
    JobProgress progress;
    RecordingReporter reporter;
    addVolume(db, root, progress, reporter);
    addVolume(db, plain.path(), progress, reporter);
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name FROM ImageCo ORDER BY Name"),
              kept + QStringList{QStringLiteral("kept4.txt")});

    const ScanOutcome outcome = TakeFolderSnapshot(SnapshotRequest{db.path(), root, {}}, progress, reporter);
    EXPECT_TRUE(outcome.failure.isEmpty()) << outcome.failure.toStdString();
    EXPECT_EQ(snapshotNames(db), kept);
}

TEST(WalkNames, NamesThatAreNotUtf8KeepTheirBytesAndTheirSubtree)
{
    TempDir db, disk;
    const QByteArray root = ToNativeName(disk.path());
    const QByteArray folder = root + "/caf\xe9";
    const QByteArray file = "n\xff\xfeo.txt";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Qt's own file calls cannot name these files, so the temporary folder could not remove them.
    struct Remove
    {
        QByteArray folder, file;
        ~Remove()
        {
            ::unlink((folder + "/sub/" + file).constData());
            ::unlink((folder + "/plain.txt").constData());
            ::rmdir((folder + "/sub").constData());
            ::rmdir(folder.constData());
        }
    } remove{folder, file};
    ASSERT_EQ(::mkdir((folder + "/sub").constData(), 0755), 0);
    writeNative(folder + "/sub/" + file, "abc");
    writeNative(folder + "/plain.txt", "abc");

    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult result = addVolume(db, disk.path(), progress, reporter);
    EXPECT_EQ(result.files, 2);
    EXPECT_TRUE(reporter.statusTexts.isEmpty()) << reporter.reasons.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reporter.skippedFolders.isEmpty()) << reporter.reasons.join(QLatin1Char('\n')).toStdString();

    Catalogue catalogue(db.path());
    // The stored bytes are the system's bytes, not a replacement character.
    const auto hexRow = [](const QByteArray &path, const QByteArray &name) {
        return QString::fromLatin1(path.toHex().toUpper() + '|' + name.toHex().toUpper() + "|891568578|0");
    };
    EXPECT_EQ(Rows(catalogue.connection(),
                   "SELECT hex(CAST(p.PathString AS BLOB)), hex(CAST(i.Name AS BLOB)), i.CRC32, i.Unread"
                   " FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path ORDER BY CAST(i.Name AS BLOB)"),
              (QStringList{hexRow(folder + "/sub", file), hexRow(folder, "plain.txt")}));
    // What is read back opens the very file.
    db::Statement stored =
        catalogue.connection().prepare("SELECT p.PathString, i.Name FROM ImageCo i JOIN Paths p ON p.PathNum "
                                       "= i.Path WHERE i.Name <> 'plain.txt'");
    ASSERT_TRUE(stored.step());
    EXPECT_EQ(ToNativeName(platform::JoinPath(stored.text(0), stored.text(1))),
              folder + "/sub/" + file);
    QByteArray content;
    platform::ReadFileBlocks(platform::JoinPath(stored.text(0), stored.text(1)),
                             [&content](const std::uint8_t *data, std::size_t n) {
                                 content.append(reinterpret_cast<const char *>(data), qsizetype(n));
                             });
    EXPECT_EQ(content, QByteArray("abc"));

    const ScanOutcome outcome =
        TakeFolderSnapshot(SnapshotRequest{db.path(), disk.path(), {}}, progress, reporter);
    EXPECT_EQ(outcome.files, 2);
    EXPECT_EQ(snapshotNames(db), (QStringList{FromNativeName(file), QStringLiteral("plain.txt")}));
}

TEST(WalkLocks, OthersWriteTheCatalogueWhileAWalkReadsALargeFile)
{
    TempDir db, disk, local;
    // Enough small files to open a batch, then one file whose reading takes long.
    for (int i = 0; i < 600; ++i)
        disk.write(QStringLiteral("small/%1.txt").arg(i), QByteArray::number(i));
    sparseFile(disk, QStringLiteral("zz-huge.img"), std::int64_t(64) << 30);
    FixedOrder order{
        disk.path(), {{QString(), {QStringLiteral("small"), QStringLiteral("zz-huge.img")}}}, {}};
    {
        Catalogue create(db.path());
    }

    JobProgress progress;
    RecordingReporter reporter;
    AddVolumeResult result;
    std::thread adding([&] { result = addVolume(db, disk.path(), progress, reporter, order.order()); });
    // Waits for the walk to be past the small files, that is inside the large one.
    if (!WaitUntil([&] { return progress.files() >= 600; })) {
        progress.requestStop();
        adding.join();
        FAIL() << "the walk did not reach the large file: " << progress.files() << " files";
    }

    Catalogue other(db.path());
    // The volume being added is marked unfinished, as it stays if the process is killed now.
    EXPECT_EQ(Rows(other.connection(), "SELECT Complete FROM Media"), QStringList{QStringLiteral("0")});
    // Another add writes (it would wait its 5 s and fail with "database is locked" if the walk kept
    // its batch open while reading) ...
    EXPECT_NO_THROW({
        db::Transaction write(other.connection());
        other.connection().exec(
            "INSERT INTO Media (MediaPath, MediaName, FilesCount, Complete) VALUES (0, 'other', 0, 1)");
        write.commit();
    });
    // ... and a check of another folder records its snapshot.
    local.write(QStringLiteral("x.txt"), "1");
    JobProgress checkProgress;
    RecordingReporter checkReporter;
    const ScanOutcome check =
        TakeFolderSnapshot(SnapshotRequest{db.path(), local.path(), {}}, checkProgress, checkReporter);
    EXPECT_TRUE(check.failure.isEmpty()) << check.failure.toStdString();

    progress.requestStop();
    adding.join();
    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    EXPECT_EQ(result.files, 600);
    EXPECT_EQ(Rows(other.connection(), "SELECT MediaName, FilesCount, Complete FROM Media ORDER BY MediaNum"),
              (QStringList{QStringLiteral("Disk|600|0"), QStringLiteral("other|0|1")}));
}

TEST(WalkFaults, ABtrfsSubvolumeIsWalkedThoughItHasADeviceNumberOfItsOwn)
{
    TempDir db, work;
    if (QStandardPaths::findExecutable(QStringLiteral("mkfs.btrfs")).isEmpty())
        GTEST_SKIP() << "mkfs.btrfs is not installed";
    const QString image = work.write(QStringLiteral("btrfs.img"));
    ASSERT_EQ(truncate(image.toUtf8().constData(), 128 << 20), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), image}), 0);
    const QString root = work.mkdir(QStringLiteral("volume"));
    const ScopedMount volume = ScopedMount::loop(image, root);
    if (!volume.mounted())
        GTEST_SKIP() << "cannot mount a loop device here";
    const QString subvolume = root + QStringLiteral("/projects");
    ASSERT_EQ(QProcess::execute(QStringLiteral("btrfs"),
                                {QStringLiteral("subvolume"), QStringLiteral("create"), subvolume}),
              0);
    work.write(QStringLiteral("volume/top.txt"), "top");
    work.write(QStringLiteral("volume/projects/inside.txt"), "inside");
    struct stat top, inner;
    ASSERT_EQ(stat(root.toUtf8().constData(), &top), 0);
    ASSERT_EQ(stat(subvolume.toUtf8().constData(), &inner), 0);
    ASSERT_NE(top.st_dev, inner.st_dev) << "the subvolume shows no device number of its own here";

    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult result = addVolume(db, root, progress, reporter);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name FROM ImageCo ORDER BY Name"),
              (QStringList{QStringLiteral("inside.txt"), QStringLiteral("top.txt")}));
}
