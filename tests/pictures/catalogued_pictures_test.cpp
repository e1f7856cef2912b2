// Thumbnails stored while volumes are added and updated, kept in step with the catalogue, and the
// similar pictures a folder check finds against them; through the picture module as the programs load it.
#include "pictures/PictureFixtures.h"

#include "core/Error.h"
#include "duplicates/DuplicateCheck.h"
#include "duplicates/DuplicateQuery.h"
#include "pictures/PictureSignature.h"
#include "scan/PictureCodec.h"
#include "scan/PictureStage.h"
#include "scan/VolumeCataloguer.h"
#include "scan/VolumeUpdater.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "store/ThumbnailStore.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <map>
#include <set>

using namespace cdk;
using cdk::test::Encoded;
using cdk::test::RecordingReporter;
using cdk::test::Scene;
using cdk::test::TempDir;
using cdk::pictures::PictureSignature;

namespace {

// Every call returns the codec LoadPictureCodec hands out.
const PictureCodec &Codec()
{
    return LoadPictureCodec();
}

// The catalogue's number of each file of the volume, by name.
std::map<QString, std::int64_t> FileNumbers(const QString &databaseDirectory, std::int64_t volume)
{
    // Keyed by bare file name, so a file in another folder with the same name replaces the earlier
    // entry; the tests keep names unique per volume.
    Catalogue catalogue(databaseDirectory, Catalogue::OpenMode::ExistingOnly);
    db::Statement rows = catalogue.connection().prepare(
        "SELECT i.Name, i.Num FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = ?");
    rows.bind(1, volume);
    std::map<QString, std::int64_t> numbers;
    while (rows.step())
        numbers[rows.text(0)] = rows.int64(1);
    return numbers;
}

// The stored signatures by file number.
std::map<std::int64_t, StoredSignature> Stored(const QString &databaseDirectory)
{
    std::map<std::int64_t, StoredSignature> stored;
    // Without a thumbnail file the result is empty, and the store is not opened, so no file is
    // created.
    if (!QFileInfo::exists(ThumbnailFilePath(databaseDirectory)))
        return stored;
    ThumbnailStore store(databaseDirectory, ThumbnailStore::OpenMode::ExistingOnly);
    for (const StoredSignature &signature : store.signatures())
        stored[signature.file] = signature;
    return stored;
}

AddVolumeResult AddWith(const QString &databaseDirectory, const QString &root, const QString &name,
                        const PictureCodec *pictures, RecordingReporter &reporter)
{
    AddVolumeRequest request{databaseDirectory, root, name, false, {}, {}};
    // A null codec means the add stores no thumbnails.
    request.pictures = pictures;
    JobProgress progress;
    return AddVolume(request, progress, reporter);
}

} // namespace

