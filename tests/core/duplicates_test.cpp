#include "core/Error.h"
#include "duplicates/DuplicateQuery.h"
#include "scan/FolderSnapshot.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

struct Snapshot
{
    ScanOutcome outcome;
    RecordingReporter reporter;
    JobProgress progress;
};

void snapshot(Snapshot &taken, const TempDir &db, const QString &folder, const EntryOrder &order = {})
{
    taken.outcome =
        TakeFolderSnapshot(SnapshotRequest{db.path(), folder, order}, taken.progress, taken.reporter);
}

void catalogue(const TempDir &db, const QString &root, const QString &name)
{
    JobProgress progress;
    RecordingReporter reporter;
    AddVolume(AddVolumeRequest{db.path(), root, name, false, {}}, progress, reporter);
}

QStringList duplicates(const TempDir &db)
{
    Catalogue c(db.path());
    DuplicateQuery query(c);
    DuplicateRow row;
    QStringList rows;
    while (query.next(row))
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(row.localPath())
                    .arg(row.localSize)
                    .arg(row.volumeName, row.twinPath());
    return rows;
}

} // namespace

TEST(FolderSnapshot, WorkedExampleGivesTwoFolderRowsAndThreeFileRows)
{
    TempDir db, local;
    const QString root = local.mkdir(QStringLiteral("Incoming"));
    local.write(QStringLiteral("Incoming/a.jpg"), "a");
    local.write(QStringLiteral("Incoming/Sub/b.jpg"), "b");
    local.write(QStringLiteral("Incoming/Sub/c.jpg"), "c");
    local.mkdir(QStringLiteral("Incoming/Empty"));
    local.write(QStringLiteral("Incoming/OnlyDeeper/Inner/d.jpg"), "d");
    FixedOrder order{root,
                     {{QString(),
                       {QStringLiteral("a.jpg"), QStringLiteral("Sub"), QStringLiteral("Empty"),
                        QStringLiteral("OnlyDeeper")}},
                      {QStringLiteral("Sub"), {QStringLiteral("b.jpg"), QStringLiteral("c.jpg")}}},
                     {}};
    Snapshot taken;
    snapshot(taken, db, root, order.order());
    EXPECT_EQ(taken.outcome.files, 4);
    EXPECT_EQ(taken.progress.files(), 4);
    EXPECT_EQ(taken.progress.currentFolder(), root + QStringLiteral("/OnlyDeeper/Inner"));

    Catalogue c(db.path());
    c.AttachSnapshot();
    EXPECT_EQ(Rows(c.connection(), "SELECT PathNum, PathString, FilesCount FROM tmp_path ORDER BY PathNum"),
              (QStringList{QStringLiteral("1|%1|1").arg(root), QStringLiteral("2|%1/Sub|2").arg(root),
                           QStringLiteral("3|%1/OnlyDeeper/Inner|1").arg(root)}));
    EXPECT_EQ(Rows(c.connection(), "SELECT Name, Path, FileSize FROM tmp_main ORDER BY Num"),
              (QStringList{QStringLiteral("a.jpg|1|1"), QStringLiteral("b.jpg|2|1"),
                           QStringLiteral("c.jpg|2|1"), QStringLiteral("d.jpg|3|1")}));
    c.DeleteSnapshotFiles();
}

TEST(FolderSnapshot, EverySnapshotStartsEmptyAndAStoppedOneIsDropped)
{
    TempDir db, first, second;
    first.write(QStringLiteral("one.txt"), "1");
    first.write(QStringLiteral("two.txt"), "2");
    second.mkdir(QStringLiteral("nothing here"));

    Snapshot a;
    snapshot(a, db, first.path());
    Snapshot b;
    snapshot(b, db, second.path());
    EXPECT_EQ(b.outcome.files, 0);
    Catalogue c(db.path());
    c.AttachSnapshot();
    EXPECT_EQ(
        Rows(c.connection(), "SELECT (SELECT count(*) FROM tmp_main) + (SELECT count(*) FROM tmp_path)"),
        QStringList{QStringLiteral("0")});

    Snapshot stopped;
    stopped.progress.requestStop();
    snapshot(stopped, db, first.path());
    EXPECT_TRUE(stopped.outcome.stopped);
    EXPECT_EQ(stopped.outcome.files, 1);
    c.DeleteSnapshotFiles();
    EXPECT_THROW(DuplicateQuery{c}, DbError);
}

