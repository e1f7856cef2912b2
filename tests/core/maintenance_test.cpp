/*
 * Runs the store maintenance jobs DeleteVolume, ClearCatalogue, CopyCatalogue and
 * RemoveCatalogueFiles against a catalogue in a temporary folder. The fixture's SetUp fills it
 * from kFixture. everything() dumps the rows of four tables as text, so comparing the dump before
 * and after a job shows whether the job changed anything at all. For the stop cases, a JobProgress
 * has a stop requested before the call, and the tables are first grown large enough that the
 * request is heard partway through. The read-only cases rely on a read-only bind mount and are
 * skipped where one cannot be made.
 */
#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "support/ScanSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

using cdk::Catalogue;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Volumes 1 and 2 share a name; volume 1 has two folders, volume 2 one. Descriptions exist for a file
// of each.
const char *const kFixture = R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'Twin', 3), (2, 3, 'Twin', 1);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/mnt/one', 1, 1), (2, '/mnt/one/sub', 1, 2), (3, '/mnt/two', 2, 1);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES
    (1, 'a', 1, 1, 1), (2, 'b', 2, 2, 2), (3, 'c', 2, 3, 3), (4, 'd', 3, 4, 4);
INSERT INTO Descrs (FileNum, DescString) VALUES (2, 'of b'), (4, 'of d');
)sql";

// dir is declared before catalogue, and members are initialized in declaration order, so
// dir.path() exists when catalogue is built from it. progress and reporter are shared by the tests
// that do not need their own.
class Maintenance : public ::testing::Test
{
protected:
    void SetUp() override { catalogue.connection().exec(kFixture); }

    // Every row of the four catalogue tables, as text, table by table.
    QStringList everything() { return everything(catalogue); }
    // The static form lets a second Catalogue, such as a copy, be dumped with the same queries.
    // Each row becomes its table name, its number and one more column, and ORDER BY 2 keeps the
    // order stable by number.
    static QStringList everything(Catalogue &catalogue)
    {
        QStringList all;
        for (const char *sql : {"SELECT 'Media', MediaNum, MediaName FROM Media ORDER BY 2",
                                "SELECT 'Paths', PathNum, Media FROM Paths ORDER BY 2",
                                "SELECT 'ImageCo', Num, Path FROM ImageCo ORDER BY 2",
                                "SELECT 'Descrs', FileNum, DescString FROM Descrs ORDER BY 2"}) {
            cdk::db::Statement rows = catalogue.connection().prepare(sql);
            while (rows.step())
                all << rows.text(0) + u' ' + rows.text(1) + u' ' + rows.text(2);
        }
        return all;
    }

    // The file of the attached snapshot, or nothing.
    QString snapshotFile()
    {
        cdk::db::Statement file = catalogue.connection().prepare(
            "SELECT file FROM pragma_database_list WHERE name = 'snapshot'");
        return file.step() ? file.text(0) : QString();
    }

    TempDir dir;
    Catalogue catalogue{dir.path()};
    cdk::JobProgress progress;
    cdk::test::RecordingReporter reporter;
};

} // namespace

// Volume 1 owns paths 1 and 2 and files 1, 2 and 3, which gives 2 folders and 3 files. The
// description of file 2 stays even though file 2 is gone.
TEST_F(Maintenance, DeletingAVolumeByNumberTakesItsFoldersAndFilesAndLeavesDescriptions)
{
    const cdk::DeletedVolume deleted = cdk::DeleteVolume(catalogue, 1, progress, reporter);
    EXPECT_EQ(deleted.number, 1);
    EXPECT_EQ(deleted.name, u"Twin"_s);
    EXPECT_EQ(deleted.folders, 2);
    EXPECT_EQ(deleted.files, 3);
    EXPECT_EQ(everything(), (QStringList{u"Media 2 Twin"_s, u"Paths 3 2"_s, u"ImageCo 4 3"_s, u"Descrs 2 of b"_s,
                                         u"Descrs 4 of d"_s}));
}

