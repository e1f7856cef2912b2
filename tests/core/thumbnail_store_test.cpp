/*
 * Checks ThumbnailStore, which keeps a thumbnail blob and a signature of hash and colour for each
 * file number, tagged by volume, in a thumbnails.db file under a given folder. Pictures are
 * written in batches and read back by file number or as one list of signatures. Rows can be
 * removed by volume, by a list of files or all at once, and each of these calls returns how many
 * rows went. The tests also inspect the file through connection() with raw statements, and check
 * which files each OpenMode refuses, leaving the bytes of a refused file untouched.
 */
#include "core/Error.h"
#include "store/ThumbnailStore.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace db = cdk::db;
using cdk::StoredPicture;
using cdk::StoredSignature;
using cdk::ThumbnailStore;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

// Hashes with the top bit set, so that their storage as signed integers is exercised.
StoredPicture Picture(std::int64_t file, std::int64_t volume)
{
    // The thumbnail holds a NUL byte followed by more bytes, so only a store that keeps blobs by
    // their length gives back the whole value. Every field depends on the file number alone, which
    // lets later tests rebuild an expected thumbnail with Picture(file, 0). For file 1 the hash is
    // 0xF000000000000001 and the colour 0x8000000000000003.
    return StoredPicture{.file = file,
                         .volume = volume,
                         .thumbnail = "jpeg of " + QByteArray::number(file) + QByteArray(1, '\0') + "tail",
                         .hash = 0xF000'0000'0000'0000ull | std::uint64_t(file),
                         .colour = 0x8000'0000'0000'0000ull + std::uint64_t(file) * 3};
}

StoredSignature SignatureOf(const StoredPicture &picture)
{
    return StoredSignature{.file = picture.file, .hash = picture.hash, .colour = picture.colour};
}

// Files 1 to 3 on volume 1, files 4 and 5 on volume 2.
std::vector<StoredPicture> TwoVolumes()
{
    return {Picture(1, 1), Picture(2, 1), Picture(3, 1), Picture(4, 2), Picture(5, 2)};
}

// Lists the file numbers in the order signatures() returns them, for comparing with a case's
// expected list.
std::vector<std::int64_t> StoredFiles(ThumbnailStore &store)
{
    std::vector<std::int64_t> files;
    for (const StoredSignature &signature : store.signatures())
        files.push_back(signature.file);
    return files;
}

} // namespace

TEST(ThumbnailStore, KeepsThumbnailsAndSignaturesAcrossOpenings)
{
    TempDir dir;
    {
        ThumbnailStore store(dir.path());
        // The inner scope closes the store before the file is checked for and opened again.
        store.write(TwoVolumes());
    }
    EXPECT_TRUE(QFile::exists(dir.file(u"thumbnails.db"_s)));
    EXPECT_EQ(cdk::ThumbnailFilePath(dir.path()), dir.file(u"thumbnails.db"_s));

    // ExistingOnly opens only a file that is already there, and it works here because the first
    // store wrote one.
    ThumbnailStore store(dir.path(), ThumbnailStore::OpenMode::ExistingOnly);
    std::vector<StoredSignature> expected;
    for (const StoredPicture &picture : TwoVolumes()) {
        expected.push_back(SignatureOf(picture));
        EXPECT_EQ(store.thumbnail(picture.file), picture.thumbnail) << picture.file;
    }
    // The signatures come back in file order 1 to 5, which is also the order they were written in.
    EXPECT_EQ(store.signatures(), expected);
    EXPECT_EQ(store.count(), 5);
    // A file that was never written gives an empty thumbnail rather than an error.
    EXPECT_TRUE(store.thumbnail(99).isEmpty());
}

TEST(ThumbnailStore, WritingAFileAgainReplacesItsRow)
{
    TempDir dir;
    ThumbnailStore store(dir.path());
    store.write(TwoVolumes());
    StoredPicture again = Picture(2, 3);
    again.thumbnail = "another";
    again.hash = 7;
    // File 2 is written again on volume 3 with a new thumbnail and hash, while its colour is that
    // of Picture(2, 3).
    store.write({again});

    EXPECT_EQ(store.count(), 5);
    EXPECT_EQ(store.thumbnail(2), QByteArray("another"));
    // Index 1 holds file 2 in file order, and the replaced row is expected to keep that place
    // rather than move to the end.
    EXPECT_EQ(store.signatures()[1], SignatureOf(again));
    // The row went with it to its new volume.
    EXPECT_EQ(store.deleteVolume(3), 1);
    EXPECT_TRUE(store.thumbnail(2).isEmpty());
}

