/*
 * Tests the catalogue search against a small fixture of volumes, folders and files. ClassifySearch
 * decides from the text alone whether it is a wildcard mask, a CRC32, an MD5 or a name beginning.
 * SearchCursor hands out hits in pieces through fetch and reports the files examined against
 * total(). RunSearch runs the same search with a callback per hit, a stop request and a reason
 * when the text can find nothing. Separate tests check paging while another connection writes, and
 * searches across number segments.
 */
#include "core/Error.h"
#include "core/NativeName.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"
#include "support/TempDir.h"
#include "support/WalCheckpoint.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <functional>
#include <set>

using cdk::Catalogue;
using cdk::SearchCursor;
using cdk::SearchHit;
using cdk::SearchKind;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Two volumes; "Lost.bin" sits in a folder row that is gone, "Orphan.txt" in a folder whose volume
// row is gone. CRC32 89ABCDEF is stored as -1985229329; the MD5 of "abc" as the four integers below.
const char *const kFixture = R"sql(
INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'Holiday', 0), (2, 3, 'Work''s disc', 0);
INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES
    (1, '/media/u/HOLIDAY', 1, 0), (2, '/media/u/HOLIDAY/Docs', 1, 0), (3, '/srv/work', 2, 0), (4, '/gone/volume', 9, 0);
INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) VALUES
    (1, 'O''BRIEN.txt', 2, 5000000000, -1985229329, 0, 0, 0, 0),
    (2, 'o''brien-2.doc', 3, 12, 7, -1739587184, -1336946116, 2101319382, 1920983336),
    (3, 'OBrien.txt', 1, 3, 8, 1, 2, 3, 4),
    (4, '100%_done.txt', 1, 4, -1985229329, 0, 0, 0, 0),
    (5, '100x_done.txt', 1, 5, 9, 5, 6, 7, 8),
    (6, '89abcdef.bin', 1, 6, 10, 9, 10, 11, 12),
    (7, 'Été.txt', 2, 7, 11, 13, 14, 15, 16),
    (8, 'Lost.bin', 77, 8, 12, 17, 18, 19, 20),
    (9, 'Orphan.txt', 4, 9, 13, 21, 22, 23, 24);
)sql";

// Each test gets its own temporary folder and catalogue. dir is declared before catalogue, so the
// folder exists before the catalogue opens in it.
class Search : public ::testing::Test
{
protected:
    // The fixture rows go in before every test; the CRC32, MD5 and name cases depend on their
    // stored values.
    void SetUp() override { catalogue.connection().exec(kFixture); }

    std::vector<SearchHit> all(const QString &text, bool stringIsFileName = false)
    {
        SearchCursor cursor(catalogue, text, stringIsFileName);
        std::vector<SearchHit> hits;
        // fetch appends to hits and returns true while the search may have more. The empty body
        // simply keeps fetching until it returns false.
        while (cursor.fetch(1000, hits)) {
        }
        return hits;
    }

    QStringList names(const QString &text, bool stringIsFileName = false)
    {
        QStringList found;
        for (const SearchHit &hit : all(text, stringIsFileName))
            found << hit.name;
        // Sorted, so the tests compare sets of names rather than hit order.
        found.sort();
        return found;
    }

    TempDir dir;
    Catalogue catalogue{dir.path()};
};

} // namespace

// A * or ? makes a mask even when the text is taken as a file name. Otherwise, unless it is a file
// name, exactly 8 hex digits in either case mean CRC32 and exactly 32 mean MD5. Anything else is a
// name beginning: 9 digits, 31 zeros, or a G.
TEST(SearchClassification, WildcardsFirstThenHexadecimalByLengthElseNameBeginning)
{
    const QString zeros(32, u'0');
    const struct
    {
        QString text;
        bool stringIsFileName;
        SearchKind kind;
    } cases[] = {
        {u"89ABCDEF"_s, false, SearchKind::Crc32},
        {u"89abcdef"_s, false, SearchKind::Crc32},
        {u"89ABCDEF"_s, true, SearchKind::NameBeginning},
        {u"readme.t"_s, false, SearchKind::NameBeginning},
        {u"89ABCDEG"_s, false, SearchKind::NameBeginning},
        {u"89ABCDE*"_s, false, SearchKind::Wildcard},
        {u"89ABCDE?"_s, true, SearchKind::Wildcard},
        {u"89ABCDEF0"_s, false, SearchKind::NameBeginning},
        {zeros, false, SearchKind::Md5},
        {u"900150983cd24fb0d6963f7d28e17f72"_s, false, SearchKind::Md5},
        {zeros, true, SearchKind::NameBeginning},
        {zeros.left(31), false, SearchKind::NameBeginning},
        {u"o'Brien"_s, false, SearchKind::NameBeginning},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cdk::ClassifySearch(c.text, c.stringIsFileName), c.kind)
            << c.text.toStdString() << (c.stringIsFileName ? " as file name" : "");
}

