// Verifying a volume against what was recorded of it: what each kind of change is found as, where the
// volume is mounted, and that only a finished verification is stored.
#include "core/Error.h"
#include "scan/Checksum.h"
#include "scan/VolumeVerifier.h"
#include "store/Catalogue.h"
#include "store/VolumeFiles.h"
#include "support/FileTimes.h"
#include "support/ForgedCrc32.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <chrono>
#include <functional>
#include <thread>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::ForgeCrc32;
using cdk::test::RecordingReporter;
using cdk::test::RewriteKeepingTime;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

// Keeps every VerifiedFile in the order found() is called, so tests can check which findings came
// and, in the small-files test, their order.
class Collected final : public VerifyListener
{
public:
    void found(const VerifiedFile &file) override { files.push_back(file); }
    std::vector<VerifiedFile> files;
};

// Gathers everything one VerifyVolume call writes to: the result, the progress it advances, the
// reporter of skipped folders and the collected findings. A stop callback or another thread can
// then reach progress while the call runs.
struct Verified
{
    VerifyVolumeResult result;
    JobProgress progress;
    RecordingReporter reporter;
    Collected found;

    // "finding path-below-root", sorted, for comparing with a table.
    QStringList findings(const QString &root) const
    {
        QStringList lines;
        // mid(root.size() + 1) drops the root and its separator: with root "/t/d",
        // "/t/d/old/a.txt" becomes "old/a.txt". Every reported path must lie below the root given
        // here.
        for (const VerifiedFile &file : found.files)
            lines << FindingName(file.finding) + QLatin1Char(' ') + file.path.mid(root.size() + 1);
        lines.sort();
        return lines;
    }
};

// Exceptions from VerifyVolume pass straight through, which the mount test relies on. An empty
// root verifies at the recorded root, and an empty order keeps the walk's own order.
void verify(Verified &verified, const TempDir &db, std::int64_t volume, const QString &root = {},
            const EntryOrder &order = {})
{
    verified.result =
        VerifyVolume(VerifyVolumeRequest{db.path(), volume, root, order}, verified.progress, verified.reporter,
                     verified.found);
}

// Another time than the recorded one, whatever the clock's granularity.
void moveTime(const QString &path)
{
    timespec when = test::ModifiedTime(path);
    // Only the seconds move and tv_nsec stays, so the new time is exactly an hour before the one
    // written.
    when.tv_sec -= 3600;
    test::SetModifiedTime(path, when);
}

std::int32_t crcOf(const QByteArray &bytes)
{
    // Only the CRC32 is read back here; the small-files test builds a Checksummer(true) when it
    // also needs md5().
    Checksummer sums(false);
    sums.update(bytes.constData(), std::size_t(bytes.size()));
    return sums.crc32();
}

// Every row of the catalogue but the volume's verification, to show that verifying changes nothing else.
QStringList everythingButVerification(const TempDir &db)
{
    Catalogue catalogue(db.path());
    auto &c = catalogue.connection();
    // Media's columns are named one by one so that VerifiedAt, which a verification writes, stays
    // out of the comparison.
    return Rows(c, "SELECT * FROM ImageCo ORDER BY Num") + Rows(c, "SELECT * FROM Paths ORDER BY PathNum") +
           Rows(c, "SELECT MediaNum, MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Complete, WalkedAt"
                   " FROM Media") +
           Rows(c, "SELECT * FROM Descrs");
}

std::optional<Verification> lastVerification(const TempDir &db, std::int64_t volume)
{
    // A Catalogue of its own reads what has been committed to the database file, apart from the
    // verifier's connection.
    Catalogue catalogue(db.path());
    return LastVerification(catalogue, volume);
}

// 65536 + 3 = 65539 bytes, so truncating to 1000 bytes changes the size by a wide margin.
const QByteArray kBlock = QByteArray(64 * 1024, 'b') + "end";

QByteArray decayedBlock()
{
    QByteArray bytes = kBlock;
    // One byte at offset 40000 changes while the size stays 65539, so only the checksums can show
    // the difference.
    bytes[40000] = 'X';
    return bytes;
}

bool hasMd5(const std::array<std::int32_t, 4> &md5)
{
    return md5 != std::array<std::int32_t, 4>{};
}

} // namespace