TEST(CataloguedPictures, AnAddWithThumbnailsStoresEachPictureByItsNumberAndPassesOverTheRest)
{
    TempDir db, disk;
    const QString photo = disk.write(QStringLiteral("Disk/photo.jpg"), Encoded(Scene(1), "JPEG", 85));
    const QString drawing = disk.write(QStringLiteral("Disk/Sub/drawing.png"), Encoded(Scene(2, QSize(300, 500)), "PNG"));
    disk.write(QStringLiteral("Disk/notes.txt"), "not a picture at all");
    // Written with no content.
    disk.write(QStringLiteral("Disk/empty.jpg"));
    // Names decide which files are opened as pictures at all: a JPEG kept under a data name is not.
    disk.write(QStringLiteral("Disk/photo-backup.dat"), Encoded(Scene(4), "JPEG", 85));
    // A JPEG cut off after its header: a picture that cannot be decoded.
    const QByteArray whole = Encoded(Scene(3), "JPEG", 85);
    const QString broken = disk.write(QStringLiteral("Disk/broken.jpg"), whole.left(300));

    RecordingReporter reporter;
    const AddVolumeResult added = AddWith(db.path(), disk.path() + QStringLiteral("/Disk"), QStringLiteral("Disk"),
                                          &Codec(), reporter);
    ASSERT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    // Six files: photo, drawing, notes, empty, backup and broken; two pictures, two not pictures,
    // one failure, and the empty file counted in none of the three.
    EXPECT_EQ(added.files, 6);
    EXPECT_EQ(added.pictures.pictures, 2);
    EXPECT_EQ(added.pictures.notPictures, 2); // the text and the data file; the empty file is not even opened
    EXPECT_EQ(added.pictures.failed, 1);
    // Only the broken JPEG is reported, with its path in the text.
    ASSERT_EQ(reporter.statusTexts.size(), 1);
    EXPECT_TRUE(reporter.statusTexts[0].contains(broken)) << reporter.statusTexts[0].toStdString();

    const std::map<QString, std::int64_t> numbers = FileNumbers(db.path(), added.mediaNum);
    const std::map<std::int64_t, StoredSignature> stored = Stored(db.path());
    ASSERT_EQ(stored.size(), 2u);
    // For each good picture the stored hash and colour equal a direct read by the codec, and the
    // thumbnail's longer side is 160, so the 300x500 drawing gives a thumbnail 160 high.
    for (const auto &[name, path] : {std::pair{QStringLiteral("photo.jpg"), photo},
                                     std::pair{QStringLiteral("drawing.png"), drawing}}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(stored.count(numbers.at(name)));
        const PictureFacts read = Codec().read(path);
        EXPECT_EQ(stored.at(numbers.at(name)).hash, read.hash);
        EXPECT_EQ(stored.at(numbers.at(name)).colour, read.colour);
        ThumbnailStore store(db.path(), ThumbnailStore::OpenMode::ExistingOnly);
        const QImage thumbnail = cdk::test::Decoded(store.thumbnail(numbers.at(name)));
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(std::max(thumbnail.width(), thumbnail.height()), 160);
    }
    ThumbnailStore store(db.path(), ThumbnailStore::OpenMode::ExistingOnly);
    // The store lists both pictures under the volume's number.
    EXPECT_EQ(store.files(added.mediaNum).size(), 2u);

    // Without thumbnails nothing is decoded, and no thumbnail store appears.
    TempDir plain;
    RecordingReporter quiet;
    // A second database folder, so its lack of a thumbnail file is not hidden by the first add.
    const AddVolumeResult without = AddWith(plain.path(), disk.path() + QStringLiteral("/Disk"), QStringLiteral("Disk"),
                                            nullptr, quiet);
    EXPECT_EQ(without.files, 6);
    EXPECT_TRUE(quiet.statusTexts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(ThumbnailFilePath(plain.path())));
}

