#include "core/Error.h"
#include "core/Job.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "search/CatalogueSearch.h"
#include "store/CatalogueBrowser.h"
#include "store/DuplicateQueries.h"
#include "store/MissingFiles.h"
#include "store/NumberedFiles.h"
#include "store/SegmentFilters.h"
#include "store/SearchQueries.h"
#include "store/SnapshotStore.h"
#include "store/VolumeExport.h"
#include "store/VolumeFiles.h"
#include "support/Rows.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <optional>

#include <sqlite3.h>
#include <csignal>
#include <thread>

using cdk::Catalogue;
using cdk::test::StoredVolumeTotals;
using cdk::test::TempDir;
using cdk::test::VolumeTotalsOfRows;

namespace {

QStringList columnsOf(cdk::db::Connection &connection, const char *table)
{
    cdk::db::Statement info = connection.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    info.bind(1, QString::fromLatin1(table));
    QStringList names;
    while (info.step())
        names << info.text(0);
    return names;
}

QStringList strings(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromLatin1(item);
    return list;
}

std::int64_t count(cdk::db::Connection &connection, const char *sql)
{
    cdk::db::Statement statement = connection.prepare(sql);
    statement.step();
    return statement.int64(0);
}

// Every query the program runs must be served by an index; this asks SQLite how it would run one.
QString plan(cdk::db::Connection &connection, const QByteArray &sql)
{
    cdk::db::Statement explain = connection.prepare(QByteArray("EXPLAIN QUERY PLAN " + sql).constData());
    QStringList steps;
    while (explain.step())
        steps << explain.text(3);
    return steps.join(QLatin1Char('|'));
}

// The columns of the newest layout, in their order.
QStringList imageCoColumns()
{
    return strings(
        {"Num", "Name", "Path", "FileSize", "CRC32", "MD51", "MD52", "MD53", "MD54", "Unread", "ModTime"});
}

QStringList mediaColumns()
{
    return strings({"MediaNum", "MediaPath", "MediaName", "FilesCount", "MediaDesc", "MediaSerial",
                    "MediaTags", "Complete", "WalkedAt", "Excludes", "FsSize", "FsFree", "FsType",
                    "VerifiedAt", "VerifyResult", "Imported", "FoldersCount", "TotalSize"});
}

} // namespace

TEST(Catalogue, FirstOpenCreatesTheFourTablesWithTheirColumnsInOrder)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("catalogue.db"))));

    const struct
    {
        const char *table;
        QStringList columns;
    } expected[] = {
        {"ImageCo", imageCoColumns()},
        {"Paths", strings({"PathNum", "PathString", "Media", "FilesCount"})},
        {"Media", mediaColumns()},
        {"Descrs", strings({"Num", "FileNum", "DescString"})},
    };
    for (const auto &table : expected) {
        EXPECT_EQ(columnsOf(catalogue.connection(), table.table), table.columns) << table.table;
        EXPECT_EQ(count(catalogue.connection(), QByteArray("SELECT count(*) FROM ").append(table.table)), 0);
    }
    // Opening again changes nothing and keeps the rows.
    catalogue.connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'x', 0)");
    Catalogue again(dir.path());
    EXPECT_EQ(count(again.connection(), "SELECT count(*) FROM Media"), 1);
}

TEST(Catalogue, RequiredColumnsRefuseMissingValuesAndNumbersAreNeverHandedOutTwice)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    EXPECT_THROW(c.exec("INSERT INTO ImageCo (Name, Path, FileSize) VALUES ('a', 1, 2)"), cdk::DbError);
    c.exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'a', 0);"
           "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'b', 0);"
           "DELETE FROM Media WHERE MediaNum = 2;"
           "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'c', 0);");
    EXPECT_EQ(count(c, "SELECT MediaNum FROM Media WHERE MediaName = 'c'"), 3);
}

TEST(Catalogue, OldLayoutIsUpgradedAndKeepsItsRows)
{
    TempDir dir;
    {
        auto old = cdk::db::Connection::open(dir.file(QStringLiteral("catalogue.db")));
        old.exec("CREATE TABLE ImageCo (Num INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT NOT NULL,"
                 " Path INTEGER NOT NULL, FileSize INTEGER NOT NULL, CRC32 INTEGER NOT NULL);"
                 "CREATE TABLE Media (MediaNum INTEGER PRIMARY KEY AUTOINCREMENT, MediaPath INTEGER NOT NULL,"
                 " MediaName TEXT NOT NULL, FilesCount INTEGER NOT NULL);"
                 "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('old.txt', 1, 10, -873187034);"
                 "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (1, 'Old disc', 1);");
    }
    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(columnsOf(c, "ImageCo"), imageCoColumns());
    EXPECT_EQ(columnsOf(c, "Media"), mediaColumns());
    EXPECT_EQ(columnsOf(c, "Paths").size(), 4);
    EXPECT_EQ(columnsOf(c, "Descrs").size(), 3);

    cdk::db::Statement file = c.prepare("SELECT Name, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo");
    ASSERT_TRUE(file.step());
    EXPECT_EQ(file.text(0), QStringLiteral("old.txt"));
    EXPECT_EQ(file.int32(1), -873187034);
    for (int column = 2; column <= 5; ++column)
        EXPECT_FALSE(file.isNull(column)) << "old rows read 0, also for SQL conditions";
    EXPECT_EQ(count(c, "SELECT count(*) FROM ImageCo WHERE MD51 = 0 AND MD54 = 0"), 1);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Media WHERE MediaSerial = 0 AND MediaName = 'Old disc'"), 1);
    // Old rows were read when they were written, and their volumes were finished.
    EXPECT_EQ(count(c, "SELECT count(*) FROM ImageCo WHERE Unread = 0"), 1);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Media WHERE Complete = 1"), 1);
}