TEST(VolumeVerifier, FindsEachKindOfChangeStoresOnlyItsSummaryAndCountsTheRecordedFiles)
{
    TempDir db, disk;
    // Each case is written, recorded, then changed, and is expected to be found as its finding. A
    // null finding means it must not be reported at all.
    const struct
    {
        const char *name;
        QByteArray content;
        const char *finding; // nullptr: found as recorded
        std::function<void(const TempDir &, const QString &)> change;
    } cases[] = {
        {"same.txt", "left alone", nullptr, {}},
        {"touched.txt", "written again with the same bytes", nullptr,
         [](const TempDir &d, const QString &n) {
             // Same bytes with a moved time: a new time alone must not make a finding, and the
             // file counts as unchanged.
             d.write(n, "written again with the same bytes");
             moveTime(d.file(n));
         }},
        {"decayed.bin", kBlock, "decayed",
         [](const TempDir &d, const QString &n) { RewriteKeepingTime(d, n, decayedBlock()); }},
        // The CRC32 stays the same: only the recorded MD5 tells.
        {"forged.bin", "original content", "decayed",
         [](const TempDir &d, const QString &n) {
             RewriteKeepingTime(d, n, ForgeCrc32("ORIGINAL CON", crcOf("original content")));
         }},
        {"truncated.bin", kBlock, "changed",
         [](const TempDir &d, const QString &n) { ASSERT_TRUE(QFile::resize(d.file(n), 1000)); }},
        {"edited.txt", "first words", "changed",
         [](const TempDir &d, const QString &n) {
             // "first words" and "other words" are both 11 bytes, so with the recorded time known,
             // the moved time plus other content gives "changed". The next test shows the same
             // edit without a recorded time.
             d.write(n, "other words");
             moveTime(d.file(n));
         }},
        {"gone.txt", "removed", "missing", [](const TempDir &d, const QString &n) { QFile::remove(d.file(n)); }},
        {"old/a.txt", "in a folder that went", "missing",
         [](const TempDir &d, const QString &) { QDir(d.file(QStringLiteral("old"))).removeRecursively(); }},
        {"old/deeper/b.txt", "and below it", "missing", {}},
        // Every read of a process's own memory at address 0 fails, even for root, whose reads no
        // permission stops; the file was empty when recorded, as the link's target is listed.
        {"unreadable.bin", "", "unreadable",
         [](const TempDir &d, const QString &n) {
             QFile::remove(d.file(n));
             ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), d.file(n)));
         }},
        {"sub/kept.txt", "in a kept folder", nullptr, {}},
        {"new.txt", {}, "new", [](const TempDir &d, const QString &n) { d.write(n, "appeared"); }},
        {"fresh/x.txt", {}, "new", [](const TempDir &d, const QString &n) { d.write(n, "a whole new folder"); }},
    };
    std::int64_t recorded = 0, recordedBytes = 0;
    for (const auto &c : cases) {
        // isNull rather than isEmpty: unreadable.bin's "" is empty but still recorded, while the
        // {} of new.txt and fresh/x.txt is null, so those two are never written before recording.
        // That gives 11 recorded files.
        if (!c.content.isNull()) {
            disk.write(QLatin1String(c.name), c.content);
            ++recorded;
            recordedBytes += c.content.size();
        }
    }
    // The true asks for MD5s to be recorded, as named in the small-files test; forged.bin can only
    // be found as decayed through them.
    const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Disk"), true);
    // A volume number of 0 means the fixture was not added.
    ASSERT_NE(volume, 0);
    // Taken after recording and before any change, so the comparison covers both the changes and
    // the verification.
    const QStringList before = everythingButVerification(db);
    QStringList expected;
    for (const auto &c : cases) {
        // Changes run in table order: old/a.txt's change removes the whole old folder, which is
        // also why old/deeper/b.txt needs no change of its own.
        if (c.change)
            c.change(disk, QLatin1String(c.name));
        if (c.finding)
            expected << QLatin1String(c.finding) + QLatin1Char(' ') + QLatin1String(c.name);
    }
    expected.sort();

    // Whole seconds around the call: the stored time must fall within [start, end], so it is
    // stamped during this verification.
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    Verified verified;
    verify(verified, db, volume);
    const qint64 end = QDateTime::currentSecsSinceEpoch();

    ASSERT_TRUE(verified.result.failure.isEmpty()) << verified.result.failure.toStdString();
    EXPECT_FALSE(verified.result.stopped);
    EXPECT_EQ(verified.findings(disk.path()), expected);
    const VerifyCounts &counts = verified.result.counts;
    // The tally follows the table: unchanged are same.txt, touched.txt and sub/kept.txt, and
    // missing are gone.txt plus both files under old.
    EXPECT_EQ(counts.summary(), QStringLiteral("3 unchanged, 2 decayed, 2 changed, 3 missing, 1 unreadable, 2 new"));
    for (const VerifiedFile &file : verified.found.files) {
        if (file.path.endsWith(QLatin1String("truncated.bin"))) {
            EXPECT_EQ(file.size, 1000);
            EXPECT_EQ(file.storedSize, kBlock.size());
            // A new size says enough: the file is not read, so nothing was found to compare.
            EXPECT_EQ(file.storedCrc32, crcOf(kBlock));
            EXPECT_FALSE(file.foundCrc32.has_value());
        }
        // The checksums compared are those recorded and those of the bytes read now.
        if (file.path.endsWith(QLatin1String("decayed.bin"))) {
            EXPECT_EQ(file.storedCrc32, crcOf(kBlock));
            EXPECT_EQ(file.foundCrc32, crcOf(decayedBlock()));
            EXPECT_TRUE(hasMd5(file.storedMd5) && hasMd5(file.foundMd5));
            EXPECT_NE(file.storedMd5, file.foundMd5);
        }
        if (file.path.endsWith(QLatin1String("forged.bin"))) {
            EXPECT_EQ(file.storedCrc32, file.foundCrc32);
            EXPECT_TRUE(file.foundCrc32.has_value());
            EXPECT_NE(file.storedMd5, file.foundMd5);
        }
        if (file.path.endsWith(QLatin1String("gone.txt"))) {
            EXPECT_EQ(file.storedCrc32, crcOf("removed"));
            EXPECT_FALSE(file.foundCrc32.has_value());
        }
        if (file.finding == Finding::New) {
            EXPECT_FALSE(file.storedCrc32.has_value());
            EXPECT_FALSE(hasMd5(file.storedMd5));
        }
        if (file.path.endsWith(QLatin1String("unreadable.bin"))) {
            EXPECT_TRUE(file.reason.contains(QLatin1String("unreadable.bin"))) << file.reason.toStdString();
        }
        // New files have no catalogue row, so only they carry number 0 and no recorded time.
        EXPECT_EQ(file.number == 0, file.finding == Finding::New) << file.path.toStdString();
        EXPECT_EQ(file.storedTimeKnown, file.finding != Finding::New) << file.path.toStdString();
    }

    // Progress ends on the volume's recorded files and bytes, read or not.
    EXPECT_EQ(verified.progress.filesTotal(), recorded);
    // recordedBytes sums the written contents, including gone.txt and the truncated file's full
    // 65539 bytes, so totals come from the catalogue, not from what was read.
    EXPECT_EQ(verified.progress.bytesTotal(), recordedBytes);
    EXPECT_EQ(verified.progress.files(), recorded);
    EXPECT_EQ(verified.progress.bytes(), recordedBytes);

    // Verification may write only its own summary; every other row must be as before.
    EXPECT_EQ(everythingButVerification(db), before);
    const std::optional<Verification> stored = lastVerification(db, volume);
    ASSERT_TRUE(stored.has_value());
    EXPECT_GE(stored->at, start);
    EXPECT_LE(stored->at, end);
    // The time in the result is the same value that was stored, not a second reading of the clock.
    EXPECT_EQ(verified.result.verifiedAt, stored->at);
    EXPECT_EQ(stored->result, counts.summary());
}