TEST(CataloguedPictures, DeleteUpdateAndClearKeepTheThumbnailsInStepWithTheRows)
{
    TempDir db, disk;
    const QString first = disk.mkdir(QStringLiteral("First"));
    disk.write(QStringLiteral("First/kept.jpg"), Encoded(Scene(10), "JPEG", 85));
    disk.write(QStringLiteral("First/gone.jpg"), Encoded(Scene(11), "JPEG", 85));
    const QString changed = disk.write(QStringLiteral("First/changed.jpg"), Encoded(Scene(12), "JPEG", 85));
    const QString second = disk.mkdir(QStringLiteral("Second"));
    disk.write(QStringLiteral("Second/other.png"), Encoded(Scene(13), "PNG"));
    RecordingReporter reporter;
    const std::int64_t one = AddWith(db.path(), first, QStringLiteral("First"), &Codec(), reporter).mediaNum;
    const std::int64_t two = AddWith(db.path(), second, QStringLiteral("Second"), &Codec(), reporter).mediaNum;
    const std::map<QString, std::int64_t> before = FileNumbers(db.path(), one);
    // Four: kept, gone and changed on the first volume, other on the second.
    ASSERT_EQ(Stored(db.path()).size(), 4u);

    // One picture removed, one rewritten as another picture, one added; updated with and without
    // thumbnails, the removed and changed ones lose theirs either way.
    for (const bool withThumbnails : {false, true}) {
        SCOPED_TRACE(withThumbnails ? "with thumbnails" : "without thumbnails");
        TempDir copy;
        const QString databaseDirectory = copy.path();
        // Each round copies both databases into a new folder, so the two rounds start from the
        // same state.
        for (const QString &file : {CatalogueFilePath(db.path()), ThumbnailFilePath(db.path())}) {
            // Both databases run in WAL mode; closed, their logs are folded in and the files stand alone.
            ASSERT_TRUE(QFile::copy(file, QDir(databaseDirectory).filePath(QFileInfo(file).fileName())));
        }
        TempDir work;
        const QString root = work.mkdir(QStringLiteral("First"));
        // The work copy keeps "kept.jpg" byte for byte, replaces "changed.jpg" with another scene,
        // adds "added.jpg" and leaves out "gone.jpg".
        work.write(QStringLiteral("First/kept.jpg"), cdk::test::ReadFile(first + QStringLiteral("/kept.jpg")));
        const QString rewritten = work.write(QStringLiteral("First/changed.jpg"), Encoded(Scene(20), "JPEG", 85));
        const QString added = work.write(QStringLiteral("First/added.jpg"), Encoded(Scene(21), "JPEG", 85));
        {
            Catalogue catalogue(databaseDirectory);
            // The copy's volume was recorded here.
            catalogue.connection().prepare("UPDATE Paths SET PathString = ? WHERE PathString = ?").bindAll(root, first).run();
        }
        UpdateVolumeRequest request;
        request.databaseDirectory = databaseDirectory;
        request.mediaNum = one;
        request.pictures = withThumbnails ? &Codec() : nullptr;
        // Every folder is given a default identity.
        request.identify = [](const QString &) { return VolumeIdentity{}; };
        JobProgress progress;
        RecordingReporter updating;
        const UpdateVolumeResult updated = UpdateVolume(request, progress, updating);
        ASSERT_TRUE(updated.failure.isEmpty()) << updated.failure.toStdString();
        ASSERT_TRUE(updated.applied);
        ASSERT_EQ(updated.counts.added, 1);
        ASSERT_EQ(updated.counts.changed, 1);
        ASSERT_EQ(updated.counts.removed, 1);

        const std::map<QString, std::int64_t> after = FileNumbers(databaseDirectory, one);
        const std::map<std::int64_t, StoredSignature> stored = Stored(databaseDirectory);
        EXPECT_TRUE(stored.count(before.at(QStringLiteral("kept.jpg"))));
        EXPECT_FALSE(stored.count(before.at(QStringLiteral("gone.jpg"))));
        // A changed file keeps its catalogue number, so its thumbnail is looked up under the same
        // number.
        EXPECT_EQ(after.at(QStringLiteral("changed.jpg")), before.at(QStringLiteral("changed.jpg")));
        if (withThumbnails) {
            ASSERT_TRUE(stored.count(before.at(QStringLiteral("changed.jpg"))));
            EXPECT_EQ(stored.at(before.at(QStringLiteral("changed.jpg"))).hash, Codec().read(rewritten).hash);
            ASSERT_TRUE(stored.count(after.at(QStringLiteral("added.jpg"))));
            EXPECT_EQ(stored.at(after.at(QStringLiteral("added.jpg"))).hash, Codec().read(added).hash);
            EXPECT_EQ(updated.pictures.pictures, 2);
            // Kept, changed, added and the other volume's picture.
            EXPECT_EQ(stored.size(), 4u);
        } else {
            EXPECT_FALSE(stored.count(before.at(QStringLiteral("changed.jpg"))));
            EXPECT_FALSE(stored.count(after.at(QStringLiteral("added.jpg"))));
            // Only kept and the other volume's picture remain: the changed file lost its old
            // thumbnail and the added one got none.
            EXPECT_EQ(stored.size(), 2u);
        }
    }

    // Deleting a volume takes its thumbnails and leaves the other volume's.
    {
        Catalogue catalogue(db.path());
        JobProgress progress;
        RecordingReporter reporter;
        // Runs on the original database, which the copies left untouched.
        DeleteVolume(catalogue, one, progress, reporter);
    }
    std::map<std::int64_t, StoredSignature> stored = Stored(db.path());
    ASSERT_EQ(stored.size(), 1u);
    // The single survivor is the second volume's "other.png".
    EXPECT_EQ(stored.begin()->first, FileNumbers(db.path(), two).at(QStringLiteral("other.png")));

    // Clearing numbers the files from 1 again: no thumbnail may stay to be taken for a new file's.
    {
        Catalogue catalogue(db.path());
        JobProgress progress;
        RecordingReporter reporter;
        ClearCatalogue(catalogue, progress, reporter);
    }
    // The catalogue being cleared leaves the store empty.
    EXPECT_TRUE(Stored(db.path()).empty());
}

