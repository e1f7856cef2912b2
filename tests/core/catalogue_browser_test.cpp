#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/Rows.h"
#include "support/TempDir.h"
#include "support/WalCheckpoint.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>

using cdk::CatalogueBrowser;
using cdk::FolderListing;
using cdk::ListingOrder;
using cdk::ListingRow;
using cdk::VolumeNameVerdict;
using cdk::test::Rows;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Volume 1 "Photos" (complete) holds /v/Docs with sub-folders b and A (A has a sub-folder of its
// own) and four files, two of which tie on size and on name without regard to case. Next to it
// lie folders that only look like sub-folders: /v/DOCS/c (another letter case), /v/Docs2/x (a
// longer name) and, on volume 2, /v/Docs/other. Two sub-folders, m and B, are known only from
// the folders below them, as an import records them. Volume 2 "Work's" did not finish its walk;
// volume 3 shares the name "Photos" and has lost its root folder row. Each volume keeps its folder
// count and size as its writer left them; volume 1's file count is one short of its rows.
const char *const kFixture = R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Complete, FoldersCount,
    TotalSize) VALUES
    (1, 1, 'Photos', 4, 'Default volume description', -2, 1, 9, 5000000057),
    (2, 8, 'Work''s', 1, NULL, 7, 0, 1, 100),
    (3, 99, 'Photos', 0, 'copy', 0, 1, 0, 0);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/v', 1, 0), (2, '/v/Docs', 1, 4), (3, '/v/Docs/b', 1, 0), (4, '/v/Docs/A', 1, 1),
    (5, '/v/Docs/A/deep', 1, 0), (6, '/v/DOCS/c', 1, 0), (7, '/v/Docs2/x', 1, 0),
    (8, '/v/Docs/other', 2, 1), (9, '/v/Docs/m/n', 1, 0), (10, '/v/Docs/B/q', 1, 0);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54, Unread) VALUES
    (1, 'b.txt', 2, 30, 1, 0, 0, 0, 0, 0),
    (2, 'a.txt', 2, 10, 2, 0, 0, 0, 0, 0),
    (3, 'c.TXT', 2, 5000000000, 3, 0, 0, 0, 0, 0),
    (4, 'A.txt', 2, 10, 4, 0, 0, 0, 0, 0),
    (5, 'deep.jpg', 4, 7, 5, 1, 2, 3, 4, 0),
    (6, 'w.doc', 8, 100, 0, 0, 0, 0, 0, 1);
)sql";

class Browser : public ::testing::Test
{
protected:
    void SetUp() override { catalogue.connection().exec(kFixture); }

    QStringList listing(std::int64_t pathNum, ListingOrder order, int page)
    {
        FolderListing listing(browser, pathNum, order);
        std::vector<ListingRow> rows;
        while (listing.fetch(page, rows)) {
        }
        return texts(rows);
    }

    static QStringList texts(const std::vector<ListingRow> &rows)
    {
        QStringList out;
        for (const ListingRow &row : rows)
            out << (row.isFolder ? u"[%1 %2]"_s.arg(row.name).arg(row.number)
                                 : u"%1 %2"_s.arg(row.name).arg(row.size));
        return out;
    }

    TempDir dir;
    cdk::Catalogue catalogue{dir.path()};
    CatalogueBrowser browser{catalogue};
};

} // namespace