// Layout 5 marks the volumes that imports made before it: the root "/" they all got, serial 0, and
// a description that is not the default one of a walked volume.
TEST(Catalogue, VolumesImportedBeforeLayoutFiveAreMarkedImported)
{
    TempDir dir;
    {
        Catalogue made(dir.path());
        auto &c = made.connection();
        c.exec("INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES"
               " (1, '/', 1, 0), (2, '/', 2, 0), (3, '/media/disc', 3, 0), (4, '/', 4, 0);"
               "INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial) VALUES"
               " (1, 1, 'imported', 0, '/home/me/list.csv', 0),"
               " (2, 2, 'whole root', 0, 'Default volume description', 0),"
               " (3, 3, 'disc', 0, '/home/me/renamed description', 0),"
               " (4, 4, 'root of a disk with a serial', 0, 'mine', 305419896);"
               "ALTER TABLE Media DROP COLUMN Imported; PRAGMA user_version = 4;");
    }
    Catalogue catalogue(dir.path());
    cdk::db::Statement imported =
        catalogue.connection().prepare("SELECT MediaName, Imported FROM Media ORDER BY MediaNum");
    QStringList marks;
    while (imported.step())
        marks << imported.text(0) + QLatin1Char('=') + QString::number(imported.int64(1));
    EXPECT_EQ(marks, strings({"imported=1", "whole root=0", "disc=0", "root of a disk with a serial=0"}));
}

namespace {

// A catalogue of layout 5 whose files lie in four segments of the file numbers, on two volumes and
// a third without files, the sizes of the second volume beyond 32 bits.
void MakeLayoutFiveCatalogue(const QString &directory)
{
    Catalogue made(directory);
    made.connection().exec(R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'one', 3), (2, 3, 'two', 2),
    (3, 5, 'empty', 0);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (1, '/one', 1, 2), (2, '/one/sub', 1, 1),
    (3, '/two', 2, 2), (4, '/two/sub', 2, 0), (5, '/empty', 3, 0);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES (1, 'a', 1, 10, 1), (262143, 'b', 1, 20, 2),
    (262144, 'c', 2, 40, 3), (262145, 'd', 3, 5000000000, 4), (800000, 'e', 3, 6000000000, 5);
ALTER TABLE Media DROP COLUMN FoldersCount; ALTER TABLE Media DROP COLUMN TotalSize;
DROP INDEX indActionFiles; DROP TABLE ActionFiles; DROP TABLE Actions; DROP TABLE SegmentFilters;
PRAGMA user_version = 5;)sql");
}

// The layout as a plain connection sees it: its version, 1 when Media has the columns of layout 6,
// the journal's tables and index of layout 7 that are there, and the segments with a filter
// (layout 8), or "-" without their table.
QString LayoutOf(const QString &directory)
{
    auto plain = cdk::db::Connection::open(cdk::CatalogueFilePath(directory), false);
    const bool filters = count(plain, "SELECT count(*) FROM sqlite_schema WHERE name = 'SegmentFilters'") == 1;
    return QStringLiteral("%1|%2|%3|%4")
        .arg(count(plain, "PRAGMA user_version"))
        .arg(columnsOf(plain, "Media").contains(QStringLiteral("TotalSize")))
        .arg(count(plain, "SELECT count(*) FROM sqlite_schema WHERE name IN ('Actions', 'ActionFiles', 'indActionFiles')"))
        .arg(filters ? QString::number(count(plain, "SELECT count(*) FROM SegmentFilters")) : QStringLiteral("-"));
}

// A catalogue of layout 6 with two volumes whose stored totals are their own (no walk of this
// layout would store them: they show whether an upgrade counted them again).
void MakeLayoutSixCatalogue(const QString &directory)
{
    Catalogue made(directory);
    made.connection().exec(R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount, FoldersCount, TotalSize) VALUES
    (1, 1, 'one', 2, 7, 12345), (2, 2, 'two', 1, 1, 99);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (1, '/one', 1, 2), (2, '/two', 2, 1);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES (1, 'a', 1, 10, 1), (2, 'b', 1, 20, 2),
    (3, 'c', 2, 5, 3);
DROP INDEX indActionFiles; DROP TABLE ActionFiles; DROP TABLE Actions; DROP TABLE SegmentFilters;
PRAGMA user_version = 6;)sql");
}

} // namespace