TEST_F(Search, Crc32InEitherCaseFindsTheStoredNegativeValue)
{
    // 0x89ABCDEF is too large for a signed 32-bit value, so it is stored as -1985229329; files 1
    // and 4 hold it.
    const QStringList expected{u"100%_done.txt"_s, u"O'BRIEN.txt"_s};
    EXPECT_EQ(names(u"89ABCDEF"_s), expected);
    EXPECT_EQ(names(u"89abcdef"_s), expected);
    // Chosen as a file name, the same text is a name beginning.
    EXPECT_EQ(names(u"89ABCDEF"_s, true), QStringList{u"89abcdef.bin"_s});
}

TEST_F(Search, Crc32OfAFileThatCouldNotBeReadIsNoChecksumToFind)
{
    // Both rows hold CRC32 0, but only the row with Unread 0 counts as a checksum. The unreadable
    // file is missing from the CRC32 hits yet still found by its name.
    catalogue.connection().exec("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, Unread) VALUES"
                                " ('unreadable.iso', 1, 700, 0, 1), ('zero sum.bin', 1, 4, 0, 0)");
    EXPECT_EQ(names(u"00000000"_s), QStringList{u"zero sum.bin"_s});
    EXPECT_EQ(names(u"unread"_s), QStringList{u"unreadable.iso"_s}) << "its name is still found";
}

TEST_F(Search, Md5FindsItsDigestAndThirtyTwoZerosFindNothingAndSayWhy)
{
    EXPECT_EQ(names(u"900150983cd24fb0d6963f7d28e17f72"_s), QStringList{u"o'brien-2.doc"_s});
    // The files catalogued without MD5 hold zeros in its place; they have no digest to find.
    const QString zeros(32, u'0');
    EXPECT_TRUE(names(zeros).isEmpty());
    // outcome.nothingToFind carries the reason text. SearchFindsNothing takes no catalogue, so it
    // judges the text alone, and it returns empty text when there is something to find.
    const cdk::SearchOutcome outcome = cdk::RunSearch(catalogue, zeros, false, [](const SearchHit &) {});
    EXPECT_EQ(outcome.hits, 0);
    EXPECT_TRUE(outcome.nothingToFind.contains(u"no MD5"_s)) << outcome.nothingToFind.toStdString();
    // As a name beginning the same text is searched as any other.
    EXPECT_TRUE(cdk::SearchFindsNothing(zeros, true).isEmpty());
    EXPECT_TRUE(cdk::SearchFindsNothing(u"900150983cd24fb0d6963f7d28e17f72"_s).isEmpty());
}

TEST_F(Search, NameBeginningIsAPrefixMatchIgnoringCaseWithApostrophesAndLikeCharactersAsText)
{
    // Case is ignored and the apostrophe is matched as a character. O'BRIEN.txt and o'brien-2.doc
    // both begin with o'Brien; OBrien.txt does not.
    EXPECT_EQ(names(u"o'Brien"_s), (QStringList{u"O'BRIEN.txt"_s, u"o'brien-2.doc"_s}));
    EXPECT_EQ(names(u"O'BRIEN.TXT"_s), QStringList{u"O'BRIEN.txt"_s});
    EXPECT_EQ(names(u"obrien"_s), QStringList{u"OBrien.txt"_s});
    // % and _ are taken literally, so 100%_ does not also match 100x_done.txt as a LIKE pattern
    // would; 100 alone matches both.
    EXPECT_EQ(names(u"100%_"_s), QStringList{u"100%_done.txt"_s});
    EXPECT_EQ(names(u"100"_s), (QStringList{u"100%_done.txt"_s, u"100x_done.txt"_s}));
    EXPECT_EQ(names(u"Ét"_s), QStringList{u"Été.txt"_s});
    // The first text is longer than the name it resembles, and no name begins with an apostrophe,
    // so both find nothing.
    EXPECT_TRUE(names(u"o'Brien.txt."_s).isEmpty());
    EXPECT_TRUE(names(u"'"_s).isEmpty());
}