TEST_F(Browser, VolumesComeInNumberOrderPageByPageWithRootSerialDescriptionAndCompleteness)
{
    QStringList seen;
    std::int64_t after = 0;
    for (auto page = browser.volumes(after, 2); !page.empty(); page = browser.volumes(after, 2)) {
        EXPECT_LE(page.size(), 2u);
        for (const cdk::VolumeInfo &v : page)
            seen << u"%1|%2|%3|%4|%5|%6|%7|%8"_s.arg(v.number)
                        .arg(v.name)
                        .arg(v.files)
                        .arg(v.rootFolder)
                        .arg(v.root)
                        .arg(v.serial)
                        .arg(v.description)
                        .arg(v.complete);
        after = page.back().number;
    }
    EXPECT_EQ(seen, (QStringList{u"1|Photos|4|1|/v|-2|Default volume description|1"_s,
                                 u"2|Work's|1|8|/v/Docs/other|7||0"_s, u"3|Photos|0|99||0|copy|1"_s}));

    ASSERT_TRUE(browser.volume(2));
    EXPECT_FALSE(browser.volume(2)->complete);
    EXPECT_FALSE(browser.volume(4));
    EXPECT_EQ(browser.volumesNamed(u"Photos"_s), (std::vector<std::int64_t>{1, 3}));
    EXPECT_TRUE(browser.volumesNamed(u"photos"_s).empty()) << "letter case counts in volume names";

    // The tree's folders of a volume: root first, in recorded order, only that volume's, paged.
    std::vector<cdk::FolderInfo> folders = browser.volumeFolders(1, 0, 3);
    ASSERT_EQ(folders.size(), 3u);
    for (const cdk::FolderInfo &f : browser.volumeFolders(1, folders.back().number))
        folders.push_back(f);
    QStringList paths;
    for (const cdk::FolderInfo &f : folders)
        paths << f.path;
    EXPECT_EQ(paths, (QStringList{u"/v"_s, u"/v/Docs"_s, u"/v/Docs/b"_s, u"/v/Docs/A"_s, u"/v/Docs/A/deep"_s,
                                  u"/v/DOCS/c"_s, u"/v/Docs2/x"_s, u"/v/Docs/m/n"_s, u"/v/Docs/B/q"_s}));
}

TEST_F(Browser, FolderListingFollowsTheSortRulesInEveryPageSize)
{
    const struct
    {
        ListingOrder order;
        QStringList rows;
    } cases[] = {
        // Sub-folders in the order the first folder below each was recorded.
        {ListingOrder::ByNumber,
         {u"[b 3]"_s, u"[A 4]"_s, u"[m 0]"_s, u"[B 0]"_s, u"b.txt 30"_s, u"a.txt 10"_s, u"c.TXT 5000000000"_s,
          u"A.txt 10"_s}},
        // Folders first both ways; names without regard to ASCII case, equal names by number
        // (files) or by the exact name (folders: b and B are two).
        {ListingOrder::NameAscending,
         {u"[A 4]"_s, u"[B 0]"_s, u"[b 3]"_s, u"[m 0]"_s, u"a.txt 10"_s, u"A.txt 10"_s, u"b.txt 30"_s,
          u"c.TXT 5000000000"_s}},
        {ListingOrder::NameDescending,
         {u"[m 0]"_s, u"[b 3]"_s, u"[B 0]"_s, u"[A 4]"_s, u"c.TXT 5000000000"_s, u"b.txt 30"_s, u"A.txt 10"_s,
          u"a.txt 10"_s}},
        // Folders before the files ascending, after them descending; sizes past 32 bits.
        {ListingOrder::SizeAscending,
         {u"[A 4]"_s, u"[B 0]"_s, u"[b 3]"_s, u"[m 0]"_s, u"a.txt 10"_s, u"A.txt 10"_s, u"b.txt 30"_s,
          u"c.TXT 5000000000"_s}},
        {ListingOrder::SizeDescending,
         {u"c.TXT 5000000000"_s, u"b.txt 30"_s, u"A.txt 10"_s, u"a.txt 10"_s, u"[A 4]"_s, u"[B 0]"_s,
          u"[b 3]"_s, u"[m 0]"_s}},
    };
    for (const auto &c : cases) {
        for (const int page : {1, 2, 5, 100})
            EXPECT_EQ(listing(2, c.order, page), c.rows) << "order " << int(c.order) << ", page " << page;
    }
    // A root folder "/" has its sub-folders right after the separator; a missing folder lists nothing.
    catalogue.connection().exec("INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES"
                                " (20, '/', 4, 0), (21, '/etc', 4, 0), (22, '/etc/x', 4, 0);");
    EXPECT_EQ(listing(20, ListingOrder::NameAscending, 10), QStringList{u"[etc 21]"_s});
    EXPECT_EQ(listing(404, ListingOrder::NameAscending, 10), QStringList{});
    // A folder without a row of its own lists its sub-folders by its path.
    FolderListing withoutRow(browser, 1, u"/v/Docs/m"_s, ListingOrder::NameAscending);
    std::vector<ListingRow> rows;
    EXPECT_FALSE(withoutRow.fetch(10, rows));
    EXPECT_EQ(texts(rows), QStringList{u"[n 9]"_s});
}