TEST(Catalogue, UpgradeFromLayoutFiveFillsEachVolumesFolderCountAndSizeShowingHowFarItIs)
{
    TempDir dir;
    MakeLayoutFiveCatalogue(dir.path());
    EXPECT_TRUE(Catalogue::NeedsUpgrade(dir.path()));
    cdk::JobProgress progress;
    Catalogue catalogue(dir.path(), Catalogue::OpenMode::ExistingOnly, &progress);
    EXPECT_EQ(StoredVolumeTotals(catalogue.connection()),
              strings({"one|2|3|70", "two|2|2|11000000000", "empty|1|0|0"}));
    // Every file number was gone through, as the progress said at its end.
    EXPECT_EQ(progress.filesTotal(), 800000);
    EXPECT_EQ(progress.files(), 800000);
    EXPECT_FALSE(Catalogue::NeedsUpgrade(dir.path()));
    // Segments 0 to 2 are full, the last one in use (3) is not.
    EXPECT_EQ(LayoutOf(dir.path()), QStringLiteral("8|1|3|3"));
    // Every file is looked for in its own segment, by its checksum and by its size.
    cdk::CatalogueSegments checksums(catalogue.connection(), cdk::CatalogueSegments::Kind::Checksums);
    cdk::CatalogueSegments sizes(catalogue.connection(), cdk::CatalogueSegments::Kind::Sizes);
    cdk::db::Statement files = catalogue.connection().prepare("SELECT Num, CRC32, FileSize FROM ImageCo");
    while (files.step()) {
        const std::int64_t segment = files.int64(0) >> cdk::kSegmentBits;
        const auto holds = [segment](const std::vector<std::int64_t> &segments) {
            return std::find(segments.begin(), segments.end(), segment) != segments.end();
        };
        EXPECT_TRUE(holds(checksums.segmentsFor(cdk::ChecksumKey(files.int32(1), files.int64(2)))))
            << files.int64(0);
        EXPECT_TRUE(holds(sizes.segmentsFor(cdk::SizeKey(files.int64(2))))) << files.int64(0);
    }
}