// Volume 7 does not exist, so the call throws DbError with that exact message and the dump stays
// identical.
TEST_F(Maintenance, DeletingAMissingVolumeChangesNothing)
{
    const QStringList before = everything();
    try {
        cdk::DeleteVolume(catalogue, 7, progress, reporter);
        FAIL() << "volume 7 does not exist";
    } catch (const cdk::DbError &error) {
        EXPECT_EQ(error.message(), u"Database error: Volume not found"_s);
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(Maintenance, ClearingEmptiesTheCatalogueAndTheSnapshotAndNothingElse)
{
    // This attaches the snapshot database and adds one row to its tmp_main, so the clear has a
    // snapshot file to remove.
    catalogue.PrepareSnapshotTables();
    catalogue.connection().exec("INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('s', 1, 1, 1)");
    const QString snapshot = snapshotFile();
    ASSERT_TRUE(QFile::exists(snapshot));
    dir.write(u"notes.txt"_s, "mine");
    dir.mkdir(u"sub"_s);

    // The counts are the whole fixture: 2 volumes, 3 folders, 4 files and 2 descriptions. The
    // snapshot must be detached and its file deleted, but notes.txt and sub in the same folder
    // must survive.
    const cdk::ClearedCatalogue cleared = cdk::ClearCatalogue(catalogue, progress, reporter);
    EXPECT_EQ(cleared.volumes, 2);
    EXPECT_EQ(cleared.folders, 3);
    EXPECT_EQ(cleared.files, 4);
    EXPECT_EQ(cleared.descriptions, 2);
    EXPECT_TRUE(everything().isEmpty());

    EXPECT_TRUE(snapshotFile().isEmpty());
    EXPECT_FALSE(QFile::exists(snapshot));

    EXPECT_TRUE(QFile::exists(dir.file(u"notes.txt"_s)));
    EXPECT_TRUE(QDir(dir.file(u"sub"_s)).exists());

    // The cleared catalogue works like a new one, numbering from 1, also after reopening.
    catalogue.connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'New', 0)");
    // A row number of 1 shows the clear also reset numbering; a copy, by contrast, goes on at 3.
    // Reopening from the folder shows that the clear and the new row were saved.
    EXPECT_EQ(catalogue.connection().lastInsertRowId(), 1);
    Catalogue reopened(dir.path());
    cdk::db::Statement media = reopened.connection().prepare("SELECT MediaNum, MediaName FROM Media");
    ASSERT_TRUE(media.step());
    EXPECT_EQ(media.text(1), u"New"_s);
    EXPECT_FALSE(media.step());
}

// A stop request breaks a long deletion off and rolls it back whole: the catalogue is as before, and
// the result says so. Without a request the same job runs to its end.
TEST_F(Maintenance, AStoppedDeletionOrClearLeavesTheCatalogueWhole)
{
    // Enough rows that the deletion runs long enough to be looked in on.
    catalogue.connection().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
                                " INSERT INTO ImageCo (Name, Path, FileSize, CRC32) SELECT 'f' || i, 2, i, i FROM n;");
    // The 20000 new files go into path 2, which belongs to volume 1, so volume 1 now holds 3 +
    // 20000 = 20003 files.
    const QStringList before = everything();

    cdk::JobProgress stopped;
    stopped.requestStop();
    // The request is seen inside the large DELETE, after the volume was found.
    EXPECT_TRUE(cdk::DeleteVolume(catalogue, 1, stopped, reporter).stopped);
    EXPECT_EQ(everything(), before);
    // The same stopped progress also makes the clear roll back, leaving the dump unchanged.
    EXPECT_TRUE(cdk::ClearCatalogue(catalogue, stopped, reporter).stopped);
    EXPECT_EQ(everything(), before);

    cdk::JobProgress running;
    // A fresh progress that was never asked to stop lets the deletion finish. Its file count
    // reaches 20003, and currentFolder shows the volume name.
    const cdk::DeletedVolume deleted = cdk::DeleteVolume(catalogue, 1, running, reporter);
    EXPECT_FALSE(deleted.stopped);
    EXPECT_EQ(deleted.files, 20003);
    EXPECT_EQ(running.files(), 20003);
    EXPECT_EQ(running.currentFolder(), u"Twin"_s);
    EXPECT_FALSE(cdk::ClearCatalogue(catalogue, running, reporter).stopped);
    EXPECT_TRUE(everything().isEmpty());
}

// The files of the catalogue in `directory` that are there, by name.
QStringList CatalogueFilesIn(const QString &directory)
{
    // The pattern also matches the -wal and -shm files beside catalogue.db, and QDir::Hidden keeps
    // hidden entries from being skipped.
    return QDir(directory).entryList({u"catalogue.db*"_s}, QDir::Files | QDir::Hidden, QDir::Name);
}

