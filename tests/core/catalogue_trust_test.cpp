// A catalogue file is taken for what it is: one received from someone else runs no code of its own,
// a damaged one is named so, and two writers wait for each other instead of failing.
#include "core/Error.h"
#include "core/Job.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "support/DamagedPage.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <thread>

using cdk::Catalogue;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

// A catalogue of two volumes: "first" with two files in its root and one in "sub", "second" with one.
void AddTwoVolumes(Catalogue &catalogue)
{
    // Rows go in by plain SQL with fixed numbers so the cases below can name them (MediaNum 1 and
    // 2, PathNum 1 to 3, MediaPath as the root folder). The stored counts agree with the rows:
    // "first" holds alpha, beta and uniquename-zzz, so FilesCount 3 and TotalSize 1+2+3 = 6 over
    // folders 1 and 2; "second" holds only gamma.txt of size 4 in folder 3.
    catalogue.connection().exec(R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount, FoldersCount, TotalSize) VALUES
    (1, 1, 'first', 3, 2, 6), (2, 3, 'second', 1, 1, 4);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/disk', 1, 2), (2, '/disk/sub', 1, 1), (3, '/other', 2, 1);
INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES
    ('alpha.txt', 1, 1, 1), ('beta.txt', 1, 2, 2), ('uniquename-zzz.dat', 2, 3, 3), ('gamma.txt', 3, 4, 4);
)sql");
}

} // namespace

TEST(CatalogueTrust, SchemaObjectsTheProgramDoesNotMakeAreRefusedAndTheFileIsLeftAsItIs)
{
    // Each case builds an ordinary catalogue, plants one extra schema object through the raw
    // connection and closes it. Reopening in either mode must throw a DbError whose message names
    // both the file path and the planted object. The file's bytes must stay identical, so the
    // refusal comes before anything is written. The last two cases keep one of the program's own
    // index names but change its definition, so the open compares definitions, not only names.
    const struct
    {
        const char *what;
        const char *sql;
        const char *named;
    } cases[] = {
        {"a trigger that deletes earlier volumes' files on every insert",
         "CREATE TRIGGER wipe AFTER INSERT ON ImageCo BEGIN DELETE FROM ImageCo WHERE Path < NEW.Path; END;",
         "trigger \"wipe\""},
        {"a trigger that keeps volumes from being deleted",
         "CREATE TRIGGER keep BEFORE DELETE ON Media BEGIN SELECT RAISE(IGNORE); END;", "trigger \"keep\""},
        {"a view", "CREATE VIEW everything AS SELECT * FROM ImageCo;", "view \"everything\""},
        {"an index of someone else's on a catalogue table", "CREATE INDEX theirs ON ImageCo (FileSize);",
         "index \"theirs\""},
        {"one of the program's index names made unique",
         "DROP INDEX indFileNum; CREATE UNIQUE INDEX indFileNum ON Descrs (FileNum);", "index \"indFileNum\""},
        {"one of the program's index names with another definition",
         "DROP INDEX indMedia; CREATE INDEX indMedia ON Paths (Media, FilesCount);", "index \"indMedia\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        {
            Catalogue catalogue(dir.path());
            AddTwoVolumes(catalogue);
            // The statement runs on a connection the program itself opened, so it is accepted
            // here; the object is only refused when the file is opened again.
            catalogue.connection().exec(c.sql);
        }
        const QString file = cdk::CatalogueFilePath(dir.path());
        // The bytes are read after the block above has closed the catalogue, so the later
        // comparison catches any write a refused open makes, header included.
        const QByteArray before = cdk::test::ReadFile(file);
        // CreateIfMissing must refuse too: an existing file is never treated as one to create
        // anew.
        for (const auto mode : {Catalogue::OpenMode::CreateIfMissing, Catalogue::OpenMode::ExistingOnly}) {
            try {
                Catalogue catalogue(dir.path(), mode);
                // Reached only when the constructor returns, which is a failure of the case.
                ADD_FAILURE() << "opened";
            } catch (const cdk::DbError &e) {
                EXPECT_TRUE(e.message().contains(file)) << e.what();
                EXPECT_TRUE(e.message().contains(QLatin1String(c.named))) << e.what();
            }
        }
        // Byte for byte equal: neither refused open repaired, dropped or rewrote anything.
        EXPECT_EQ(cdk::test::ReadFile(file), before);
    }

    // The program's own catalogue opens as always.
    TempDir own;
    {
        Catalogue catalogue(own.path());
        AddTwoVolumes(catalogue);
    }
    // The temporary is built and destroyed inside the expression; only whether its constructor
    // throws is tested.
    EXPECT_NO_THROW(Catalogue(own.path(), Catalogue::OpenMode::ExistingOnly));
}

