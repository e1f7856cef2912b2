// How the catalogue is read: a pass over many rows through a few pages of cache, and several short
// statements under one read.
#include "core/Error.h"
#include "exchange/CsvExport.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QString>

#include <sqlite3.h>

#include <functional>

using cdk::Catalogue;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Reads back the connection's cache_size as SQLite reports it: a positive value counts pages, a
// negative one counts kibibytes, so a setting of -12345 comes back as -12345.
std::int64_t cacheSize(cdk::db::Connection &connection)
{
    cdk::db::Statement size = connection.prepare("PRAGMA cache_size");
    size.step();
    return size.int64(0);
}

// Bytes of memory the connection's page cache holds now.
int cacheBytes(cdk::db::Connection &connection)
{
    int used = 0;
    int highwater = 0;
    // Only the current value is used; the last argument 0 leaves the high-water mark unreset.
    sqlite3_db_status(connection.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
    return used;
}

// Page size in bytes, used below to turn the cache's bytes into a number of pages.
std::int64_t pageSize(cdk::db::Connection &connection)
{
    cdk::db::Statement size = connection.prepare("PRAGMA page_size");
    size.step();
    return size.int64(0);
}

// One count statement, so inside a ReadTransaction it sees the state that transaction read first.
std::int64_t mediaCount(cdk::db::Connection &connection)
{
    cdk::db::Statement count = connection.prepare("SELECT count(*) FROM Media");
    count.step();
    return count.int64(0);
}

} // namespace

TEST(SinglePass, ReadsThroughAFewPagesAndGivesTheConnectionItsOwnCacheBackAfterTheOutermostScope)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    auto &c = catalogue.connection();
    // A kibibyte setting that no pass would choose, so a restored value cannot be mistaken for one
    // a pass left behind.
    c.exec("PRAGMA cache_size = -12345");
    {
        const cdk::db::SinglePass outer(c);
        // Inside a pass the cache is 16 pages, and the nested scope below keeps the same figure.
        EXPECT_EQ(cacheSize(c), 16);
        {
            const cdk::db::SinglePass inner(c);
            EXPECT_EQ(cacheSize(c), 16);
        }
        EXPECT_EQ(cacheSize(c), 16) << "the inner scope leaves the outer one's cache";
    }
    // Only leaving the outermost scope puts back the connection's own setting.
    EXPECT_EQ(cacheSize(c), -12345);

    // A failure inside the scope still gives the cache back.
    try {
        const cdk::db::SinglePass pass(c);
        // The unknown column makes exec throw DbError while the pass is alive, so the cache has to
        // be given back as the stack unwinds.
        c.exec("SELECT no_such_column FROM ImageCo");
    } catch (const cdk::DbError &) {
    }
    EXPECT_EQ(cacheSize(c), -12345);
}