TEST_F(Search, HitsCarryFolderAndVolumeOrEmptyTextsWhereTheirRowsAreMissing)
{
    // * matches every file, and the hits come in file-number order 1 to 9.
    std::vector<SearchHit> hits = all(u"*"_s);
    ASSERT_EQ(hits.size(), 9u) << "every file, the last one included";
    for (std::size_t i = 0; i < hits.size(); ++i)
        EXPECT_EQ(hits[i].fileNum, std::int64_t(i + 1)) << "file-number order";

    EXPECT_EQ(hits[0].name, u"O'BRIEN.txt"_s);
    EXPECT_EQ(hits[0].path, u"/media/u/HOLIDAY/Docs"_s);
    // 5000000000 is past 32 bits and must come back whole.
    EXPECT_EQ(hits[0].size, 5000000000);
    EXPECT_EQ(hits[0].volume, u"Holiday"_s);
    EXPECT_EQ(hits[1].volume, u"Work's disc"_s);

    // Lost.bin points at folder 77, which has no row. The hit is still given, with empty folder
    // and volume.
    EXPECT_EQ(hits[7].name, u"Lost.bin"_s);
    EXPECT_EQ(hits[7].size, 8);
    EXPECT_TRUE(hits[7].path.isEmpty());
    EXPECT_TRUE(hits[7].volume.isEmpty());

    // Orphan.txt's folder exists but names volume 9, which has no row, so the folder is shown and
    // the volume is empty.
    EXPECT_EQ(hits[8].name, u"Orphan.txt"_s);
    EXPECT_EQ(hits[8].path, u"/gone/volume"_s);
    EXPECT_TRUE(hits[8].volume.isEmpty());
}

TEST_F(Search, WildcardPatternsMatchWholeNamesWithoutRegardToCase)
{
    // The mask must match the whole name without regard to case, so *.TXT finds Été.txt too. *.tx
    // finds nothing because a mask is not a prefix.
    EXPECT_EQ(names(u"*.TXT"_s), (QStringList{u"100%_done.txt"_s, u"100x_done.txt"_s, u"O'BRIEN.txt"_s,
                                              u"OBrien.txt"_s, u"Orphan.txt"_s, u"Été.txt"_s}));
    // ? stands for exactly one character. OBrien.txt matches; O'BRIEN.txt and o'brien-2.doc have
    // two characters before brien.
    EXPECT_EQ(names(u"?brien*"_s), QStringList{u"OBrien.txt"_s});
    EXPECT_TRUE(names(u"*.tx"_s).isEmpty());
}

TEST_F(Search, CursorHandsOutEachHitOnceInPiecesAndWithinAnExaminationBudget)
{
    SearchCursor cursor(catalogue, u"*.txt"_s);
    // total() counts every file in the catalogue, not the hits: 9 here, though only 6 match.
    EXPECT_EQ(cursor.total(), 9);
    std::vector<SearchHit> hits;
    // Two hits end this fetch after three files: files 1 and 3 match, file 2 (a .doc) does not.
    EXPECT_TRUE(cursor.fetch(2, hits));
    EXPECT_EQ(hits.size(), 2u);
    EXPECT_EQ(cursor.examined(), 3);
    // A budget of two files ends the call however many hits were asked for.
    EXPECT_TRUE(cursor.fetch(100, hits, nullptr, 2));
    // The budget of two files (4 and 5, both matching) ends that call with examined at 5. Hits are
    // appended across calls, so the vector now holds 4.
    EXPECT_EQ(cursor.examined(), 5);
    EXPECT_EQ(hits.size(), 4u);
    // fetch returns false once the scan has passed the last file, and atEnd then holds.
    while (cursor.fetch(1, hits)) {
    }
    EXPECT_TRUE(cursor.atEnd());
    EXPECT_EQ(cursor.examined(), 9);
    QStringList found;
    for (const SearchHit &hit : hits)
        found << hit.name;
    EXPECT_EQ(found, (QStringList{u"O'BRIEN.txt"_s, u"OBrien.txt"_s, u"100%_done.txt"_s, u"100x_done.txt"_s,
                                  u"Été.txt"_s, u"Orphan.txt"_s}));
}