// All three files start as "12345 words" (11 bytes) and lose their recorded times. Same size and
// other content gives decayed, a new size gives changed, and same bytes gives the single
// unchanged.
TEST(VolumeVerifier, AFileRecordedWithoutItsTimeIsDecayedWhenOnlyItsContentDiffers)
{
    TempDir db, disk;
    const struct
    {
        const char *name;
        std::function<void(const TempDir &, const QString &)> change;
        const char *finding;
    } cases[] = {
        // Nothing tells this edit from decay: it is taken for what it is worse to miss.
        {"same-size.txt", [](const TempDir &d, const QString &n) { d.write(n, "12345 other"); }, "decayed"},
        {"longer.txt", [](const TempDir &d, const QString &n) { d.write(n, "12345 and much more"); }, "changed"},
        {"touched.txt",
         [](const TempDir &d, const QString &n) {
             d.write(n, "12345 words");
             moveTime(d.file(n));
         },
         nullptr},
    };
    for (const auto &c : cases)
        disk.write(QLatin1String(c.name), "12345 words");
    const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("Old"));
    {
        // As a volume added by a program that did not record times.
        Catalogue catalogue(db.path());
        // Inside its own block, so this Catalogue is closed before VerifyVolume opens the
        // database.
        catalogue.connection().exec("UPDATE ImageCo SET ModTime = NULL");
    }
    QStringList expected;
    for (const auto &c : cases) {
        c.change(disk, QLatin1String(c.name));
        if (c.finding)
            expected << QLatin1String(c.finding) + QLatin1Char(' ') + QLatin1String(c.name);
    }
    expected.sort();

    Verified verified;
    verify(verified, db, volume);
    EXPECT_EQ(verified.findings(disk.path()), expected);
    EXPECT_EQ(verified.result.counts.unchanged, 1);
    // With ModTime NULL for every row, no finding may claim a known recorded time.
    for (const VerifiedFile &file : verified.found.files)
        EXPECT_FALSE(file.storedTimeKnown);
}