TEST(CataloguedPictures, ThumbnailsOfRowsTheCatalogueDoesNotHoldAreDropped)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("Disk"));
    disk.write(QStringLiteral("Disk/a.jpg"), Encoded(Scene(30), "JPEG", 85));
    RecordingReporter reporter;
    const AddVolumeResult added = AddWith(db.path(), root, QStringLiteral("Disk"), &Codec(), reporter);
    const std::int64_t held = FileNumbers(db.path(), added.mediaNum).at(QStringLiteral("a.jpg"));
    // Rows of a batch that failed: their thumbnails were stored, the rows rolled back.
    {
        ThumbnailStore store(db.path());
        // Three thumbnails with no rows: two numbered after the only real file on this volume, and
        // one on the next volume's number.
        store.write({StoredPicture{held + 1, added.mediaNum, "x", 1, 2}, StoredPicture{held + 2, added.mediaNum, "y", 3, 4},
                     StoredPicture{held + 3, added.mediaNum + 1, "z", 5, 6}});
    }
    {
        Catalogue catalogue(db.path());
        // Checks only the given volume, so held + 1 and held + 2 go and held + 3 stays.
        DropStrayThumbnails(catalogue.connection(), db.path(), added.mediaNum);
    }
    const std::map<std::int64_t, StoredSignature> stored = Stored(db.path());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.count(held));
    EXPECT_TRUE(stored.count(held + 3)); // another volume's: not this call's to judge
}

TEST(CataloguedPictures, AStoppedAddKeepsThumbnailsOnlyOfRowsItKept)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("Disk"));
    for (int i = 0; i < 6; ++i)
        disk.write(QStringLiteral("Disk/F%1/p%1.jpg").arg(i), Encoded(Scene(40 + i, QSize(200, 150)), "JPEG", 85));
    JobProgress progress;
    // The walk stops itself when it reaches folder "F3"; how many folders were kept is not
    // checked, only that rows and thumbnails agree.
    cdk::test::FixedOrder order{root, {}, [&progress](const QString &relative) {
                                    if (relative == QLatin1String("F3"))
                                        progress.requestStop();
                                }};
    AddVolumeRequest request{db.path(), root, QStringLiteral("Disk"), false, order.order(), {}};
    request.pictures = &Codec();
    RecordingReporter reporter;
    const AddVolumeResult added = AddVolume(request, progress, reporter);
    ASSERT_TRUE(added.stopped);
    const std::map<QString, std::int64_t> numbers = FileNumbers(db.path(), added.mediaNum);
    // Every file the add counted has a row.
    ASSERT_EQ(std::int64_t(numbers.size()), added.files);
    std::set<std::int64_t> rows;
    for (const auto &[name, num] : numbers)
        rows.insert(num);
    // Any thumbnail whose number has no row would fail here.
    for (const auto &[file, signature] : Stored(db.path()))
        EXPECT_TRUE(rows.count(file)) << file;
}