TEST_F(Maintenance, ACopyHoldsEveryRowAndGoesOnNumberingWhereTheCatalogueWas)
{
    TempDir target;
    cdk::JobProgress progress;
    // The bytes count must reach the total, so a copy that finishes reports itself complete.
    const cdk::CopiedCatalogue copied = cdk::CopyCatalogue(catalogue, target.path(), &progress);
    EXPECT_FALSE(copied.stopped);
    EXPECT_EQ(copied.volumes, 2);
    EXPECT_EQ(copied.folders, 3);
    EXPECT_EQ(copied.files, 4);
    EXPECT_EQ(copied.descriptions, 2);
    EXPECT_GT(progress.bytesTotal(), 0);
    EXPECT_EQ(progress.bytes(), progress.bytesTotal());

    const QStringList original = everything();
    // ExistingOnly opens the copy without creating one, so a copy that was never written would
    // fail here instead of reading as empty.
    Catalogue copy(target.path(), Catalogue::OpenMode::ExistingOnly);
    EXPECT_EQ(everything(copy), original);
    // Numbers handed out are never handed out again, in the copy either.
    copy.connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'New', 0)");
    // The copy hands out 3 after the original's 1 and 2, and the insert leaves the original's rows
    // untouched.
    EXPECT_EQ(copy.connection().lastInsertRowId(), 3);
    EXPECT_EQ(everything(), original);
}

// A copy that is not to be made leaves the folder as it was: what is there stays, what was begun goes.
TEST_F(Maintenance, ACopyThatCannotBeMadeOrIsStoppedLeavesNothingBehind)
{
    TempDir target;
    // A folder that already holds catalogue.db is refused with a DbError naming that file, and the
    // file keeps its content.
    const QString occupied = target.write(u"occupied/catalogue.db"_s, "someone else's");
    try {
        cdk::CopyCatalogue(catalogue, target.file(u"occupied"_s));
        ADD_FAILURE() << "copied over a catalogue";
    } catch (const cdk::DbError &error) {
        EXPECT_TRUE(error.message().contains(occupied)) << error.what();
    }
    EXPECT_EQ(cdk::test::ReadFile(occupied), "someone else's");

    const QString missing = target.file(u"missing"_s);
    // A missing target folder gives IoError, and the folder is not created.
    EXPECT_THROW(cdk::CopyCatalogue(catalogue, missing), cdk::IoError);
    EXPECT_FALSE(QFileInfo::exists(missing));

    const QString stopped = target.mkdir(u"stopped"_s);
    cdk::JobProgress stop;
    stop.requestStop();
    // Enough pages that the copy takes more than one step, where the request is heard.
    catalogue.connection().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000)"
                                " INSERT INTO Descrs (FileNum, DescString) SELECT 1, printf('%0500d', i) FROM n");
    EXPECT_TRUE(cdk::CopyCatalogue(catalogue, stopped, &stop).stopped);
    EXPECT_EQ(CatalogueFilesIn(stopped), QStringList());

    const QString readOnly = target.mkdir(u"read-only"_s);
    // The error for a read-only target must say "cannot be written" rather than SQLite's "unable
    // to open", and the folder must hold no catalogue files afterwards.
    const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(target.mkdir(u"source"_s), readOnly);
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount here";
    try {
        cdk::CopyCatalogue(catalogue, readOnly);
        ADD_FAILURE() << "copied into a folder that cannot be written";
    } catch (const cdk::DbError &error) {
        EXPECT_FALSE(error.message().contains(u"unable to open"_s)) << error.what();
        EXPECT_TRUE(error.message().contains(u"cannot be written"_s)) << error.what();
    }
    EXPECT_EQ(CatalogueFilesIn(readOnly), QStringList());
}

TEST_F(Maintenance, RemovingTheCatalogueFilesTakesTheFilesBesideIt)
{
    TempDir old;
    {
        // The inner braces close this Catalogue before its files are written over and removed.
        Catalogue moved(old.path());
        moved.connection().exec(kFixture);
    }
    old.write(u"catalogue.db-wal"_s, "log");
    old.write(u"catalogue.db-shm"_s, "memory");
    old.write(u"notes.txt"_s, "the user's own");
    cdk::RemoveCatalogueFiles(old.path());
    // catalogue.db and its -wal and -shm files are removed, while the user's notes.txt stays.
    EXPECT_EQ(QDir(old.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"notes.txt"_s});
    cdk::RemoveCatalogueFiles(old.path()); // nothing left to remove is no failure

    TempDir source;
    {
        Catalogue kept(source.path());
    }
    source.write(u"catalogue.db-wal"_s, "log");
    const QString readOnly = old.mkdir(u"read-only"_s);
    const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(source.path(), readOnly);
    if (!mount.mounted())
        GTEST_SKIP() << "cannot mount here";
    // On a read-only mount the removal throws IoError, and both files are still there.
    EXPECT_THROW(cdk::RemoveCatalogueFiles(readOnly), cdk::IoError);
    EXPECT_EQ(CatalogueFilesIn(readOnly), (QStringList{u"catalogue.db"_s, u"catalogue.db-wal"_s}));
}