TEST_F(Browser, NamesListInNaturalOrderAcrossPagesBothWays)
{
    // Folder 40 holds numbered files and sub-folders as a camera or a download folder has them,
    // with ties by name (case, leading zeros) that the file numbers break.
    catalogue.connection().exec(
        "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES"
        " (40, '/n', 4, 6), (41, '/n/disc10', 4, 0), (42, '/n/disc9', 4, 0), (43, '/n/Disc1', 4, 0);"
        "INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, ModTime) VALUES"
        " (60, 'img10.jpg', 40, 1, 0, NULL), (61, 'IMG2.jpg', 40, 1, 0, 5), (62, 'img1.jpg', 40, 1, 0, NULL),"
        " (63, 'img02.jpg', 40, 1, 0, NULL), (64, 'img100.jpg', 40, 1, 0, NULL), (65, 'Img10.JPG', 40, 1, 0, NULL);");
    const QStringList ascending{u"[Disc1 43]"_s, u"[disc9 42]"_s, u"[disc10 41]"_s, u"img1.jpg 1"_s,
                                u"IMG2.jpg 1"_s, u"img02.jpg 1"_s, u"img10.jpg 1"_s, u"Img10.JPG 1"_s,
                                u"img100.jpg 1"_s};
    const QStringList descending{u"[disc10 41]"_s, u"[disc9 42]"_s, u"[Disc1 43]"_s, u"img100.jpg 1"_s,
                                 u"Img10.JPG 1"_s, u"img10.jpg 1"_s, u"img02.jpg 1"_s, u"IMG2.jpg 1"_s,
                                 u"img1.jpg 1"_s};
    for (const int page : {1, 2, 4, 100}) {
        EXPECT_EQ(listing(40, ListingOrder::NameAscending, page), ascending) << "page " << page;
        EXPECT_EQ(listing(40, ListingOrder::NameDescending, page), descending) << "page " << page;
    }
    // A file's modification time comes with its row where the walk recorded it.
    FolderListing listing(browser, 40, ListingOrder::NameAscending);
    std::vector<ListingRow> rows;
    while (listing.fetch(100, rows)) {
    }
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[4].name, u"IMG2.jpg"_s);
    EXPECT_EQ(rows[4].modified, std::optional<std::int64_t>(5));
    EXPECT_EQ(rows[3].modified, std::nullopt);
    EXPECT_EQ(browser.file(61)->modified, std::optional<std::int64_t>(5));
    EXPECT_EQ(browser.file(60)->modified, std::nullopt);
}

TEST_F(Browser, TheDataVersionMovesWithAnotherConnectionsCommitsOnly)
{
    const std::int64_t first = browser.dataVersion();
    EXPECT_EQ(browser.dataVersion(), first) << "nothing changed";
    ASSERT_TRUE(browser.setVolumeDescription(1, u"own write"_s));
    EXPECT_EQ(browser.dataVersion(), first) << "this connection's own write";
    {
        cdk::Catalogue other(dir.path());
        other.connection().exec("UPDATE Media SET MediaName = 'Renamed' WHERE MediaNum = 2");
    }
    const std::int64_t second = browser.dataVersion();
    EXPECT_NE(second, first);
    EXPECT_EQ(browser.dataVersion(), second);
}

TEST_F(Browser, ListingResumesAfterItsLastRowWhenRowsAreAddedBetweenPages)
{
    FolderListing listing(browser, 2, ListingOrder::NameAscending);
    std::vector<ListingRow> rows;
    ASSERT_TRUE(listing.fetch(6, rows)); // four folders, a.txt, A.txt
    // Another process adds a folder and files on both sides of the last row handed out.
    {
        cdk::Catalogue other(dir.path());
        other.connection().exec(
            "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (30, '/v/Docs/0', 1, 0);"
            "INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES"
            " (40, 'a.TXT', 2, 1, 0), (41, '0.txt', 2, 1, 0), (42, 'bb.txt', 2, 1, 0);");
    }
    const auto checkpoint = cdk::test::CheckpointFromAnotherConnection(dir.path());
    EXPECT_FALSE(checkpoint.busy) << "the listing holds a read transaction between pages";
    EXPECT_EQ(checkpoint.walBytes, 0);

    while (listing.fetch(1, rows)) {
    }
    // Every row once, in order; of the new ones, those after the last row handed out (a.TXT ties
    // with A.txt by name and comes after it by number).
    EXPECT_EQ(texts(rows),
              (QStringList{u"[A 4]"_s, u"[B 0]"_s, u"[b 3]"_s, u"[m 0]"_s, u"a.txt 10"_s, u"A.txt 10"_s,
                           u"a.TXT 1"_s, u"b.txt 30"_s, u"bb.txt 1"_s, u"c.TXT 5000000000"_s}));
}