TEST(CataloguedPictures, ACheckFindsResizedAndRecompressedCopiesAsSimilarAndGreyOnesAsTheOptionSays)
{
    TempDir db, disk, local;
    const QImage original = Scene(50, QSize(800, 600));
    const QString catalogued = disk.write(QStringLiteral("Disk/holiday.jpg"), Encoded(original, "JPEG", 90));
    disk.write(QStringLiteral("Disk/other.jpg"), Encoded(Scene(51, QSize(800, 600)), "JPEG", 90));
    RecordingReporter reporter;
    const AddVolumeResult added =
        AddWith(db.path(), disk.path() + QStringLiteral("/Disk"), QStringLiteral("Disk"), &Codec(), reporter);
    const std::int64_t cataloguedNum = FileNumbers(db.path(), added.mediaNum).at(QStringLiteral("holiday.jpg"));

    // Half the size at quality 40, a greyscale copy, a byte copy, an unrelated scene and a text
    // file: five local files to check against the catalogued picture.
    const QString resized = local.write(QStringLiteral("small.jpg"),
                                        Encoded(original.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "JPEG", 40));
    const QString grey = local.write(QStringLiteral("grey.jpg"),
                                     Encoded(original.convertToFormat(QImage::Format_Grayscale8), "JPEG", 90));
    local.write(QStringLiteral("copy.jpg"), cdk::test::ReadFile(catalogued));
    local.write(QStringLiteral("different.jpg"), Encoded(Scene(52, QSize(800, 600)), "JPEG", 90));
    local.write(QStringLiteral("notes.txt"), "words");

    // The signature the add stored for the catalogued file, rebuilt from a direct read.
    const PictureSignature stored{Codec().read(catalogued).hash, Codec().read(catalogued).colour};
    for (const bool grayDistortion : {false, true}) {
        SCOPED_TRACE(grayDistortion ? "gray distortion allowed" : "gray distortion not allowed");
        DuplicateCheckRequest request{db.path(), local.path(), {}};
        request.pictures = &Codec();
        request.grayDistortion = grayDistortion;
        // Colour distortion stays off in both rounds; only grey distortion varies.
        request.colorDistortion = false;
        JobProgress progress;
        RecordingReporter checking;
        const DuplicateCheckResult result = CheckFolderForDuplicates(request, progress, checking);
        ASSERT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
        // Only the byte copy is a duplicate, and it does not appear again among the similar
        // pictures.
        EXPECT_EQ(result.duplicates, 1); // the byte copy, listed as such and not again as similar
        std::map<QString, DuplicateRow> similar;
        for (const DuplicateRow &row : result.similar)
            similar[row.localName] = row;
        // The resized copy is similar in both rounds; the grey one only when grey distortion is
        // allowed.
        EXPECT_EQ(similar.size(), grayDistortion ? 2u : 1u);
        EXPECT_FALSE(similar.count(QStringLiteral("copy.jpg")));
        EXPECT_FALSE(similar.count(QStringLiteral("different.jpg")));
        for (const auto &[name, path] : {std::pair{QStringLiteral("small.jpg"), resized}, std::pair{QStringLiteral("grey.jpg"), grey}}) {
            if (!similar.count(name))
                continue;
            const DuplicateRow &row = similar.at(name);
            EXPECT_EQ(row.match, MatchStrength::Similar);
            EXPECT_EQ(row.twinPath(), catalogued);
            // By its number the results find the twin's stored thumbnail.
            EXPECT_EQ(row.twinNum, cataloguedNum);
            EXPECT_EQ(row.twinVolumeNumber, added.mediaNum);
            EXPECT_EQ(row.localPath(), path);
            const PictureFacts read = Codec().read(path);
            // The similarity is recomputed from the local file's signature and the stored one with
            // the default settings for this round, and must equal the row's.
            const std::optional<int> expected = pictures::Similarity(
                PictureSignature{read.hash, read.colour}, stored, pictures::DefaultSimilarity(grayDistortion, false));
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(row.similarity, *expected);
            EXPECT_EQ(row.matchText(), QStringLiteral("similar (%1%)").arg(*expected));
            // A similar match ranks below a match on size and CRC-32.
            EXPECT_LT(row.match, MatchStrength::SizeCrc32);
        }
        EXPECT_TRUE(similar.count(QStringLiteral("small.jpg")));
        Catalogue(db.path()).DeleteSnapshotFiles();
    }
}

