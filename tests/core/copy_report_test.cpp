// What the catalogue holds only once: the files no other volume holds, and the volumes whose every
// file another volume holds, worked out from the catalogue alone.
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/CopyReport.h"
#include "support/ForgedCrc32.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace cdk;
using cdk::test::ForgeCrc32;
using cdk::test::TempDir;

namespace {

std::int32_t crcOf(const QByteArray &bytes)
{
    Checksummer sums(false);
    sums.update(bytes.constData(), std::size_t(bytes.size()));
    return sums.crc32();
}

struct VolumeFixture
{
    const char *name;
    bool withMd5;
    std::vector<std::pair<const char *, QByteArray>> files; // a null content: a file no read succeeds on
};

// Adds each volume from a folder of its own; the folders stay, so that a file's recorded path can be
// compared with where it was made.
std::vector<std::int64_t> addVolumes(const TempDir &db, const TempDir &disks, const std::vector<VolumeFixture> &volumes)
{
    std::vector<std::int64_t> numbers;
    for (const VolumeFixture &volume : volumes) {
        const QString root = disks.mkdir(QLatin1String(volume.name));
        for (const auto &[name, content] : volume.files) {
            const QString path = QDir(root).filePath(QLatin1String(name));
            if (content.isNull()) {
                // Every read of a process's own memory at address 0 fails, even for root.
                QDir().mkpath(QFileInfo(path).path());
                EXPECT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
            } else {
                disks.write(QLatin1String(volume.name) + QLatin1Char('/') + QLatin1String(name), content);
            }
        }
        numbers.push_back(test::AddFixtureVolume(db.path(), root, QLatin1String(volume.name), volume.withMd5));
        EXPECT_NE(numbers.back(), 0) << volume.name;
    }
    return numbers;
}

const QByteArray kShared = "shared by all three";
const QByteArray kPhoto = "a photo on two volumes...";
const QByteArray kForgedAc = "first forged";
const QByteArray kForgedAb = "second forged pair..";

// Alpha (with MD5), Beta (CRC32 only) and Gamma (with MD5). Beta's files are all elsewhere; Alpha
// holds a file twice, which is still one copy of it; the files named forged-* have the same size and
// CRC32 as their namesakes, other bytes: told apart by MD5 between Alpha and Gamma, not with Beta,
// which has none.
std::vector<VolumeFixture> threeVolumes()
{
    return {
        {"Alpha",
         true,
         {{"shared.txt", kShared},
          {"only-a.txt", "this text is found on no other volume..."},
          {"twice-1.txt", "on Alpha twice and nowhere else"},
          {"sub/twice-2.txt", "on Alpha twice and nowhere else"},
          {"forged-ac.bin", ForgeCrc32("FIRST FO", crcOf(kForgedAc))},
          {"forged-ab.bin", ForgeCrc32("SECOND FORGED PA", crcOf(kForgedAb))},
          {"unread.bin", QByteArray()}}},
        {"Beta", false, {{"shared.txt", kShared}, {"photo.jpg", kPhoto}, {"forged-ab.bin", kForgedAb}}},
        {"Gamma",
         true,
         {{"shared.txt", kShared}, {"photo.jpg", kPhoto}, {"forged-ac.bin", kForgedAc}, {"empty.txt", ""}}},
    };
}

// "size volume path-below-the-disks unread?" for each row, in the report's order.
QStringList describe(const std::vector<SingleCopyFile> &rows, const TempDir &disks)
{
    QStringList lines;
    for (const SingleCopyFile &row : rows)
        lines << QStringLiteral("%1 %2 %3%4")
                     .arg(row.size)
                     .arg(row.volumeName, row.path.mid(disks.path().size() + 1),
                          row.unread ? QStringLiteral(" unread") : QString());
    return lines;
}

QStringList totals(const SingleCopyReport &report)
{
    QStringList lines;
    for (const VolumeCopies &v : report.volumes())
        lines << QStringLiteral("%1 %2: %3 files %4 bytes, single %5 files %6 bytes")
                     .arg(v.volume)
                     .arg(v.name)
                     .arg(v.files)
                     .arg(v.bytes)
                     .arg(v.singleFiles)
                     .arg(v.singleBytes);
    return lines;
}

} // namespace