TEST(CatalogueTrust, EveryConnectionTrustsNoFunctionNamedInTheSchema)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    // trusted_schema is SQLite's switch for whether functions named in views and triggers may run;
    // 0 means they may not.
    EXPECT_EQ(Rows(catalogue.connection(), "PRAGMA trusted_schema"), QStringList{QStringLiteral("0")});
    // other.db is no catalogue, yet its plain connection also reports 0, so the setting is made
    // when any connection opens, not by Catalogue alone.
    auto plain = cdk::db::Connection::open(dir.file(QStringLiteral("other.db")));
    EXPECT_EQ(Rows(plain, "PRAGMA trusted_schema"), QStringList{QStringLiteral("0")});
}

// Each case damages a fresh, complete catalogue by emptying it or overwriting one header byte,
// writes it back, and expects both open modes to throw "the file is damaged". The bytes must stay
// as written and no non-empty write-ahead log may appear.
TEST(CatalogueTrust, EmptyOrDamagedFilesAreNamedDamagedAndLeftAsTheyAre)
{
    const struct
    {
        const char *what;
        int offset; // -1: the file is emptied
        // The byte written at offset; it is not used when offset is -1.
        char value;
    } cases[] = {
        {"an empty file", -1, 0},
        {"a write version no SQLite knows (which opened it read-only)", 18, char(0x7f)},
        {"a page size that is no power of two", 16, char(0x41)},
        {"a payload fraction changed", 21, char(0x41)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString file = cdk::CatalogueFilePath(dir.path());
        {
            Catalogue catalogue(dir.path());
            AddTwoVolumes(catalogue);
        }
        // Read only after the catalogue above has closed, so every row is in the main file.
        QByteArray bytes = cdk::test::ReadFile(file);
        if (c.offset < 0)
            bytes.clear();
        else
            bytes[c.offset] = c.value;
        {
            QFile out(file);
            // Truncate matters for the emptied case: without it the old content would stay and the
            // file would not be empty.
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(out.write(bytes), bytes.size());
        }
        // Only add and import create a catalogue, and never where a file is: an empty file is no new one.
        for (const auto mode : {Catalogue::OpenMode::CreateIfMissing, Catalogue::OpenMode::ExistingOnly}) {
            try {
                Catalogue catalogue(dir.path(), mode);
                ADD_FAILURE() << "opened";
            } catch (const cdk::DbError &e) {
                EXPECT_TRUE(e.message().contains(QLatin1String("the file is damaged"))) << e.what();
                // For the write-version case the error names damage, not the read-only opening
                // that the case's description says SQLite itself falls back to.
                EXPECT_FALSE(e.message().contains(QLatin1String("read-only"))) << e.what();
            }
        }
        // Compared with the bytes as damaged, not the original ones: opening must neither repair
        // nor rewrite.
        EXPECT_EQ(cdk::test::ReadFile(file), bytes);
        // QFileInfo gives size 0 for a file that does not exist, so this holds whether no -wal
        // file was made or an empty one was.
        EXPECT_FALSE(QFileInfo(file + QStringLiteral("-wal")).size() > 0);
    }
}

// A whole catalogue must check clean with the counts AddTwoVolumes made. Then one entry of indName
// is damaged on disk and the catalogue reopened. The check must find file damage in indName alone,
// with no count problems. RebuildIndexes, given exactly the reported list, must finish Done, and a
// second check must then find the catalogue whole.
TEST(CatalogueTrust, CheckFindsADamagedIndexAndTheRebuildMendsIt)
{
    TempDir dir;
    const QString file = cdk::CatalogueFilePath(dir.path());
    {
        Catalogue catalogue(dir.path());
        AddTwoVolumes(catalogue);
        cdk::JobProgress progress;
        cdk::test::RecordingReporter reporter;
        const cdk::CatalogueCheck whole = cdk::CheckCatalogue(catalogue, progress, reporter);
        EXPECT_TRUE(whole.whole()) << whole.fileDamage.join(u'\n').toStdString();
        EXPECT_EQ(whole.volumes, 2);
        EXPECT_EQ(whole.folders, 3);
        EXPECT_EQ(whole.files, 4);
    }
    // Runs after the block above has closed its catalogue; the entry for the name "uniquename-zzz"
    // is changed in the file itself.
    cdk::test::DamageIndexEntry(file, "indName", "uniquename-zzz");

    Catalogue catalogue(dir.path());
    cdk::JobProgress progress;
    cdk::test::RecordingReporter reporter;
    const cdk::CatalogueCheck damaged = cdk::CheckCatalogue(catalogue, progress, reporter);
    EXPECT_FALSE(damaged.whole());
    EXPECT_FALSE(damaged.fileDamage.isEmpty());
    EXPECT_EQ(damaged.damagedIndexes, QStringList{QStringLiteral("indName")});
    EXPECT_TRUE(damaged.countProblems.isEmpty()) << damaged.countProblems.join(u'\n').toStdString();
    EXPECT_TRUE(damaged.indexesAlone());
    // The file count still moves during a check that finds damage.
    EXPECT_EQ(progress.files(), 4) << "the files counted are shown";

    cdk::JobProgress again;
    // Only the indexes the check reported are handed to the rebuild; a fresh progress keeps its
    // counts apart from the first check's.
    ASSERT_EQ(cdk::RebuildIndexes(catalogue, damaged.damagedIndexes, again, reporter).outcome(), cdk::JobOutcome::Done);
    const cdk::CatalogueCheck mended = cdk::CheckCatalogue(catalogue, again, reporter);
    EXPECT_TRUE(mended.whole()) << mended.fileDamage.join(u'\n').toStdString();
    // Found through the rebuilt index again, by the beginning of its name.
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT Name FROM ImageCo INDEXED BY indName"
                                           " WHERE (Num >> 18) = 0 AND Name >= 'uniquename' COLLATE NOCASE"
                                           " AND Name < 'uniquenamf' COLLATE NOCASE"),
              QStringList{QStringLiteral("uniquename-zzz.dat")});
}