TEST(CataloguedPictures, AThumbnailStoreThatCannotBeWrittenFailsTheThumbnailsNotTheVolume)
{
    TempDir db, disk;
    const QString root = disk.mkdir(QStringLiteral("Disk"));
    disk.write(QStringLiteral("Disk/a.jpg"), Encoded(Scene(60), "JPEG", 85));
    // Not an SQLite file at all: refused before anything is written to it.
    db.write(QStringLiteral("thumbnails.db"), QByteArray(8192, 'x'));
    RecordingReporter reporter;
    const AddVolumeResult added = AddWith(db.path(), root, QStringLiteral("Disk"), &Codec(), reporter);
    EXPECT_TRUE(added.failure.isEmpty()) << added.failure.toStdString();
    // The add succeeds with its one file row while the thumbnail part reports its own failure and
    // stores nothing.
    EXPECT_FALSE(added.pictures.failure.isEmpty());
    EXPECT_EQ(added.pictures.pictures, 0);
    EXPECT_EQ(FileNumbers(db.path(), added.mediaNum).size(), 1u);
    // The unreadable file is left byte for byte as it was.
    EXPECT_EQ(cdk::test::ReadFile(ThumbnailFilePath(db.path())), QByteArray(8192, 'x'));
}

// Thumbnails that cannot be read (damaged, or of a newer version) fail the look for similar
// pictures, said as such; the copies the same check found are still its result.
TEST(CataloguedPictures, ThumbnailsThatCannotBeReadFailTheSimilarPicturesNotTheCheck)
{
    TempDir db, disk, local;
    const QByteArray photo = Encoded(Scene(70, QSize(800, 600)), "JPEG", 90);
    disk.write(QStringLiteral("Disk/photo.jpg"), photo);
    RecordingReporter reporter;
    AddWith(db.path(), disk.path() + QStringLiteral("/Disk"), QStringLiteral("Disk"), &Codec(), reporter);
    // The store is overwritten after a successful add, so the catalogue holds the picture but its
    // thumbnails cannot be read.
    db.write(QStringLiteral("thumbnails.db"), QByteArray(8192, 'x'));
    local.write(QStringLiteral("copy.jpg"), photo);
    local.write(QStringLiteral("small.jpg"),
                Encoded(Scene(70, QSize(800, 600)).scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                        "JPEG", 40));

    DuplicateCheckRequest request{db.path(), local.path(), {}};
    request.pictures = &Codec();
    JobProgress progress;
    RecordingReporter checking;
    const DuplicateCheckResult result = CheckFolderForDuplicates(request, progress, checking);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    // The byte copy is still found although no similar pictures could be looked for.
    EXPECT_EQ(result.duplicates, 1);
    EXPECT_TRUE(result.similar.empty());
    // Exactly one status, its reason naming the thumbnail file.
    ASSERT_EQ(checking.statusTexts, QStringList{QStringLiteral("Cannot look for similar pictures")});
    EXPECT_TRUE(checking.reasons.value(0).contains(ThumbnailFilePath(db.path()))) << checking.reasons.value(0).toStdString();
    Catalogue catalogue(db.path());
    // The check's rows are read back from the catalogue; the first is the byte copy.
    DuplicateQuery rows(catalogue);
    DuplicateRow row;
    ASSERT_TRUE(rows.next(row));
    EXPECT_EQ(row.localName, QStringLiteral("copy.jpg"));
    catalogue.DeleteSnapshotFiles();
}