TEST(VolumeVerifier, AFileThatCouldNotBeReadWhenAddedIsUncheckedOrWhatItIsNow)
{
    TempDir db, disk;
    disk.write(QStringLiteral("was-locked.txt"), "readable now");
    disk.write(QStringLiteral("still-locked.txt"), "");
    const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("D"));
    {
        Catalogue catalogue(db.path());
        // Both rows are marked unread with a zero CRC32, as if neither could be read when the
        // volume was added.
        catalogue.connection().exec("UPDATE ImageCo SET Unread = 1, CRC32 = 0");
    }
    QFile::remove(disk.file(QStringLiteral("still-locked.txt")));
    // was-locked.txt reads fine now and gives "unchecked", since there is nothing recorded to
    // compare. still-locked.txt fails its read and gives "unreadable".
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), disk.file(QStringLiteral("still-locked.txt"))));

    Verified verified;
    verify(verified, db, volume);
    EXPECT_EQ(verified.findings(disk.path()),
              (QStringList{QStringLiteral("unchecked was-locked.txt"), QStringLiteral("unreadable still-locked.txt")}));
}

TEST(VolumeVerifier, AStopStoresNothingAndReportsNoFileItDidNotReach)
{
    const struct
    {
        // "" is the volume root, so the first case asks for the stop while the root itself is
        // listed.
        const char *at; // the folder whose listing asks for the stop
        const char *what;
    } cases[] = {
        {"", "before the first file: the stop comes inside its read"},
        {"Sub", "in an empty folder: the walk ends with nothing left to read"},
    };
    // A fresh database and disk per case, so the first case's stop cannot affect the second.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir db, disk;
        disk.write(QStringLiteral("a.bin"), kBlock);
        disk.mkdir(QStringLiteral("Sub"));
        disk.write(QStringLiteral("z.txt"), "z");
        disk.write(QStringLiteral("Later/c.txt"), "c");
        const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("D"));
        {
            Catalogue catalogue(db.path());
            // An earlier summary that a stopped run must leave untouched.
            ASSERT_TRUE(RecordVerification(catalogue, volume, Verification{1000, QStringLiteral("earlier")}));
        }
        Verified verified;
        // The root is listed as a.bin, Sub, z.txt, Later, so stopping at Sub comes after a.bin and
        // before z.txt and Later/c.txt.
        FixedOrder order{disk.path(),
                         {{QString(), {QStringLiteral("a.bin"), QStringLiteral("Sub"), QStringLiteral("z.txt"),
                                       QStringLiteral("Later")}}},
                         [&](const QString &relative) {
                             if (relative == QLatin1String(c.at))
                                 verified.progress.requestStop();
                         }};
        verify(verified, db, volume, {}, order.order());
        EXPECT_TRUE(verified.result.stopped);
        EXPECT_TRUE(verified.result.failure.isEmpty()) << verified.result.failure.toStdString();
        EXPECT_EQ(verified.result.verifiedAt, 0);
        // Files the walk never reached, such as z.txt and Later/c.txt, must not be reported as
        // missing.
        EXPECT_TRUE(verified.found.files.empty()) << verified.findings(disk.path()).join(u", ").toStdString();
        const std::optional<Verification> stored = lastVerification(db, volume);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->at, 1000);
        EXPECT_EQ(stored->result, QStringLiteral("earlier"));
    }
}

