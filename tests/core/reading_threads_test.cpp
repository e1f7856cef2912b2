// A recording walk hands its files to two reading threads, which hash small files together through
// the MD5 lanes, and the rows are written by a third: whatever order the readings end in, the rows
// come in walk order with the checksums the peers give, failures are told in walk order, and a stop
// keeps exactly the files before it.
#include "scan/Checksum.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QFile>

#include <openssl/evp.h>
#include <zlib.h>

#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace cdk;
using cdk::test::FixedOrder;
using cdk::test::RecordingReporter;
using cdk::test::Rows;
using cdk::test::TempDir;
using cdk::test::WaitUntil;

namespace {

QByteArray RandomBytes(std::mt19937 &rng, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// The row the peers expect of a file: zlib's CRC32 and OpenSSL's MD5 (or zeros without MD5).
QString PeerRow(const QString &folder, const QString &name, const QByteArray &bytes, bool withMd5)
{
    const auto crc = static_cast<std::int32_t>(
        crc32_z(0, reinterpret_cast<const Bytef *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
    Md5Digest digest{};
    if (withMd5) {
        unsigned int size = 0;
        EXPECT_EQ(EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest.data(), &size,
                             EVP_md5(), nullptr),
                  1);
    }
    const auto md5 = Md5ToStored(digest);
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|0")
        .arg(folder, name)
        .arg(bytes.size())
        .arg(crc)
        .arg(md5[0])
        .arg(md5[1])
        .arg(md5[2])
        .arg(md5[3]);
}

QStringList RowsInOrder(const TempDir &db)
{
    Catalogue catalogue(db.path());
    return Rows(catalogue.connection(),
                "SELECT p.PathString, i.Name, i.FileSize, i.CRC32, i.MD51, i.MD52, i.MD53, i.MD54, i.Unread"
                " FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path ORDER BY i.Num");
}

QString Numbered(const char *prefix, int i)
{
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i, 3, 10, QLatin1Char('0'));
}

AddVolumeResult Add(const TempDir &db, const TempDir &disk, bool withMd5, const FixedOrder &order,
                    JobProgress &progress, RecordingReporter &reporter)
{
    return AddVolume({db.path(), disk.path(), QStringLiteral("Disk"), withMd5, order.order(), {}}, progress,
                     reporter);
}

} // namespace

TEST(ReadingThreads, RowsComeInWalkOrderWithThePeersChecksums)
{
    for (const bool withMd5 : {false, true}) {
        SCOPED_TRACE(withMd5 ? "with MD5" : "CRC32 only");
        TempDir db, disk;
        std::mt19937 rng(withMd5 ? 11 : 7);
        // Sizes around every edge the reading draws: empty, one MD5 block, the largest file hashed in
        // the lanes and the next, one read block; large files between small ones end chunks early.
        const qsizetype edges[] = {0, 1, 55, 56, 64, 65536, 65537, 512 * 1024 - 1, 512 * 1024, 1024 * 1024 + 3};
        QStringList expected;
        QStringList subOrder;
        const QString sub = disk.mkdir(QStringLiteral("sub"));
        for (int i = 0; i < 300; ++i) {
            const QString name = i == 150 ? QStringLiteral("big2.bin") : Numbered("s", i);
            const qsizetype size = i == 150 ? 5 * 1024 * 1024 + 1 : qsizetype(rng() % 9000);
            const QByteArray bytes = RandomBytes(rng, size);
            disk.write(QStringLiteral("sub/") + name, bytes);
            subOrder << name;
            expected << PeerRow(sub, name, bytes, withMd5);
        }
        QStringList rootOrder{QStringLiteral("big1.bin"), QStringLiteral("sub")};
        QStringList rootRows;
        const QByteArray big1 = RandomBytes(rng, 6 * 1024 * 1024);
        disk.write(QStringLiteral("big1.bin"), big1);
        rootRows << PeerRow(disk.path(), QStringLiteral("big1.bin"), big1, withMd5);
        for (int i = 0; i < 400; ++i) {
            const QString name = Numbered("r", i);
            const qsizetype size = i < qsizetype(std::size(edges)) ? edges[i] : qsizetype(rng() % 70000);
            const QByteArray bytes = RandomBytes(rng, size);
            disk.write(name, bytes);
            rootOrder << name;
            rootRows << PeerRow(disk.path(), name, bytes, withMd5);
        }
        // Walk order: big1.bin, then the whole of sub, then the root's other files.
        expected.prepend(rootRows.takeFirst());
        expected << rootRows;
        FixedOrder order{disk.path(), {{QString(), rootOrder}, {QStringLiteral("sub"), subOrder}}, {}};

        JobProgress progress;
        RecordingReporter reporter;
        const AddVolumeResult result = Add(db, disk, withMd5, order, progress, reporter);
        EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.files, 701);
        EXPECT_TRUE(reporter.statusTexts.isEmpty());
        EXPECT_EQ(progress.files(), 701);
        EXPECT_EQ(RowsInOrder(db), expected);
    }
}