// Layout 7 adds the journal alone: a catalogue of layout 6 gets its tables, empty and ready for an
// action, and keeps its rows and its volumes' stored totals as they were.
TEST(Catalogue, UpgradeFromLayoutSixAddsTheJournalAndKeepsTheStoredTotals)
{
    TempDir dir;
    MakeLayoutSixCatalogue(dir.path());
    EXPECT_EQ(LayoutOf(dir.path()), QStringLiteral("6|1|0|-"));
    EXPECT_TRUE(Catalogue::NeedsUpgrade(dir.path()));
    const QStringList files = [&] {
        auto plain = cdk::db::Connection::open(cdk::CatalogueFilePath(dir.path()), false);
        return cdk::test::Rows(plain, "SELECT * FROM ImageCo ORDER BY Num");
    }();

    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(LayoutOf(dir.path()), QStringLiteral("8|1|3|0"));
    EXPECT_FALSE(Catalogue::NeedsUpgrade(dir.path()));
    EXPECT_EQ(StoredVolumeTotals(c), strings({"one|7|2|12345", "two|1|1|99"}));
    EXPECT_EQ(cdk::test::Rows(c, "SELECT * FROM ImageCo ORDER BY Num"), files);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Actions") + count(c, "SELECT count(*) FROM ActionFiles"), 0);
    EXPECT_EQ(count(c, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);

    cdk::ActionJournal journal(catalogue);
    const std::int64_t action =
        journal.startAction(cdk::JournalKind::Trash, QStringLiteral("/card"), QString(), 10);
    ASSERT_TRUE(journal.action(action).has_value());
    EXPECT_EQ(journal.actions().size(), 1u);
}

TEST(Catalogue, NeedsUpgradeOnlyForACatalogueOfAnOlderLayout)
{
    TempDir missing, current, foreign;
    EXPECT_FALSE(Catalogue::NeedsUpgrade(missing.path()));
    { Catalogue made(current.path()); }
    EXPECT_FALSE(Catalogue::NeedsUpgrade(current.path()));
    cdk::db::Connection::open(cdk::CatalogueFilePath(foreign.path())).exec("CREATE TABLE notes (text TEXT)");
    EXPECT_FALSE(Catalogue::NeedsUpgrade(foreign.path()));
}

// One opening answers both questions: a catalogue that needs no upgrade (of this layout, or new) is
// opened, one of an older layout is left as it was for the caller to upgrade with its progress
// shown, and a file that is no catalogue is refused as the constructor refuses it.
TEST(Catalogue, OpenIfCurrentOpensWhatNeedsNoUpgradeAndLeavesAnOldLayoutAsItWas)
{
    TempDir fresh, current, old, foreign;
    const auto made = Catalogue::OpenIfCurrent(fresh.path(), Catalogue::OpenMode::CreateIfMissing);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(count(made->connection(), "SELECT count(*) FROM ImageCo"), 0);
    EXPECT_FALSE(Catalogue::NeedsUpgrade(fresh.path()));
    EXPECT_THROW(Catalogue::OpenIfCurrent(current.path(), Catalogue::OpenMode::ExistingOnly), cdk::DbError);
    { Catalogue kept(current.path()); }
    EXPECT_NE(Catalogue::OpenIfCurrent(current.path(), Catalogue::OpenMode::ExistingOnly), nullptr);

    MakeLayoutSixCatalogue(old.path());
    EXPECT_EQ(Catalogue::OpenIfCurrent(old.path(), Catalogue::OpenMode::ExistingOnly), nullptr);
    EXPECT_EQ(LayoutOf(old.path()), QStringLiteral("6|1|0|-"));
    EXPECT_TRUE(Catalogue::NeedsUpgrade(old.path()));
    { Catalogue upgraded(old.path(), Catalogue::OpenMode::ExistingOnly); }
    EXPECT_NE(Catalogue::OpenIfCurrent(old.path(), Catalogue::OpenMode::ExistingOnly), nullptr);

    cdk::db::Connection::open(cdk::CatalogueFilePath(foreign.path())).exec("CREATE TABLE notes (text TEXT)");
    EXPECT_THROW(Catalogue::OpenIfCurrent(foreign.path(), Catalogue::OpenMode::ExistingOnly), cdk::DbError);
}

// A stop asked for, or a process killed just before the upgrade would commit, leaves the old layout
// whole: the next program of the old layout still opens it, and a later upgrade starts afresh.
TEST(Catalogue, AStoppedOrKilledUpgradeLeavesTheOldLayoutWhole)
{
    TempDir dir;
    MakeLayoutFiveCatalogue(dir.path());
    const QStringList rows = [&] {
        auto plain = cdk::db::Connection::open(cdk::CatalogueFilePath(dir.path()), false);
        return cdk::test::Rows(plain, "SELECT * FROM ImageCo ORDER BY Num") +
               cdk::test::Rows(plain, "SELECT * FROM Media ORDER BY MediaNum");
    }();

    cdk::JobProgress stopped;
    stopped.requestStop();
    try {
        Catalogue catalogue(dir.path(), Catalogue::OpenMode::ExistingOnly, &stopped);
        ADD_FAILURE() << "a stopped upgrade opened the catalogue";
    } catch (const cdk::DbError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("was stopped: it keeps its old layout")))
            << error.message().toStdString();
    }
    EXPECT_EQ(LayoutOf(dir.path()), QStringLiteral("5|0|0|-"));

    // The kill comes at the upgrade's commit, once it has written: the commit hook of every
    // connection the child opens.
    const auto killAtCommit = [](sqlite3 *db, char **, const sqlite3_api_routines *) {
        sqlite3_commit_hook(
            db,
            [](void *connection) {
                if (sqlite3_total_changes(static_cast<sqlite3 *>(connection)) > 0)
                    raise(SIGKILL);
                return 0;
            },
            db);
        return SQLITE_OK;
    };
    EXPECT_EXIT(
        {
            sqlite3_auto_extension(reinterpret_cast<void (*)()>(+killAtCommit));
            Catalogue catalogue(dir.path());
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(LayoutOf(dir.path()), QStringLiteral("5|0|0|-"));
    {
        auto plain = cdk::db::Connection::open(cdk::CatalogueFilePath(dir.path()), false);
        EXPECT_EQ(count(plain, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
        EXPECT_EQ(cdk::test::Rows(plain, "SELECT * FROM ImageCo ORDER BY Num") +
                      cdk::test::Rows(plain, "SELECT * FROM Media ORDER BY MediaNum"),
                  rows);
    }
    Catalogue upgraded(dir.path());
    EXPECT_EQ(StoredVolumeTotals(upgraded.connection()), VolumeTotalsOfRows(upgraded.connection()));
}

TEST(Catalogue, CatalogueOfTheLastLayoutUpgradesWithItsRowsAndIsFoundThroughTheNewIndexes)
{
    // Made by the released program (layout 2): three volumes, one with MD5, a name with an
    // apostrophe in its folder and one that is not ASCII.
    TempDir dir;
    QFile dump(QStringLiteral(CDK_TEST_DATA "/layout2-catalogue.sql"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    cdk::db::Connection::open(dir.file(QStringLiteral("catalogue.db"))).exec(dump.readAll().constData());

    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(count(c, "PRAGMA user_version"), 8);
    EXPECT_EQ(count(c, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    // Every index keyed by name or checksum now leads with the segment; the folders' by the volume.
    for (const char *index : {"indName", "indCrcSize", "indSize", "indMd5", "indMd5Size"}) {
        cdk::db::Statement first = c.prepare("SELECT name FROM pragma_index_info(?) WHERE seqno = 0");
        first.bind(1, QString::fromLatin1(index));
        ASSERT_TRUE(first.step()) << index;
        EXPECT_TRUE(first.isNull(0)) << index << ": an expression, the segment";
    }
    EXPECT_EQ(
        count(c, "SELECT count(*) FROM pragma_index_info('indPath') WHERE seqno = 0 AND name = 'Media'"), 1);
    EXPECT_EQ(columnsOf(c, "ImageCo"), imageCoColumns());
    EXPECT_EQ(StoredVolumeTotals(c), VolumeTotalsOfRows(c));
    EXPECT_EQ(count(c, "SELECT count(*) FROM Media WHERE TotalSize > 0 AND FoldersCount > 0"), 3);

    const auto found = [&catalogue](const QString &text) {
        cdk::SearchCursor cursor(catalogue, text);
        std::vector<cdk::SearchHit> hits;
        while (cursor.fetch(100, hits)) {
        }
        QStringList names;
        for (const cdk::SearchHit &hit : hits)
            names << hit.volume + QLatin1Char(':') + hit.name;
        names.sort();
        return names;
    };
    // The CRC32 of "hello", the MD5 of the photo, and two name beginnings.
    EXPECT_EQ(found(QStringLiteral("3610A686")), (QStringList{QStringLiteral("Docs:copy of hello.txt"),
                                                              QStringLiteral("Photos 2019:IMG_0001.JPG")}));
    EXPECT_EQ(found(QStringLiteral("5d41402abc4b2a76b9719d911017c592")),
              QStringList{QStringLiteral("Photos 2019:IMG_0001.JPG")});
    EXPECT_EQ(found(QStringLiteral("Üb")), QStringList{QStringLiteral("Docs:Übersicht.txt")});
    EXPECT_EQ(found(QStringLiteral("TRACK")), QStringList{QStringLiteral("Music:track01.mp3")});

    // The folder index serves a volume's sub-folders.
    cdk::CatalogueBrowser browser(catalogue);
    cdk::FolderListing listing(browser, 3, cdk::ListingOrder::NameAscending);
    std::vector<cdk::ListingRow> rows;
    while (listing.fetch(100, rows)) {
    }
    QStringList names;
    for (const cdk::ListingRow &row : rows)
        names << row.name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("O'Neil"), QStringLiteral("Übersicht.txt")}));

    // A file added now takes the next number, in the same segment.
    c.exec("INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('new.txt', 5, 1, 1)");
    EXPECT_EQ(count(c, "SELECT Num FROM ImageCo WHERE Name = 'new.txt'"), 6);
}

TEST(Catalogue, CatalogueOfLayoutThreeUpgradesKeepingRowsAndDescriptionsWithTheNewFactsUnknown)
{
    // Made by the program of layout 3: three walked volumes and one imported, a described file.
    TempDir dir;
    QFile dump(QStringLiteral(CDK_TEST_DATA "/layout3-catalogue.sql"));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    cdk::db::Connection::open(dir.file(QStringLiteral("catalogue.db"))).exec(dump.readAll().constData());

    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    EXPECT_EQ(count(c, "PRAGMA user_version"), 8);
    EXPECT_EQ(count(c, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    EXPECT_EQ(columnsOf(c, "ImageCo"), imageCoColumns());
    EXPECT_EQ(columnsOf(c, "Media"), mediaColumns());
    EXPECT_EQ(count(c, "SELECT count(*) FROM ImageCo"), 7);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Media"), 4);
    EXPECT_EQ(count(c, "SELECT FileNum FROM Descrs WHERE DescString = 'the greeting, again'"), 3);
    // The journal of actions on files comes empty with the upgrade.
    EXPECT_EQ(count(c, "SELECT count(*) FROM sqlite_master WHERE name IN ('Actions', 'ActionFiles', 'indActionFiles')"),
              3);
    EXPECT_EQ(count(c, "SELECT count(*) FROM ActionFiles"), 0);
    // The imported volume is known for one.
    EXPECT_EQ(count(c, "SELECT MediaNum FROM Media WHERE Imported = 1"), 4);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Media WHERE Imported = 1"), 1);
    // What the old program never recorded is not known, rather than zero.
    EXPECT_EQ(count(c, "SELECT count(*) FROM ImageCo WHERE ModTime IS NULL"), 7);
    EXPECT_EQ(
        count(c, "SELECT count(*) FROM Media WHERE WalkedAt IS NULL AND Excludes IS NULL AND FsSize IS NULL"
                 " AND FsFree IS NULL AND FsType IS NULL AND VerifiedAt IS NULL AND VerifyResult IS NULL"),
        4);
    EXPECT_EQ(StoredVolumeTotals(c), VolumeTotalsOfRows(c));
    // Opening it again is no upgrade: the rows and the layout stay.
    Catalogue again(dir.path());
    EXPECT_EQ(count(again.connection(), "SELECT count(*) FROM ImageCo"), 7);
}

TEST(Catalogue, QueriesOfTheProgramUseAnIndex)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    // The duplicate check reads its candidates from the snapshot, which is read whole, in order.
    catalogue.PrepareSnapshotTables();
    // The look-ups by size and checksum in one segment as the duplicate check prepares them,
    // and the export's, each with the index that must serve it. None may read a catalogue table or
    // an index whole, or sort what an index gives in order.
    const struct
    {
        std::vector<QByteArray> queries;
        std::vector<const char *> indexes;
    } groups[] = {
        // The snapshot in the order of its checksums, then the look-ups in one segment.
        {cdk::DuplicateCheckQueries(),
         {"SCAN t USING INDEX indCrc",
          "COVERING INDEX indCrcSize (<expr>=? AND Unread=? AND CRC32=? AND FileSize=?)",
          "INDEX indCrcSize (<expr>=? AND Unread=? AND CRC32=? AND FileSize=?)"}},
        // A full segment's filters are made from its part of the indexes alone.
        {cdk::SegmentFilterQueries(),
         {"COVERING INDEX indCrcSize (<expr>=? AND Unread=?)", "INDEX indMd5Size (<expr>=?)"}},
        {cdk::FolderSnapshotQueries(),
         {"COVERING INDEX indSize (<expr>=? AND Unread=? AND FileSize=?)",
          "indMd5Size (<expr>=? AND FileSize=?)"}},
        {cdk::CsvExportQueries(), {"indPath (Media=?)", "indMedia (Media=?)", "indImagePath (Path=?)"}},
        // The files of one volume, whose thumbnails are held against them.
        {cdk::NumberedFilesQueries(), {"(Media=?)", "(Media=?)"}},
        // The missing files read the snapshot whole, in order, each with its folder.
        {cdk::MissingFilesQueries(), {"SEARCH tp USING INTEGER PRIMARY KEY"}},
        // The journal: an action's files, and the files of the actions past the newest kept.
        {cdk::ActionJournalQueries(),
         {"SEARCH ActionFiles USING INDEX indActionFiles (Action<?)", "SEARCH Actions USING INTEGER PRIMARY KEY",
          "SEARCH f USING INDEX indActionFiles (Action=?)", "indActionFiles (Action=? AND rowid>?)"}},
    };
    for (const auto &group : groups) {
        ASSERT_EQ(group.queries.size(), group.indexes.size()) << "each query names the index it must use";
        for (std::size_t i = 0; i < group.queries.size(); ++i) {
            const QByteArray &sql = group.queries[i];
            const QString how = plan(c, sql);
            EXPECT_TRUE(how.contains(QLatin1String(group.indexes[i])))
                << sql.constData() << " -> " << how.toStdString();
            for (const QString &step : how.split(QLatin1Char('|'))) {
                const bool scansSnapshot = step.startsWith(QLatin1String("SCAN t"));
                // The actions past the newest kept are found by walking back from the newest.
                const bool walksActions = step == QLatin1String("SCAN Actions");
                EXPECT_TRUE(!step.startsWith(QLatin1String("SCAN")) || scansSnapshot || walksActions)
                    << sql.constData() << " -> " << how.toStdString();
                EXPECT_FALSE(step.contains(QLatin1String("TEMP B-TREE")))
                    << sql.constData() << " -> " << how.toStdString();
            }
        }
    }
}

TEST(Catalogue, BrowserAndSearchQueriesUseAnIndexOrOneFoldersRows)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    std::vector<QByteArray> queries = cdk::CatalogueBrowserQueries();
    for (const QByteArray &query : cdk::SearchQueries())
        queries.push_back(query);
    for (const QByteArray &query : cdk::VolumeFilesQueries())
        queries.push_back(query);
    for (const QByteArray &query : queries) {
        const QString how = plan(catalogue.connection(), query);
        const QStringList steps = how.split(QLatin1Char('|'));
        EXPECT_TRUE(how.contains(QLatin1String("SEARCH")) || how == QLatin1String("SCAN Media"))
            << query.constData() << " -> " << how.toStdString();
        for (const QString &step : steps) {
            // Volume names have no index in the layout, and Media holds one row per volume;
            // "children" is the sub-folders a listing computes from the folders below one folder.
            if (step.startsWith(QLatin1String("SCAN"))) {
                EXPECT_TRUE(step == QLatin1String("SCAN Media") || step == QLatin1String("SCAN children"))
                    << query.constData() << " -> " << how.toStdString();
            }
            // A sort of its own is allowed only over the files of one folder or the folders below one.
            if (step.contains(QLatin1String("TEMP B-TREE"))) {
                EXPECT_TRUE(
                    how.contains(QLatin1String("indImagePath (Path=?)")) ||
                    how.contains(QLatin1String("indPath (Media=? AND PathString>? AND PathString<?)")))
                    << query.constData() << " -> " << how.toStdString();
            }
        }
    }
}

TEST(Catalogue, SnapshotTablesArePreparedEmptyAndDroppedWithoutError)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    catalogue.DeleteSnapshotFiles(); // nothing to drop: no error

    catalogue.PrepareSnapshotTables();
    auto &c = catalogue.connection();
    EXPECT_EQ(columnsOf(c, "tmp_main"),
              strings({"Num", "Name", "Path", "FileSize", "CRC32", "Unread", "Md5", "MD51", "MD52", "MD53",
                       "MD54", "Device", "Inode", "ModifiedNs", "ChangedNs", "IsLink", "Match", "TwinNum", "Within",
                       "TwinDevice", "TwinInode", "TwinModifiedNs", "TwinChangedNs"}));
    EXPECT_EQ(columnsOf(c, "tmp_path"), strings({"PathNum", "PathString", "FilesCount"}));
    c.exec("INSERT INTO tmp_path (PathString, FilesCount) VALUES ('/left/behind', 1);"
           "INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('a', 1, 1, 1);");

    // A second connection of this process (the worker's) sees and empties the same snapshot.
    Catalogue worker(dir.path());
    worker.PrepareSnapshotTables();
    EXPECT_EQ(count(c, "SELECT count(*) FROM tmp_main"), 0);
    EXPECT_EQ(count(c, "SELECT count(*) FROM tmp_path"), 0);

    // Catalogue rows never go into the snapshot file.
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{QStringLiteral("*snapshot*")}, QDir::Files).size(), 0);

    catalogue.DeleteSnapshotFiles();
    worker.DeleteSnapshotFiles();
    EXPECT_THROW(count(c, "SELECT count(*) FROM tmp_main"), cdk::DbError);
    worker.DeleteSnapshotFiles(); // twice: still no error
}

TEST(Catalogue, SnapshotStaysOutOfTheCatalogueFile)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    catalogue.PrepareSnapshotTables();
    catalogue.connection().exec(
        "INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('mine', 1, 1, 1)");

    // A connection that did not attach the snapshot (as in another process) does not see it.
    auto other = cdk::db::Connection::open(dir.file(QStringLiteral("catalogue.db")));
    EXPECT_THROW(count(other, "SELECT count(*) FROM tmp_main"), cdk::DbError);
    EXPECT_EQ(count(catalogue.connection(), "SELECT count(*) FROM tmp_main"), 1);
    catalogue.DeleteSnapshotFiles();
}