TEST(VolumeVerifier, AVolumeIsVerifiedWhereItIsMountedNowAndOnlyOnItsOwnDisk)
{
    TempDir db, disks;
    const QString root = disks.mkdir(QStringLiteral("HOLIDAY"));
    disks.write(QStringLiteral("HOLIDAY/readme.txt"), "read me");
    disks.write(QStringLiteral("HOLIDAY/Photos/beach.jpg"), "sand");
    const std::int64_t volume = test::AddFixtureVolume(db.path(), root, QStringLiteral("HOLIDAY"));
    const QString elsewhere = disks.file(QStringLiteral("mnt"));
    // After the rename the recorded root no longer exists, and the same files live at mnt.
    ASSERT_TRUE(QDir().rename(root, elsewhere));

    {
        SCOPED_TRACE("at its recorded root, which is gone");
        Verified verified;
        // Without a root given, the recorded root is used, and its absence throws IoError.
        EXPECT_THROW(verify(verified, db, volume), IoError);
    }
    {
        SCOPED_TRACE("where it is mounted now");
        Verified verified;
        verify(verified, db, volume, elsewhere);
        EXPECT_TRUE(verified.found.files.empty()) << verified.findings(elsewhere).join(u", ").toStdString();
        EXPECT_EQ(verified.result.counts.unchanged, 2);
        // The result reports the root that was actually verified.
        EXPECT_EQ(verified.result.root, elsewhere);
    }
    {
        SCOPED_TRACE("a volume read from a disk with a serial, where no such disk is");
        {
            Catalogue catalogue(db.path());
            // VerifiedAt is cleared so that the check at the end shows this failed run stored
            // nothing, rather than finding the summary from the run just above.
            catalogue.connection().exec("UPDATE Media SET MediaSerial = -559038737, VerifiedAt = NULL");
        }
        Verified verified;
        try {
            verify(verified, db, volume, elsewhere);
            FAIL() << "verified a folder that is not the disk";
        } catch (const Error &e) {
            // The failure must say which disk it looked for, as the text checked here.
            EXPECT_TRUE(e.message().contains(QLatin1String("DEADBEEF"))) << e.message().toStdString();
        }
        EXPECT_TRUE(verified.found.files.empty());
        EXPECT_FALSE(lastVerification(db, volume).has_value());
    }
    {
        SCOPED_TRACE("no such volume");
        Verified verified;
        // A volume number past the only one added names no volume.
        EXPECT_THROW(verify(verified, db, volume + 1, elsewhere), Error);
    }
}

TEST(VolumeVerifier, TheFilesOfAFolderThatCannotBeListedAreUnreadableNotMissing)
{
    TempDir db, disk;
    disk.write(QStringLiteral("a.txt"), "a");
    disk.write(QStringLiteral("Locked/b.txt"), "b");
    disk.write(QStringLiteral("Locked/Deeper/c.txt"), "c");
    const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("D"));
    // Root lists any folder whatever its permissions: the folder goes between its parent's listing and
    // its own, which fails then as a folder without rights does.
    FixedOrder order{disk.path(), {}, [&disk](const QString &relative) {
                         if (relative.isEmpty())
                             QDir(disk.file(QStringLiteral("Locked"))).removeRecursively();
                     }};
    Verified verified;
    verify(verified, db, volume, {}, order.order());
    EXPECT_EQ(verified.findings(disk.path()),
              (QStringList{QStringLiteral("unreadable Locked/Deeper/c.txt"), QStringLiteral("unreadable Locked/b.txt")}));
    // Only Locked is reported as skipped, not Locked/Deeper, yet files at both depths are reported
    // as unreadable.
    EXPECT_EQ(verified.reporter.skippedFolders, QStringList{disk.file(QStringLiteral("Locked"))});
    for (const VerifiedFile &file : verified.found.files)
        EXPECT_FALSE(file.reason.isEmpty());
}