TEST_F(Search, AScanThatFindsNothingStillReturnsWithinItsBudgetAndCountsEveryFile)
{
    SearchCursor cursor(catalogue, u"*.zzzq"_s);
    std::vector<SearchHit> hits;
    std::atomic<bool> stop{true};
    // With the stop flag already set, fetch returns true at once, as for a search that can go on,
    // and has looked at no file.
    EXPECT_TRUE(cursor.fetch(100, hits, &stop));
    EXPECT_EQ(cursor.examined(), 0) << "a stop asked before the fetch looks at nothing";

    std::vector<std::int64_t> examined;
    // A budget of four ends the first two calls at 4 and 8. The third call examines file 9 and
    // returns false, so its count is never pushed.
    while (cursor.fetch(100, hits, nullptr, 4))
        examined.push_back(cursor.examined());
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(examined, (std::vector<std::int64_t>{4, 8}));
    EXPECT_EQ(cursor.examined(), 9);
    EXPECT_EQ(cursor.total(), 9);
}

TEST_F(Search, StoredHitsCarryTheStoredBytesOfWhatTextHitsShowAsText)
{
    const QByteArray odd("caf\xE9.txt"); // Latin-1, not UTF-8
    // The name is bound as raw bytes that are not UTF-8. The folder of volume 2 is then rewritten
    // with raw bytes too, so both a name and a path need the carrying conversion.
    catalogue.connection()
        .prepare("INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES (10, ?, 3, 10, 0)")
        .bindUtf8(1, odd)
        .run();
    catalogue.connection().exec("UPDATE Paths SET PathString = CAST(X'2F7372762FE9' AS TEXT) WHERE PathNum = 3");

    for (const QString &text : {u"*"_s, u"caf?.txt"_s, u"*O*"_s}) {
        SCOPED_TRACE(text.toStdString());
        std::vector<SearchHit> shown;
        std::vector<cdk::StoredHit> stored;
        // Both cursors run the same text: one fills SearchHit with text, the other StoredHit with
        // the stored bytes. Hits must pair up by file number, and FromNativeName of each byte
        // field must give the matching text field.
        SearchCursor forText(catalogue, text), forBytes(catalogue, text);
        while (forText.fetch(3, shown)) {
        }
        while (forBytes.fetch(3, stored)) {
        }
        ASSERT_EQ(stored.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(stored[i].fileNum, shown[i].fileNum);
            EXPECT_EQ(cdk::FromNativeName(stored[i].name), shown[i].name);
            EXPECT_EQ(cdk::FromNativeName(stored[i].path), shown[i].path);
            EXPECT_EQ(stored[i].size, shown[i].size);
            EXPECT_EQ(cdk::FromNativeName(stored[i].volume), shown[i].volume);
        }
    }
    std::vector<cdk::StoredHit> stored;
    SearchCursor cursor(catalogue, u"caf?.txt"_s);
    cursor.fetch(10, stored);
    ASSERT_EQ(stored.size(), 1u);
    // The stored bytes come back unchanged rather than re-encoded through text.
    EXPECT_EQ(stored[0].name, odd);
    EXPECT_EQ(stored[0].path, QByteArray("/srv/\xE9"));
    EXPECT_EQ(stored[0].volume, QByteArray("Work's disc"));
}

