#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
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

class Maintenance : public ::testing::Test
{
protected:
    void SetUp() override { catalogue.connection().exec(kFixture); }

    // Every row of the four catalogue tables, as text, table by table.
    QStringList everything()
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
};

} // namespace

TEST_F(Maintenance, DeletingAVolumeByNumberTakesItsFoldersAndFilesAndLeavesDescriptions)
{
    const cdk::DeletedVolume deleted = cdk::DeleteVolume(catalogue, 1);
    EXPECT_EQ(deleted.number, 1);
    EXPECT_EQ(deleted.name, u"Twin"_s);
    EXPECT_EQ(deleted.folders, 2);
    EXPECT_EQ(deleted.files, 3);
    EXPECT_EQ(everything(), (QStringList{u"Media 2 Twin"_s, u"Paths 3 2"_s, u"ImageCo 4 3"_s, u"Descrs 2 of b"_s,
                                         u"Descrs 4 of d"_s}));
}

TEST_F(Maintenance, DeletingAMissingVolumeChangesNothing)
{
    const QStringList before = everything();
    try {
        cdk::DeleteVolume(catalogue, 7);
        FAIL() << "volume 7 does not exist";
    } catch (const cdk::DbError &error) {
        EXPECT_EQ(error.message(), u"Database error: Volume not found"_s);
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(Maintenance, ClearingEmptiesTheCatalogueAndTheSnapshotAndNothingElse)
{
    catalogue.PrepareSnapshotTables();
    catalogue.connection().exec("INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('s', 1, 1, 1)");
    const QString snapshot = snapshotFile();
    ASSERT_TRUE(QFile::exists(snapshot));
    dir.write(u"notes.txt"_s, "mine");
    dir.mkdir(u"sub"_s);

    const cdk::ClearedCatalogue cleared = cdk::ClearCatalogue(catalogue);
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
    const QStringList before = everything();

    cdk::JobProgress stopped;
    stopped.requestStop();
    // The request is seen inside the large DELETE, after the volume was found.
    EXPECT_TRUE(cdk::DeleteVolume(catalogue, 1, &stopped).stopped);
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(cdk::ClearCatalogue(catalogue, &stopped).stopped);
    EXPECT_EQ(everything(), before);

    cdk::JobProgress running;
    const cdk::DeletedVolume deleted = cdk::DeleteVolume(catalogue, 1, &running);
    EXPECT_FALSE(deleted.stopped);
    EXPECT_EQ(deleted.files, 20003);
    EXPECT_EQ(running.files(), 20003);
    EXPECT_EQ(running.currentFolder(), u"Twin"_s);
    EXPECT_FALSE(cdk::ClearCatalogue(catalogue, &running).stopped);
    EXPECT_TRUE(everything().isEmpty());
}