TEST(VolumeVerifier, AStopWhileTheSummaryWaitsForAnotherWriterStoresNothing)
{
    TempDir db, disk;
    disk.write(QStringLiteral("a.txt"), "a");
    const std::int64_t volume = test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("D"));
    Verified verified;
    {
        Catalogue holder(db.path());
        // This open transaction keeps the verifier from writing its summary until the scope
        // closes.
        db::Transaction held(holder.connection());
        std::thread stopper([&verified] {
            // The job shows that it waits before it is asked to stop; bounded, should it never wait.
            for (int tries = 0; tries < 3000 && !verified.progress.waitingForWriter(); ++tries)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            verified.progress.requestStop();
        });
        // verify must return before the scope ends and releases the transaction, which it can only
        // do through the stop.
        verify(verified, db, volume);
        stopper.join();
    }
    EXPECT_TRUE(verified.result.stopped);
    EXPECT_TRUE(verified.result.failure.isEmpty()) << verified.result.failure.toStdString();
    EXPECT_EQ(verified.result.verifiedAt, 0);
    EXPECT_FALSE(lastVerification(db, volume).has_value());
}

// Small files are read in batches, half on a second thread, and hashed together through the MD5
// lanes: what is found must still be told file by file in walk order, each with its own checksums.
TEST(VolumeVerifier, ManySmallFilesAreToldInWalkOrderWithTheirOwnChecksums)
{
    TempDir db, disk;
    QStringList names;
    QList<QByteArray> contents;
    for (int i = 0; i < 700; ++i) {
        names << QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
        // Sizes run from 100 to 8099 bytes; for example, i = 3 gives 100 + 111 = 211 bytes of 'd'.
        contents << QByteArray(100 + (i * 37) % 8000, char('a' + i % 26));
        disk.write(names.last(), contents.last());
    }
    const std::int64_t volume =
        test::AddFixtureVolume(db.path(), disk.path(), QStringLiteral("D"), /*withMd5=*/true);
    // Spread over the batches and both halves of each; one changes its size, one goes, one comes.
    const int decayed[] = {3, 260, 261, 511, 512, 699};
    for (const int i : decayed) {
        QByteArray bytes = contents[i];
        // The content is all one letter, so '#' in the middle always changes a byte while keeping
        // the size.
        bytes[bytes.size() / 2] = '#';
        RewriteKeepingTime(disk, names[i], bytes);
    }
    // Four more bytes make f400 changed by size alone.
    disk.write(names[400], contents[400] + "more");
    ASSERT_TRUE(QFile::remove(disk.file(names[450])));
    disk.write(QStringLiteral("f450x.bin"), "new");
    QStringList walkOrder = names;
    // f450.bin stays in the order though removed, and f450x.bin goes right after it at index 451.
    walkOrder.insert(451, QStringLiteral("f450x.bin"));

    Verified verified;
    FixedOrder order{disk.path(), {{QString(), walkOrder}}, {}};
    verify(verified, db, volume, {}, order.order());
    ASSERT_TRUE(verified.result.failure.isEmpty()) << verified.result.failure.toStdString();
    QStringList told;
    for (const VerifiedFile &file : verified.found.files)
        told << FindingName(file.finding) + QLatin1Char(' ') + file.path.mid(disk.path().size() + 1);
    const QStringList expected{
        QStringLiteral("decayed f003.bin"), QStringLiteral("decayed f260.bin"), QStringLiteral("decayed f261.bin"),
        QStringLiteral("changed f400.bin"), QStringLiteral("new f450x.bin"),    QStringLiteral("decayed f511.bin"),
        QStringLiteral("decayed f512.bin"), QStringLiteral("decayed f699.bin"), QStringLiteral("missing f450.bin")};
    // Findings from the walk come in walk order, with the new file between f400 and f511; the
    // missing f450.bin comes after all of them.
    EXPECT_EQ(told, expected);
    for (const VerifiedFile &file : verified.found.files) {
        if (file.finding != Finding::Decayed)
            continue;
        SCOPED_TRACE(file.path.toStdString());
        QFile read(file.path);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QByteArray now = read.readAll();
        Checksummer sums(true);
        sums.update(now.constData(), std::size_t(now.size()));
        EXPECT_EQ(file.foundCrc32, sums.crc32());
        // Md5ToStored turns the digest into the four-number form that storedMd5 and foundMd5 hold.
        EXPECT_EQ(file.foundMd5, Md5ToStored(sums.md5()));
        EXPECT_NE(file.foundMd5, file.storedMd5);
    }
    // Eight files were touched: six decayed, one changed and one missing; the new file is not
    // among the 700.
    EXPECT_EQ(verified.result.counts.unchanged, 700 - 8);
}