TEST_F(Search, StoppingKeepsTheHitsSoFarAndReportsProgress)
{
    cdk::JobProgress progress;
    QStringList found;
    // The callback asks for a stop on the third hit. The run ends there, keeping those three, and
    // its progress counters match the outcome.
    const cdk::SearchOutcome outcome = cdk::RunSearch(
        catalogue, u"*"_s, false,
        [&](const SearchHit &hit) {
            found << hit.name;
            if (found.size() == 3)
                progress.requestStop();
        },
        &progress);
    // progress.files() ends equal to the files the search examined, and filesTotal() to the
    // catalogue's 9 files.
    const std::int64_t lastExamined = progress.files(), lastTotal = progress.filesTotal();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(found, (QStringList{u"O'BRIEN.txt"_s, u"o'brien-2.doc"_s, u"OBrien.txt"_s}));
    EXPECT_EQ(outcome.hits, 3);
    EXPECT_EQ(lastExamined, outcome.examined);
    EXPECT_EQ(lastTotal, 9);

    const cdk::SearchOutcome whole = cdk::RunSearch(catalogue, u"*"_s, false, [](const SearchHit &) {});
    EXPECT_FALSE(whole.stopped);
    EXPECT_EQ(whole.hits, 9);
    EXPECT_EQ(whole.examined, 9);
}

TEST_F(Search, MalformedMaskAndEmptyTextAreRefused)
{
    try {
        // An unclosed [ set makes the constructor throw an Error whose message quotes the mask
        // before saying where it failed.
        SearchCursor cursor(catalogue, u"[a-*"_s);
        FAIL() << "a set that is never closed is no mask";
    } catch (const cdk::Error &error) {
        EXPECT_TRUE(error.message().startsWith(u"'[a-*' is an invalid mask at ("_s)) << error.what();
    }
    // An empty text is refused as well.
    EXPECT_THROW(SearchCursor(catalogue, QString()), cdk::Error);
}