TEST(Catalogue, TwoConnectionsWriteAndReadAtOnce)
{
    TempDir dir;
    Catalogue reader(dir.path());
    Catalogue writer(dir.path());

    // A reader in the middle of a read does not stop a writer (WAL) ...
    cdk::db::Statement read = reader.connection().prepare("SELECT MediaNum FROM Media");
    reader.connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'first', 0)");
    ASSERT_TRUE(read.step());
    {
        cdk::db::Transaction transaction(writer.connection());
        writer.connection().exec(
            "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'second', 0)");
        transaction.commit();
    }
    read.reset();

    // ... and two writers on two threads take turns instead of failing (busy timeout).
    auto addRows = [&dir](const char *name) {
        Catalogue own(dir.path());
        for (int batch = 0; batch < 20; ++batch) {
            cdk::db::Transaction transaction(own.connection());
            cdk::db::Statement insert = own.connection().prepare(
                "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, ?, 0)");
            for (int i = 0; i < 50; ++i)
                insert.bind(1, QString::fromLatin1(name)).run();
            transaction.commit();
        }
    };
    std::thread a(addRows, "a");
    std::thread b(addRows, "b");
    a.join();
    b.join();
    EXPECT_EQ(count(reader.connection(), "SELECT count(*) FROM Media"), 2 + 2 * 20 * 50);
}