// Each case changes one stored count or row in a fresh catalogue by raw SQL. The check must find
// no file damage, must not report the catalogue whole, and must list the exact problem text. In
// each count message the first number is the value held in the volume or folder row, the second
// the total from the rows beneath it. For example, setting gamma.txt's size to 10 gives "4 bytes
// counted, 10 stored" against volume 2's TotalSize of 4.
TEST(CatalogueTrust, CheckComparesEveryStoredCountWithTheRows)
{
    const struct
    {
        const char *what;
        const char *sql;
        const char *found;
    } cases[] = {
        {"a volume's count", "UPDATE Media SET FilesCount = 5 WHERE MediaNum = 1", "Volume 1 \"first\": 5 files counted, 3 stored"},
        {"a volume's folder count", "UPDATE Media SET FoldersCount = 1 WHERE MediaNum = 1",
         "Volume 1 \"first\": 1 folders counted, 2 stored"},
        {"a volume's size", "UPDATE Media SET TotalSize = 0 WHERE MediaNum = 2", "Volume 2 \"second\": 0 bytes counted, 4 stored"},
        {"a file's size that its volume's does not hold", "UPDATE ImageCo SET FileSize = 10 WHERE Name = 'gamma.txt'",
         "Volume 2 \"second\": 4 bytes counted, 10 stored"},
        {"a folder that its volume's count does not hold", "INSERT INTO Paths (PathString, Media, FilesCount) VALUES ('/other/x', 2, 0)",
         "Volume 2 \"second\": 1 folders counted, 2 stored"},
        {"a folder's count", "UPDATE Paths SET FilesCount = 0 WHERE PathNum = 2",
         "Volume 1 \"first\", folder /disk/sub: 0 files counted, 1 stored"},
        {"a file whose folder is gone", "DELETE FROM Paths WHERE PathNum = 3; UPDATE Media SET MediaPath = 1 WHERE MediaNum = 2",
         "1 files whose folder is gone"},
        {"a folder whose volume is gone", "DELETE FROM Media WHERE MediaNum = 2", "1 folders whose volume is gone"},
        {"a root folder of another volume", "UPDATE Media SET MediaPath = 1 WHERE MediaNum = 2",
         "Volume 2 \"second\": its root folder (1) is not one of its folders"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Catalogue catalogue(dir.path());
        AddTwoVolumes(catalogue);
        catalogue.connection().exec(c.sql);
        cdk::JobProgress progress;
        cdk::test::RecordingReporter reporter;
        const cdk::CatalogueCheck check = cdk::CheckCatalogue(catalogue, progress, reporter);
        EXPECT_TRUE(check.fileDamage.isEmpty());
        EXPECT_FALSE(check.whole());
        // contains looks for one whole entry of the list, so the text must match a problem line
        // exactly, not just a part of one.
        EXPECT_TRUE(check.countProblems.contains(QString::fromUtf8(c.found)))
            << check.countProblems.join(u'\n').toStdString();
    }
}

TEST(CatalogueTrust, AWriterWaitsForAnotherWhileItMakesProgressAndGivesUpOnStopOrStall)
{
    TempDir dir;
    { Catalogue create(dir.path()); }
    // Each call takes the write lock for one insert inside its own transaction; MediaPath 0 points
    // at no folder.
    const auto addVolume = [](Catalogue &catalogue, const char *name) {
        cdk::db::Transaction transaction(catalogue.connection());
        catalogue.connection()
            .prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, ?, 0)")
            .bind(1, QString::fromLatin1(name))
            .run();
        transaction.commit();
    };

    // Another writer commits batch after batch for far longer than the waiter would wait for one
    // that writes nothing: the waiter waits it out, or takes a gap between two batches.
    {
        // The first part runs 40 batches of about 40 ms each, some 1.6 seconds in all, against a
        // stall limit of 200 ms. The waiter may only succeed because the lock keeps changing
        // hands.
        Catalogue busy(dir.path());
        Catalogue waiter(dir.path());
        waiter.connection().setWriterStallLimit(std::chrono::milliseconds(200));
        std::atomic<bool> started{false};
        std::thread writer([&] {
            for (int batch = 0; batch < 40; ++batch) {
                cdk::db::Transaction transaction(busy.connection());
                busy.connection().exec("INSERT INTO Descrs (FileNum, DescString) VALUES (1, 'batch')");
                // Set inside the first transaction after its insert, so the waiter starts only
                // once the writer has written under the lock.
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                transaction.commit();
            }
        });
        while (!started)
            std::this_thread::yield();
        EXPECT_NO_THROW(addVolume(waiter, "waited"));
        writer.join();
        // All 40 batches committed: the waiter's insert came between batches without losing any of
        // them.
        EXPECT_EQ(Rows(waiter.connection(), "SELECT count(*) FROM Descrs"), QStringList{QStringLiteral("40")});
    }

    const struct
    {
        const char *what;
        bool stop;
        const char *message;
    } cases[] = {
        {"a writer that holds the lock and writes nothing", false, "has written nothing"},
        {"a stop request while waiting", true, "stopped while waiting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Catalogue holder(dir.path());
        Catalogue waiter(dir.path());
        // With a stop to come, the stall limit stays far away: only the stop ends the wait.
        waiter.connection().setWriterStallLimit(std::chrono::milliseconds(c.stop ? 600000 : 300));
        // held stays open for the whole case and is destroyed at the end of the loop body without
        // a commit, so its lock never changes hands while the waiter tries.
        cdk::db::Transaction held(holder.connection());
        cdk::JobProgress progress;
        // The test relies on the job linking the waiter's connection to progress: the wait is
        // shown through waitingForWriter, and requestStop reaches the wait.
        cdk::db::WaitingJob job(waiter.connection(), &progress);
        std::thread stopper;
        if (c.stop)
            stopper = std::thread([&progress] {
                // The job shows that it waits before anyone asks it to stop.
                while (!progress.waitingForWriter())
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                progress.requestStop();
            });
        try {
            addVolume(waiter, "never");
            ADD_FAILURE() << "wrote past a held lock";
        } catch (const cdk::DbError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << e.what();
        }
        // Joinable only in the stop case; the other leaves stopper default-built.
        if (stopper.joinable())
            stopper.join();
    }
    Catalogue after(dir.path());
    // Only "waited" is there: neither failed "never" insert left a row behind.
    EXPECT_EQ(Rows(after.connection(), "SELECT MediaName FROM Media"), QStringList{QStringLiteral("waited")});
}