TEST(SinglePass, EveryPassOverTheFilesLeavesTheCacheSmallAndAsItWas)
{
    // One volume of so many files that even the smallest index that adds up their sizes takes many
    // pages: read through the connection's own cache, a pass would leave them all in it.
    TempDir dir;
    {
        Catalogue catalogue(dir.path());
        auto &c = catalogue.connection();
        // 60000 rows with long names fill many pages of ImageCo and its indexes; FilesCount on the
        // volume and the folder matches that row count.
        c.exec("INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'big', 60000);"
               "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (1, '/media/big', 1, 60000);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000)"
               " INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54)"
               " SELECT printf('file %05d with a name as long as a real one.dat', i),"
               " 1, i, i, 0, 0, 0, 0 FROM n;");
    }
    std::int64_t page = 0;
    std::int64_t ownCache = 0;
    {
        // A control connection with no pass sums the same rows through its own cache, which shows
        // the data takes more than 40 pages; each pass below must then stay under 24.
        Catalogue control(dir.path());
        page = pageSize(control.connection());
        ownCache = cacheSize(control.connection());
        cdk::db::Statement scan = control.connection().prepare("SELECT count(*), sum(FileSize) FROM ImageCo");
        scan.step();
        ASSERT_GT(cacheBytes(control.connection()), 40 * page) << "the files take many pages";
    }

    // Turns a search text into a pass; the hit callback drops every hit, because only the cache
    // after the run is checked.
    const auto search = [](const QString &text) {
        return [text](Catalogue &catalogue) {
            cdk::RunSearch(catalogue, text, false, [](const cdk::SearchHit &) {});
        };
    };
    const struct
    {
        const char *name;
        std::function<void(Catalogue &)> pass;
    } cases[] = {
        {"wildcard search", search(u"*.zzz"_s)},
        {"listing every file", search(u"*"_s)},
        {"search for the digest of zeros", search(u"00000000000000000000000000000000"_s)},
        {"export",
         [](Catalogue &catalogue) {
             cdk::JobProgress progress;
             cdk::test::RecordingReporter reporter;
             cdk::ExportVolume(catalogue, 1, [](QByteArrayView) {}, progress, reporter);
         }},
        {"catalogue totals", [](Catalogue &catalogue) { cdk::CatalogueBrowser(catalogue).catalogueTotals(); }},
        {"volume totals", [](Catalogue &catalogue) { cdk::CatalogueBrowser(catalogue).volumeTotals(1); }},
    };
    for (const auto &c : cases) {
        // A fresh Catalogue for each case, so its cache starts empty and no earlier case adds to
        // the 24-page limit.
        Catalogue catalogue(dir.path());
        c.pass(catalogue);
        EXPECT_LT(cacheBytes(catalogue.connection()), 24 * page) << c.name;
        // The pass must leave cache_size at the value a freshly opened connection had.
        EXPECT_EQ(cacheSize(catalogue.connection()), ownCache) << c.name;
    }
}

TEST(ReadTransaction, StatementsReadOneStateUntilItEndsAndAnOpenTransactionIsLeftToItsOwner)
{
    TempDir dir;
    Catalogue reader(dir.path());
    // Two Catalogue objects on one directory are two connections, so the writer's commit can land
    // between two reads of the reader.
    Catalogue writer(dir.path());
    const auto addVolume = [&writer] {
        writer.connection().exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'v', 0)");
    };
    auto &c = reader.connection();
    {
        const cdk::db::ReadTransaction read(c);
        // The first statement fixes what the read sees; addVolume commits only after it.
        EXPECT_EQ(mediaCount(c), 0);
        addVolume();
        EXPECT_EQ(mediaCount(c), 0) << "the second statement reads what the first one read";
    }
    // Autocommit again means the read transaction this scope began has ended.
    EXPECT_TRUE(sqlite3_get_autocommit(c.handle()));
    EXPECT_EQ(mediaCount(c), 1);

    // A statement of the connection that is half-way through its rows goes on after it.
    addVolume();
    // names holds one of two rows; the ReadTransaction opened inside must neither reset nor finish
    // it.
    cdk::db::Statement names = c.prepare("SELECT MediaName FROM Media");
    ASSERT_TRUE(names.step());
    {
        const cdk::db::ReadTransaction read(c);
        // Two rows now: the one added before the first scope ended and the one added just above.
        EXPECT_EQ(mediaCount(c), 2);
    }
    EXPECT_TRUE(names.step()) << "the second row";
    EXPECT_FALSE(names.step());
    names.reset();

    // own keeps a write transaction open with an uncommitted row; the read scope sees that row (3)
    // and leaves the commit to own.
    cdk::db::Transaction own(c);
    c.exec("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'own', 0)");
    {
        const cdk::db::ReadTransaction read(c);
        EXPECT_EQ(mediaCount(c), 3);
    }
    ASSERT_TRUE(own.isActive()) << "the transaction that was open stays open";
    own.commit();
    // The other connection sees the third row once own has committed it.
    EXPECT_EQ(mediaCount(writer.connection()), 3);
}