TEST(Catalogue, BadFilesAndFoldersGiveAClearErrorAndAreLeftAlone)
{
    TempDir dir;
    const QByteArray foreign = "This is a letter, not a catalogue.\n";
    const QString file = dir.write(QStringLiteral("catalogue.db"), foreign);
    try {
        Catalogue catalogue(dir.path());
        FAIL() << "a foreign file was accepted";
    } catch (const cdk::DbError &e) {
        EXPECT_TRUE(e.message().contains(file)) << e.what();
        EXPECT_TRUE(e.message().contains(QLatin1String("not a database"))) << e.what();
    }
    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), foreign);

    const QString missing = dir.file(QStringLiteral("no/such/folder"));
    try {
        Catalogue catalogue(missing);
        FAIL() << "a missing folder was accepted";
    } catch (const cdk::DbError &e) {
        EXPECT_TRUE(e.message().contains(missing)) << e.what();
    }
    EXPECT_FALSE(QDir(missing).exists());
}

// A catalogue that cannot be written (a disc, another user's file) is read as it is: its rows, a
// snapshot beside it; a write fails saying so in words a person reads, and the file stays as it was.
TEST(Catalogue, ACatalogueThatCannotBeWrittenIsReadAndNeverWritten)
{
    const struct
    {
        const char *what;
        bool openElsewhere; // another connection has it open: its log and shared memory lie beside it
        bool oldLayout;
    } cases[] = {
        {"closed, nothing beside it (a disc)", false, false},
        {"open in another connection, with rows only in its log", true, false},
        {"of an older layout, which would need an upgrade", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString source = dir.mkdir(QStringLiteral("data"));
        std::optional<Catalogue> writer(std::in_place, source);
        writer->connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'Disc', 0)");
        if (c.oldLayout)
            writer->connection().exec("PRAGMA user_version = 4");
        if (!c.openElsewhere)
            writer.reset();
        else
            writer->connection().exec("PRAGMA wal_autocheckpoint = 0;"
                                      " INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'Late', 0)");
        const QString readOnly = dir.mkdir(QStringLiteral("readonly"));
        const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(source, readOnly);
        if (!mount.mounted())
            GTEST_SKIP() << "cannot mount read-only here";
        const QByteArray before = cdk::test::ReadFile(cdk::CatalogueFilePath(readOnly));

        if (c.oldLayout) {
            try {
                Catalogue catalogue(readOnly);
                ADD_FAILURE() << "opened a catalogue that needs an upgrade";
            } catch (const cdk::DbError &e) {
                EXPECT_TRUE(e.message().contains(cdk::CatalogueFilePath(readOnly))) << e.what();
                EXPECT_TRUE(e.message().contains(QLatin1String("cannot be written"))) << e.what();
            }
            continue;
        }
        Catalogue catalogue(readOnly);
        EXPECT_TRUE(catalogue.isReadOnly());
        QStringList names;
        for (const cdk::VolumeInfo &volume : cdk::CatalogueBrowser(catalogue).volumes())
            names << volume.name;
        EXPECT_EQ(names, c.openElsewhere ? strings({"Disc", "Late"}) : strings({"Disc"}));
        catalogue.PrepareSnapshotTables();
        catalogue.connection().exec("INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('a', 1, 1, 1)");
        EXPECT_EQ(count(catalogue.connection(), "SELECT count(*) FROM tmp_main"), 1);
        try {
            cdk::db::Transaction write(catalogue.connection());
            catalogue.connection().exec("DELETE FROM Media");
            write.commit();
            ADD_FAILURE() << "wrote to a catalogue that cannot be written";
        } catch (const cdk::DbError &e) {
            EXPECT_TRUE(e.message().contains(cdk::CatalogueFilePath(readOnly))) << e.what();
            EXPECT_TRUE(e.message().contains(QLatin1String("cannot be written"))) << e.what();
            EXPECT_FALSE(e.message().contains(QLatin1String("readonly database"))) << e.what();
        }
        catalogue.DeleteSnapshotFiles();
        EXPECT_EQ(cdk::test::ReadFile(cdk::CatalogueFilePath(readOnly)), before);
    }
}