TEST_F(Browser, PropertiesAndTotalsOfFileFolderVolumeAndCatalogue)
{
    const auto file = browser.file(5);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, u"deep.jpg"_s);
    EXPECT_EQ(file->path, u"/v/Docs/A"_s);
    EXPECT_EQ(file->volume, 1);
    EXPECT_EQ(file->volumeName, u"Photos"_s);
    EXPECT_EQ(file->size, 7);
    EXPECT_EQ(file->crc32, 5);
    EXPECT_EQ(file->md5, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(file->unread);
    EXPECT_TRUE(browser.file(6)->unread);
    EXPECT_FALSE(browser.file(77));
    // A file whose folder row is gone keeps its own facts, with empty folder and volume.
    catalogue.connection().exec(
        "INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES (50, 'lost', 404, 1, 9)");
    EXPECT_EQ(browser.file(50)->path, QString());
    EXPECT_EQ(browser.file(50)->volumeName, QString());

    const auto folder = browser.folder(4);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->path, u"/v/Docs/A"_s);
    EXPECT_EQ(folder->volumeName, u"Photos"_s);
    EXPECT_EQ(folder->files, 1);

    const cdk::Totals docs = browser.folderTotals(2);
    EXPECT_EQ(docs.files, 4);
    EXPECT_EQ(docs.bytes, 5000000050);
    EXPECT_EQ(browser.volumeTotals(2).incompleteVolumes, 1);
    EXPECT_EQ(browser.volumeTotals(404).volumes, 0);
    const cdk::Totals photos = browser.volumeTotals(1);
    EXPECT_EQ(photos.volumes, 1);
    EXPECT_EQ(photos.incompleteVolumes, 0);
    EXPECT_EQ(photos.folders, 9);
    EXPECT_EQ(photos.files, 5);
    EXPECT_EQ(photos.bytes, 5000000057);
    // The whole catalogue's totals are the sums of what each volume keeps, without reading a file
    // row: the file without a folder is in no volume, and volume 1 counts the files it was told of.
    const cdk::Totals all = browser.catalogueTotals();
    EXPECT_EQ(all.volumes, 3);
    EXPECT_EQ(all.incompleteVolumes, 1);
    EXPECT_EQ(all.folders, 10);
    EXPECT_EQ(all.files, 5);
    EXPECT_EQ(all.bytes, 5000000157);
    catalogue.connection().exec("UPDATE Media SET FoldersCount = 3, TotalSize = 1 WHERE MediaNum = 3");
    EXPECT_EQ(browser.catalogueTotals().folders, 13);
    EXPECT_EQ(browser.catalogueTotals().bytes, 5000000158);

    // On disk: every file directly in the database directory, hidden ones too, but no subfolder.
    const std::int64_t before = browser.databaseDirectoryBytes();
    EXPECT_GE(before, QFileInfo(cdk::CatalogueFilePath(dir.path())).size());
    dir.write(u".hidden"_s, QByteArray(1000, 'x'));
    dir.write(u"sub/inner.bin"_s, QByteArray(500, 'x'));
    EXPECT_EQ(browser.databaseDirectoryBytes(), before + 1000);
}