TEST(SearchPaging, EveryKindResumesAfterItsLastFileAndHoldsNoSnapshotBetweenFetches)
{
    TempDir dir;
    Catalogue catalogue(dir.path());
    // file00 .. file11: one CRC32 (5), no MD5, sizes 3 1 2 3 1 2 ... so the CRC32 order (size,
    // then number) differs from the number and name orders.
    {
        cdk::db::Statement add = catalogue.connection().prepare(
            "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES (?, 1, ?, 5)");
        for (int i = 0; i < 12; ++i)
            add.bindAll(u"file%1"_s.arg(i, 2, 10, QLatin1Char('0')), std::int64_t(3 - i % 3)).run();
    }
    using Key = std::pair<QString, std::int64_t>; // compared as the kind orders its hits
    const struct
    {
        QString text;
        SearchKind kind;
        std::function<Key(const SearchHit &)> key;
        // Only in file-number order does file03x fall after the cursor's place. Its name sorts
        // between file03 and file04, and its size 0 sorts before every size already handed out.
        bool earlyNewFileFound; // file03x, added after the first page, size 0
    } cases[] = {
        {u"*"_s, SearchKind::Wildcard,
         [](const SearchHit &h) {
             return Key{QString(), h.fileNum};
         },
         true},
        {u"FILE"_s, SearchKind::NameBeginning,
         [](const SearchHit &h) {
             return Key{h.name.toLower(), h.fileNum};
         },
         false},
        {u"00000005"_s, SearchKind::Crc32,
         [](const SearchHit &h) {
             // Zero-padded to 20 digits, so comparing the texts compares the sizes as numbers.
             return Key{u"%1"_s.arg(h.size, 20, 10, QLatin1Char('0')), h.fileNum};
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SearchCursor cursor(catalogue, c.text);
        ASSERT_EQ(cursor.kind(), c.kind);
        std::vector<SearchHit> hits;
        ASSERT_TRUE(cursor.fetch(5, hits));
        ASSERT_EQ(hits.size(), 5u);

        // Another process adds one file before and one after the cursor's place, and empties the log.
        std::int64_t early = 0, late = 0;
        {
            // The second connection writes both rows and leaves scope before the checkpoint is
            // tried.
            Catalogue other(dir.path());
            other.connection().exec(
                "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('file03x', 1, 0, 5)");
            early = other.connection().lastInsertRowId();
            other.connection().exec(
                "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('file99', 1, 9, 5)");
            late = other.connection().lastInsertRowId();
        }
        // An SQLite WAL checkpoint can only empty the log when no reader holds an older snapshot.
        // A busy result or leftover log bytes would mean the cursor kept a read transaction open
        // between fetches.
        const auto checkpoint = cdk::test::CheckpointFromAnotherConnection(dir.path());
        EXPECT_FALSE(checkpoint.busy) << "the cursor holds a read transaction between fetches";
        EXPECT_EQ(checkpoint.walBytes, 0);

        // Resuming after its last file, the cursor must also find file99, and must never repeat or
        // skip one of the original twelve.
        while (cursor.fetch(2, hits)) {
        }
        std::set<std::int64_t> numbers;
        for (const SearchHit &hit : hits)
            EXPECT_TRUE(numbers.insert(hit.fileNum).second) << "handed out twice: " << hit.name.toStdString();
        for (std::int64_t num = 1; num <= 12; ++num)
            EXPECT_TRUE(numbers.count(num)) << "file " << num << " was never handed out";
        EXPECT_TRUE(numbers.count(late));
        EXPECT_EQ(numbers.count(early) == 1, c.earlyNewFileFound);
        EXPECT_EQ(hits.size(), 13u + (c.earlyNewFileFound ? 1 : 0));
        // Strictly rising keys show that the pages join in the kind's order without repeats.
        for (std::size_t i = 1; i < hits.size(); ++i)
            EXPECT_LT(c.key(hits[i - 1]), c.key(hits[i]))
                << hits[i - 1].name.toStdString() << " before " << hits[i].name.toStdString();
        // Removes the two added rows, so the next case starts from the same twelve.
        catalogue.connection().exec("DELETE FROM ImageCo WHERE Num > 12");
    }
}

TEST(SearchSegments, IndexedSearchesFindFilesInEverySegmentOnceWhateverTheFetchSize)
{
    // File numbers in segments 0, 1 and 3 (2 holds nothing, as after a deleted volume), all with one
    // CRC32, one MD5 and names that begin alike; a file added after the search began, in a segment
    // of its own, is found as well.
    TempDir dir;
    Catalogue catalogue(dir.path());
    // Numbers are split into segments of 2^kSegmentBits. The rows sit at both edges of segments 0
    // and 1, inside 1 and in 3, leaving segment 2 empty.
    const std::int64_t segment = std::int64_t(1) << cdk::kSegmentBits;
    cdk::db::Statement add =
        catalogue.connection().prepare("INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32, MD51, MD52, "
                                       "MD53, MD54) VALUES (?, ?, 1, 7, 42, 1, 2, 3, 4)");
    const std::int64_t numbers[] = {3, segment - 1, segment, segment + 5, 3 * segment + 9};
    for (const std::int64_t num : numbers)
        add.bindAll(num, u"Seg-%1.dat"_s.arg(num)).run();
    // File 4 has another CRC32, no MD5 and a name not beginning with seg-, so none of the searches
    // below finds it.
    catalogue.connection().exec(
        "INSERT INTO ImageCo (Num, Name, Path, FileSize, CRC32) VALUES (4, 'other', 1, 7, 43)");

    const QString crc32 = u"0000002A"_s;
    const QString md5 = u"01000000020000000300000004000000"_s;
    // seg- also matches the Seg- names, since name beginnings ignore case.
    for (const QString &text : {crc32, md5, u"seg-"_s}) {
        for (const int fetchSize : {1, 2, 1000}) {
            SearchCursor cursor(catalogue, text);
            std::vector<SearchHit> hits;
            const bool running = cursor.fetch(fetchSize, hits);
            // After the first fetch, a matching file is added in segment 5, past all the others.
            // If that fetch left the search running, the rest of the search must find it.
            add.bindAll(5 * segment, u"seg-late"_s).run();
            for (bool more = running; more;)
                more = cursor.fetch(fetchSize, hits);
            std::multiset<std::int64_t> found;
            for (const SearchHit &hit : hits)
                found.insert(hit.fileNum);
            std::multiset<std::int64_t> expected{3, segment - 1, segment, segment + 5, 3 * segment + 9};
            if (running)
                expected.insert(5 * segment);
            EXPECT_EQ(found, expected) << text.toStdString() << " fetching " << fetchSize;
            // total() ends equal to the files found, counting the late file whenever it was found.
            EXPECT_EQ(cursor.total(), std::int64_t(expected.size()));
            // The late row is removed, so every text and fetch size starts from the same rows.
            catalogue.connection().prepare("DELETE FROM ImageCo WHERE Num = ?").bind(1, 5 * segment).run();
        }
    }
}