TEST(Catalogue, NewerLayoutsAndOtherProgramsDatabasesAreRefusedAndLeftAsTheyAre)
{
    const struct
    {
        const char *what;
        const char *sql;
        const char *message;
    } cases[] = {
        {"a newer layout",
         "CREATE TABLE ImageCo (Num INTEGER PRIMARY KEY, Name TEXT, Meaning TEXT);"
         "PRAGMA user_version = 99;",
         "newer version"},
        {"another program's database",
         "CREATE TABLE letters (id INTEGER PRIMARY KEY, body TEXT);"
         "INSERT INTO letters (body) VALUES ('Dear Sir');",
         "another program"},
    };
    for (const auto &c : cases) {
        TempDir dir;
        const QString file = cdk::CatalogueFilePath(dir.path());
        {
            auto other = cdk::db::Connection::open(file);
            other.exec(c.sql);
        }
        const QByteArray before = cdk::test::ReadFile(file);
        try {
            Catalogue catalogue(dir.path());
            FAIL() << c.what << " was opened";
        } catch (const cdk::DbError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.message))) << c.what << ": " << e.what();
            EXPECT_TRUE(e.message().contains(file)) << c.what << ": " << e.what();
        }
        // Not a byte written, not even the switch to write-ahead logging.
        EXPECT_EQ(cdk::test::ReadFile(file), before) << c.what;
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-wal"))) << c.what;
    }
}