TEST_F(Browser, DescriptionsAreStoredWholeOneRowPerFileAndOnTheVolumeRowForVolumes)
{
    auto &c = catalogue.connection();
    EXPECT_EQ(browser.file(1)->description, QString());
    const QString long_(300, u'd');
    ASSERT_TRUE(browser.setFileDescription(1, u"it's mine"_s));
    ASSERT_TRUE(browser.setFileDescription(1, long_));
    EXPECT_EQ(Rows(c, "SELECT FileNum FROM Descrs"), QStringList{u"1"_s});
    EXPECT_EQ(browser.file(1)->description, long_) << "nothing is cut";
    ASSERT_TRUE(browser.setFileDescription(1, QString()));
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Descrs WHERE FileNum = 1 AND DescString = ''"),
              QStringList{u"1"_s});
    EXPECT_FALSE(browser.setFileDescription(404, u"x"_s));
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Descrs"), QStringList{u"1"_s});

    ASSERT_TRUE(browser.setVolumeDescription(3, u"Bob's copy"_s));
    EXPECT_EQ(browser.volume(3)->description, u"Bob's copy"_s);
    EXPECT_EQ(browser.volume(1)->description, u"Default volume description"_s)
        << "the namesake keeps its own";
    EXPECT_FALSE(browser.setVolumeDescription(404, u"x"_s));
    EXPECT_EQ(Rows(c, "SELECT count(*) FROM Descrs"), QStringList{u"1"_s});
}

TEST_F(Browser, VolumeNamesAreCheckedExactlyAndRenamingActsOnTheNumberedVolumeOnly)
{
    const struct
    {
        QString name;
        std::int64_t except;
        VolumeNameVerdict verdict;
        std::int64_t takenBy;
    } cases[] = {
        {u""_s, 0, VolumeNameVerdict::Empty, 0},
        {u"Photos"_s, 0, VolumeNameVerdict::Taken, 1},
        {u"Photos"_s, 1, VolumeNameVerdict::Taken, 3},    // its namesake still has it
        {u"Work's"_s, 2, VolumeNameVerdict::Accepted, 0}, // a volume's own name is not taken
        {u"Work's"_s, 0, VolumeNameVerdict::Taken, 2},
        {u"photos"_s, 0, VolumeNameVerdict::Accepted, 0}, // letter case counts
        {u"Bob's"_s, 0, VolumeNameVerdict::Accepted, 0},  // an apostrophe is a plain character
        {u"ab"_s, 0, VolumeNameVerdict::TooShort, 0},
        {u"ab"_s, 2, VolumeNameVerdict::Accepted, 0}, // a rename may be short
        {u" ab "_s, 0, VolumeNameVerdict::TooShort, 0}, // blanks do not lengthen a name
        {u"    "_s, 0, VolumeNameVerdict::TooShort, 0},
        {u"abc"_s, 0, VolumeNameVerdict::Accepted, 0},
        {u"x' OR '1'='1"_s, 0, VolumeNameVerdict::Accepted, 0}, // SQL text stays text
    };
    for (const auto &c : cases) {
        const cdk::VolumeNameCheck check = browser.checkVolumeName(c.name, c.except);
        EXPECT_EQ(check.verdict, c.verdict) << c.name.toStdString() << " except " << c.except;
        EXPECT_EQ(check.takenBy, c.takenBy) << c.name.toStdString() << " except " << c.except;
    }

    EXPECT_EQ(browser.renameVolume(3, u""_s).verdict, VolumeNameVerdict::Empty);
    EXPECT_EQ(browser.renameVolume(3, u"Work's"_s).verdict, VolumeNameVerdict::Taken);
    EXPECT_EQ(browser.volume(3)->name, u"Photos"_s);
    // Of two volumes of one name, the one whose number is given is renamed.
    EXPECT_EQ(browser.renameVolume(3, u"Photos (copy)"_s).verdict, VolumeNameVerdict::Accepted);
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT MediaNum, MediaName FROM Media ORDER BY MediaNum"),
              (QStringList{u"1|Photos"_s, u"2|Work's"_s, u"3|Photos (copy)"_s}));
    EXPECT_THROW(browser.renameVolume(404, u"New"_s), cdk::Error);
}

TEST_F(Browser, Md5ColumnsAreReportedAsTheTableHasThem)
{
    EXPECT_TRUE(browser.hasMd5Columns());
    catalogue.connection().exec(
        "DROP INDEX indMd5; DROP INDEX indMd5Size; ALTER TABLE ImageCo DROP COLUMN MD54;");
    EXPECT_FALSE(browser.hasMd5Columns());
}