TEST(ThumbnailStore, DeletesByVolumeByFilesAndAll)
{
    struct Case
    {
        const char *name;
        std::function<std::int64_t(ThumbnailStore &)> remove;
        std::int64_t removed;
        std::vector<std::int64_t> left;
    };
    const Case cases[] = {
        {"volume 1", [](ThumbnailStore &store) { return store.deleteVolume(1); }, 3, {4, 5}},
        {"volume 2", [](ThumbnailStore &store) { return store.deleteVolume(2); }, 2, {1, 2, 3}},
        {"a volume without pictures",
         [](ThumbnailStore &store) { return store.deleteVolume(9); },
         0,
         {1, 2, 3, 4, 5}},
        {"files across volumes, one unknown",
         [](ThumbnailStore &store) {
             // File 77 was never written, and files 2 and 4 lie on different volumes, so only the
             // two known files count.
             return store.deleteFiles({2, 4, 77});
         },
         2,
         {1, 3, 5}},
        {"no files", [](ThumbnailStore &store) { return store.deleteFiles({}); }, 0, {1, 2, 3, 4, 5}},
        {"all", [](ThumbnailStore &store) { return store.clear(); }, 5, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ThumbnailStore store(dir.path());
        store.write(TwoVolumes());
        EXPECT_EQ(c.remove(store), c.removed);
        EXPECT_EQ(StoredFiles(store), c.left);
        // The thumbnails go with their signatures.
        for (std::int64_t file = 1; file <= 5; ++file) {
            const bool kept = std::find(c.left.begin(), c.left.end(), file) != c.left.end();
            EXPECT_EQ(store.thumbnail(file).isEmpty(), !kept) << file;
        }
        // Counting the Thumbs table directly checks that no thumbnail row outlives its signature,
        // which thumbnail() alone could not show.
        db::Statement thumbs = store.connection().prepare("SELECT count(*) FROM Thumbs");
        thumbs.step();
        EXPECT_EQ(thumbs.int64(0), std::int64_t(c.left.size()));
    }
}

TEST(ThumbnailStore, GivesTheSpaceOfDeletedRowsBack)
{
    TempDir dir;
    ThumbnailStore store(dir.path());
    std::vector<StoredPicture> pictures;
    for (std::int64_t file = 1; file <= 400; ++file) {
        StoredPicture picture = Picture(file, 1);
        // Each of the 400 thumbnails is 5000 bytes, about 2 MB in all, so the full file spans many
        // pages.
        picture.thumbnail = QByteArray(5000, char(file));
        pictures.push_back(picture);
    }
    store.write(pictures);
    const auto pages = [&store] {
        db::Statement count = store.connection().prepare("PRAGMA page_count");
        count.step();
        return count.int64(0);
    };
    const std::int64_t full = pages();
    store.clear();
    // After clear() the file's page count must fall below a tenth of the full count, so the freed
    // space has to leave the file and not merely stay free inside it.
    EXPECT_LT(pages() * 10, full);
}

TEST(ThumbnailStore, OpensWithTheCatalogueSafetyRules)
{
    TempDir dir;
    ThumbnailStore store(dir.path());
    const auto pragma = [&store](const char *sql) {
        db::Statement statement = store.connection().prepare(sql);
        statement.step();
        return statement.text(0);
    };
    EXPECT_EQ(pragma("PRAGMA journal_mode"), u"wal"_s);
    EXPECT_EQ(pragma("PRAGMA trusted_schema"), u"0"_s);
}

TEST(ThumbnailStore, RefusesWhatIsNotItsOwnFileAndLeavesItAlone)
{
    struct Case
    {
        const char *name;
        std::function<void(const QString &file)> make;
        ThumbnailStore::OpenMode mode;
        QString reason;
    };
    // Builds a maker that opens a plain connection at the store's path and runs the given SQL,
    // which leaves a valid SQLite database that the store did not lay out.
    const auto sqlite = [](const char *sql) {
        return [sql](const QString &file) {
            db::Connection connection = db::Connection::open(file);
            connection.exec(sql);
        };
    };
    const Case cases[] = {
        {"another program's database", sqlite("CREATE TABLE Other (x)"),
         ThumbnailStore::OpenMode::CreateIfMissing, u"another program"_s},
        {"a newer layout",
         sqlite("CREATE TABLE Pictures (FileNum INTEGER PRIMARY KEY); PRAGMA user_version = 99"),
         ThumbnailStore::OpenMode::CreateIfMissing, u"newer version"_s},
        {"not a database",
         [](const QString &file) {
             QFile text(file);
             ASSERT_TRUE(text.open(QIODevice::WriteOnly));
             // 4096 bytes of 'x' lack the SQLite file header, so the file cannot be read as a
             // database.
             text.write(QByteArray(4096, 'x'));
         },
         ThumbnailStore::OpenMode::CreateIfMissing, u"not a database"_s},
        {"no file where one must be", [](const QString &) {}, ThumbnailStore::OpenMode::ExistingOnly,
         u"no file"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString file = cdk::ThumbnailFilePath(dir.path());
        c.make(file);
        // The bytes are taken before opening so that the last check catches any write to a refused
        // file.
        const QByteArray before = cdk::test::ReadFile(file);
        try {
            ThumbnailStore store(dir.path(), c.mode);
            ADD_FAILURE() << "opened";
        } catch (const cdk::DbError &error) {
            // The message must give both the reason and the file's path.
            EXPECT_TRUE(error.message().contains(c.reason)) << error.message().toStdString();
            EXPECT_TRUE(error.message().contains(file)) << error.message().toStdString();
        }
        EXPECT_EQ(cdk::test::ReadFile(file), before);
    }
}

// A catalogue on a disc, or another user's, keeps its thumbnails beside it: they are shown from
// there as they are, whether the program that stored them closed them or still has them open.
TEST(ThumbnailStore, AStoreThatCannotBeWrittenIsReadAsItIs)
{
    for (const bool openElsewhere : {false, true}) {
        SCOPED_TRACE(openElsewhere ? "still open in the program that stores them" : "closed");
        TempDir dir;
        const QString source = dir.mkdir(u"data"_s);
        // The writer is held in an optional so that the closed case can destroy it with reset()
        // while the open case keeps it alive through the reads.
        std::optional<ThumbnailStore> writer(std::in_place, source);
        writer->write({Picture(1, 1), Picture(2, 1)});
        std::vector<StoredSignature> expected{SignatureOf(Picture(1, 1)), SignatureOf(Picture(2, 1))};
        if (!openElsewhere) {
            writer.reset();
        } else {
            // Written to the log only, where a reader that passed the log over would not see it.
            writer->connection().exec("PRAGMA wal_autocheckpoint = 0");
            writer->write({Picture(3, 2)});
            expected.push_back(SignatureOf(Picture(3, 2)));
        }
        const QString readOnly = dir.mkdir(u"readonly"_s);
        // A read-only bind mount of the data folder shows the same files with no way to write to
        // them; where mounting is not allowed, the test is skipped.
        const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(source, readOnly);
        if (!mount.mounted())
            GTEST_SKIP() << "cannot mount read-only here";
        const QString file = cdk::ThumbnailFilePath(readOnly);
        const QByteArray before = cdk::test::ReadFile(file);

        {
            // In the open case, Reading mode must still see picture 3, which exists only in the
            // log.
            ThumbnailStore store(readOnly, ThumbnailStore::OpenMode::Reading);
            EXPECT_EQ(store.signatures(), expected);
            for (const StoredSignature &signature : expected)
                EXPECT_EQ(store.thumbnail(signature.file), Picture(signature.file, 0).thumbnail) << signature.file;
            // Writing through a store opened for Reading throws DbError.
            EXPECT_THROW(store.write({Picture(9, 9)}), cdk::DbError);
        }
        // A store opened to be written to says at once that it cannot be.
        for (const ThumbnailStore::OpenMode mode :
             {ThumbnailStore::OpenMode::ExistingOnly, ThumbnailStore::OpenMode::CreateIfMissing}) {
            try {
                ThumbnailStore store(readOnly, mode);
                ADD_FAILURE() << "opened for writing";
            } catch (const cdk::DbError &error) {
                EXPECT_TRUE(error.message().contains(file)) << error.message().toStdString();
            }
        }
        // Neither the reads nor the refused openings changed the database file.
        EXPECT_EQ(cdk::test::ReadFile(file), before);
    }
}

TEST(ThumbnailStore, RefusesAMissingFolder)
{
    TempDir dir;
    // A temporary store on a folder that does not exist throws, and the folder is not created.
    EXPECT_THROW(ThumbnailStore(dir.file(u"gone"_s)), cdk::DbError);
    EXPECT_FALSE(QFile::exists(dir.file(u"gone"_s)));
}