TEST(Duplicates, OneRowPerLocalFileWithItsFirstTwin)
{
    TempDir db, discA, discB, local;
    discA.write(QStringLiteral("photo.jpg"), "same picture");
    discA.write(QStringLiteral("empty.txt"), "");
    discB.write(QStringLiteral("copy of photo.jpg"), "same picture");
    discB.write(QStringLiteral("Docs/other.txt"), "12345");
    catalogue(db, discA.path(), QStringLiteral("Disc A"));
    catalogue(db, discB.path(), QStringLiteral("Disc B"));

    local.write(QStringLiteral("holiday.jpg"), "same picture");   // two twins: one row, Disc A's
    local.write(QStringLiteral("Sub/again.jpg"), "same picture"); // same content twice locally: a row each
    local.write(QStringLiteral("nothing.log"), "");               // empty files match empty files
    local.write(QStringLiteral("lookalike.txt"), "abcde");        // same size as other.txt, other content
    local.write(QStringLiteral("unique.bin"), "no twin anywhere");
    FixedOrder order{local.path(),
                     {{QString(),
                       {QStringLiteral("holiday.jpg"), QStringLiteral("Sub"), QStringLiteral("nothing.log"),
                        QStringLiteral("lookalike.txt"), QStringLiteral("unique.bin")}}},
                     {}};
    Snapshot taken;
    snapshot(taken, db, local.path(), order.order());

    EXPECT_EQ(duplicates(db),
              (QStringList{
                  QStringLiteral("%1/holiday.jpg|12|Disc A|%2/photo.jpg").arg(local.path(), discA.path()),
                  QStringLiteral("%1/Sub/again.jpg|12|Disc A|%2/photo.jpg").arg(local.path(), discA.path()),
                  QStringLiteral("%1/nothing.log|0|Disc A|%2/empty.txt").arg(local.path(), discA.path()),
              }));
}

TEST(Duplicates, FilesOfSizesAbsentFromTheCatalogueAreNotRead)
{
    TempDir db, disc, local;
    disc.write(QStringLiteral("five.txt"), "12345");
    catalogue(db, disc.path(), QStringLiteral("Disc"));

    local.write(QStringLiteral("five.txt"), "12345");
    local.write(QStringLiteral("six.txt"), "123456");
    local.write(QStringLiteral("gone five.txt"), "abcde");
    local.write(QStringLiteral("gone six.txt"), "abcdef");
    // Both "gone" files vanish after the listing: only the one whose size could match is opened
    // and so fails; the other is never touched.
    FixedOrder order{local.path(), {}, [&local](const QString &) {
                         QFile::remove(local.file(QStringLiteral("gone five.txt")));
                         QFile::remove(local.file(QStringLiteral("gone six.txt")));
                     }};
    Snapshot taken;
    snapshot(taken, db, local.path(), order.order());
    EXPECT_EQ(taken.reporter.statusTexts, QStringList{QStringLiteral("Error in file: gone five.txt")});

    Catalogue c(db.path());
    c.AttachSnapshot();
    EXPECT_EQ(Rows(c.connection(), "SELECT Name, FileSize, CRC32 FROM tmp_main ORDER BY Name"),
              (QStringList{QStringLiteral("five.txt|5|-873121252"), QStringLiteral("gone five.txt|5|0"),
                           QStringLiteral("gone six.txt|6|0"), QStringLiteral("six.txt|6|0")}));
    EXPECT_EQ(duplicates(db).size(), 1);
}