TEST(Catalogue, OpeningAnExistingCatalogueOnlyNeverCreatesOne)
{
    TempDir dir;
    try {
        Catalogue catalogue(dir.path(), Catalogue::OpenMode::ExistingOnly);
        FAIL() << "a catalogue was made up";
    } catch (const cdk::DbError &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("no catalogue"))) << e.what();
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    {
        Catalogue create(dir.path());
    }
    EXPECT_NO_THROW(Catalogue(dir.path(), Catalogue::OpenMode::ExistingOnly));
}

TEST(Catalogue, ABatchThatWritesOnlyTheSnapshotLeavesTheCatalogueToOtherWriters)
{
    const struct
    {
        cdk::db::Lock lock;
        bool othersMayWrite;
    } cases[] = {{cdk::db::Lock::Deferred, true}, {cdk::db::Lock::Immediate, false}};
    for (const auto &c : cases) {
        TempDir dir;
        Catalogue checking(dir.path());
        checking.PrepareSnapshotTables();
        Catalogue adding(dir.path());
        // The other writer does not wait: a held lock shows at once, not after a timeout.
        sqlite3_busy_timeout(adding.connection().handle(), 0);

        cdk::db::BatchTransaction batch(checking.connection(), {}, c.lock);
        batch.aboutToWrite();
        checking.connection().exec(
            "INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES ('a', 1, 1, 1)");
        bool wrote = false;
        try {
            cdk::db::Transaction write(adding.connection());
            adding.connection().exec(
                "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'v', 0)");
            write.commit();
            wrote = true;
        } catch (const cdk::DbError &e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("locked"))) << e.what();
        }
        EXPECT_EQ(wrote, c.othersMayWrite);
        batch.commit();
        EXPECT_EQ(count(checking.connection(), "SELECT count(*) FROM tmp_main"), 1);
        checking.DeleteSnapshotFiles();
    }
}