TEST(ReadingThreads, FilesThatFailAmongManyAreToldInWalkOrderAndTheOthersStayRight)
{
    TempDir db, disk;
    std::mt19937 rng(3);
    QStringList names;
    QList<QByteArray> contents;
    for (int i = 0; i < 500; ++i) {
        names << Numbered("f", i);
        contents << RandomBytes(rng, 1 + qsizetype(rng() % 8192));
        disk.write(names.last(), contents.last());
    }
    // Between the listing and the reads one file grows (its bytes are read before the size gives it
    // away, among files hashed together), one becomes a FIFO and one vanishes.
    const int grown = 10, fifo = 250, gone = 490;
    FixedOrder order{disk.path(), {{QString(), names}}, [&](const QString &) {
                         disk.write(names[grown], contents[grown] + QByteArray(3000, 'x'));
                         const QString fifoPath = disk.file(names[fifo]);
                         QFile::remove(fifoPath);
                         ASSERT_EQ(mkfifo(fifoPath.toUtf8().constData(), 0644), 0);
                         QFile::remove(disk.file(names[gone]));
                     }};

    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult result = Add(db, disk, true, order, progress, reporter);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    EXPECT_EQ(result.files, 500);
    EXPECT_EQ(reporter.statusTexts,
              (QStringList{QStringLiteral("Error occuped on file: ") + names[grown],
                           QStringLiteral("Error occuped on file: ") + names[fifo],
                           QStringLiteral("Error occuped on file: ") + names[gone]}));
    QStringList expected;
    for (int i = 0; i < names.size(); ++i) {
        if (i == grown || i == fifo || i == gone)
            expected << QStringLiteral("%1|%2|%3|0|0|0|0|0|1").arg(disk.path(), names[i]).arg(contents[i].size());
        else
            expected << PeerRow(disk.path(), names[i], contents[i], true);
    }
    EXPECT_EQ(RowsInOrder(db), expected);
}

TEST(ReadingThreads, AStopInsideALargeFileKeepsExactlyTheFilesBeforeIt)
{
    TempDir db, disk;
    QStringList names;
    QStringList before;
    for (int i = 0; i < 600; ++i) {
        names << Numbered("f", i);
        disk.write(names.last(), QByteArray::number(i));
        if (i < 300)
            before << QStringLiteral("%1|%2").arg(disk.path(), names.last());
    }
    // The files after the large one go to the other reading thread, which reads them while the large
    // one is being read: they must not be recorded once the large one is stopped.
    const QString huge = QStringLiteral("huge.img");
    names.insert(300, huge);
    ASSERT_EQ(truncate(disk.write(huge).toUtf8().constData(), std::int64_t(64) << 30), 0);
    FixedOrder order{disk.path(), {{QString(), names}}, {}};

    JobProgress progress;
    RecordingReporter reporter;
    AddVolumeResult result;
    std::thread adding([&] { result = Add(db, disk, true, order, progress, reporter); });
    const bool reached = WaitUntil([&] { return progress.files() >= 300; });
    progress.requestStop();
    adding.join();
    ASSERT_TRUE(reached) << "the walk did not reach the large file: " << progress.files() << " files";

    EXPECT_TRUE(result.stopped);
    EXPECT_TRUE(result.failure.isEmpty()) << result.failure.toStdString();
    EXPECT_EQ(result.files, 300);
    EXPECT_TRUE(reporter.statusTexts.isEmpty()) << "a stop is no read error";
    Catalogue catalogue(db.path());
    EXPECT_EQ(Rows(catalogue.connection(),
                   "SELECT p.PathString, i.Name FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path ORDER BY i.Num"),
              before);
    EXPECT_EQ(Rows(catalogue.connection(), "SELECT FilesCount, Complete FROM Media"),
              QStringList{QStringLiteral("300|0")});
}