TEST(CopyReport, SingleCopyListsWhatNoOtherVolumeHoldsBiggestFirstWithTotals)
{
    TempDir db, disks;
    const std::vector<VolumeFixture> fixture = threeVolumes();
    // The forged files must really be what the fixture says they are.
    ASSERT_EQ(fixture[0].files[4].second.size(), kForgedAc.size());
    ASSERT_EQ(crcOf(fixture[0].files[4].second), crcOf(kForgedAc));
    ASSERT_EQ(fixture[0].files[5].second.size(), kForgedAb.size());
    ASSERT_NE(fixture[0].files[5].second, kForgedAb);
    const std::vector<std::int64_t> numbers = addVolumes(db, disks, fixture);
    Catalogue catalogue(db.path());

    SingleCopyReport all(catalogue);
    const QStringList rows = describe(all.rows(0, 100), disks);
    // Alpha's two files of 30 bytes are equal in size: their order is their numbers', which the walk gave.
    QStringList tied = rows.mid(1, 2);
    tied.sort();
    EXPECT_EQ(QStringList(rows.mid(0, 1)) + tied + rows.mid(3),
              (QStringList{QStringLiteral("40 Alpha Alpha/only-a.txt"), QStringLiteral("31 Alpha Alpha/sub/twice-2.txt"),
                           QStringLiteral("31 Alpha Alpha/twice-1.txt"), QStringLiteral("12 Alpha Alpha/forged-ac.bin"),
                           QStringLiteral("12 Gamma Gamma/forged-ac.bin"), QStringLiteral("0 Alpha Alpha/unread.bin unread"),
                           QStringLiteral("0 Gamma Gamma/empty.txt")}));
    EXPECT_EQ(all.count(), rows.size());
    EXPECT_EQ(totals(all), (QStringList{QStringLiteral("%1 Alpha: 7 files 153 bytes, single 5 files 114 bytes").arg(numbers[0]),
                                        QStringLiteral("%1 Beta: 3 files 64 bytes, single 0 files 0 bytes").arg(numbers[1]),
                                        QStringLiteral("%1 Gamma: 4 files 56 bytes, single 2 files 12 bytes").arg(numbers[2])}));

    // Pages of any size give the same rows in the same order.
    for (const int page : {1, 2, 3}) {
        QStringList paged;
        for (std::int64_t first = 0; first < all.count(); first += page)
            paged += describe(all.rows(first, page), disks);
        EXPECT_EQ(paged, rows) << "pages of " << page;
    }
    EXPECT_TRUE(all.rows(all.count(), 10).empty());

    const struct
    {
        std::size_t volume;
        QStringList rows;
    } perVolume[] = {
        {1, {}},
        {2, {QStringLiteral("12 Gamma Gamma/forged-ac.bin"), QStringLiteral("0 Gamma Gamma/empty.txt")}},
    };
    for (const auto &c : perVolume) {
        SingleCopyReport one(catalogue, numbers[c.volume]);
        EXPECT_EQ(describe(one.rows(0, 100), disks), c.rows);
        ASSERT_EQ(one.volumes().size(), 1u);
        EXPECT_EQ(totals(one).front(), totals(all)[qsizetype(c.volume)]);
    }
}

TEST(CopyReport, ContainedListsTheVolumesWhoseEveryFileIsElsewhereWithTheirHolders)
{
    TempDir db, disks;
    const std::vector<std::int64_t> numbers = addVolumes(db, disks, threeVolumes());
    Catalogue catalogue(db.path());
    const std::vector<ContainedVolume> contained = ContainedVolumes(catalogue);
    ASSERT_EQ(contained.size(), 1u);
    EXPECT_EQ(contained[0].volume, numbers[1]);
    EXPECT_EQ(contained[0].name, QStringLiteral("Beta"));
    EXPECT_EQ(contained[0].files, 3);
    EXPECT_EQ(contained[0].bytes, 64);
    EXPECT_EQ(contained[0].heldBy, (std::vector<std::pair<std::int64_t, QString>>{{numbers[0], QStringLiteral("Alpha")},
                                                                                    {numbers[2], QStringLiteral("Gamma")}}));
}

TEST(CopyReport, AContainedVolumeHasEveryFileReadAndEachOnAnotherVolume)
{
    TempDir db, disks;
    const QByteArray x = "file x", y = "file y, longer";
    addVolumes(
        db, disks,
        {
            {"Full", false, {{"x", x}, {"y", y}}},
            {"HasX", false, {{"x", x}}},
            {"HasY", true, {{"deep/er/y", y}}},
            {"XAndUnread", false, {{"x", x}, {"unread", QByteArray()}}},
            {"Empty", false, {}},
            {"OwnCopies", false, {{"z", "only here"}, {"z again", "only here"}}},
        });
    Catalogue catalogue(db.path());
    QStringList found;
    for (const ContainedVolume &volume : ContainedVolumes(catalogue)) {
        QStringList holders;
        for (const auto &[number, name] : volume.heldBy)
            holders << name;
        found << volume.name + QStringLiteral(" in ") + holders.join(QLatin1Char(','));
    }
    // Full and its two halves hold each other; the unread file keeps its volume out, the empty volume has
    // nothing to lose and a file held twice on one volume has no copy.
    EXPECT_EQ(found, (QStringList{QStringLiteral("Full in HasX,HasY,XAndUnread"), QStringLiteral("HasX in Full,XAndUnread"),
                                  QStringLiteral("HasY in Full")}));
}
