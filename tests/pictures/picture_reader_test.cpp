#include "pictures/PictureFixtures.h"
#include "pictures/PictureReader.h"
#include "support/TempDir.h"

#include "scan/Crc32.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace cdk::pictures;
using cdk::test::Decoded;
using cdk::test::Encoded;
using cdk::test::Scene;
using cdk::test::TempDir;
using namespace Qt::StringLiterals;

namespace {

const SimilarityOptions kStrict = DefaultSimilarity(false, false);

// A PNG chunk: its length, type, data and CRC-32.
QByteArray PngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    const QByteArray typed = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian(cdk::Crc32Update(0xFFFFFFFF, typed.constData(), std::size_t(typed.size())) ^ 0xFFFFFFFF,
                 crc.data());
    return chunk + typed + crc;
}

// A small PNG file whose header claims a picture of width × height: a few bytes of compressed
// zeros that would grow to the whole picture.
QByteArray PngClaiming(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // zlib's stream of a block of zeros; qCompress puts the length in front of it.
    const QByteArray zeros = qCompress(QByteArray(1 << 20, '\0'), 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", zeros) +
           PngChunk("IEND", {});
}

// A JPEG file of a small picture whose frame header claims width × height.
QByteArray JpegClaiming(quint16 width, quint16 height)
{
    QByteArray jpeg = Encoded(Scene(7, QSize(64, 48)), "jpeg", 80);
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    qToBigEndian(height, jpeg.data() + frame + 5);
    qToBigEndian(width, jpeg.data() + frame + 7);
    return jpeg;
}

// The JPEG with an Exif block whose orientation tag says `orientation` (1 upright, 3 turned half
// round, 6 to be turned a quarter clockwise, 8 a quarter anticlockwise).
QByteArray WithOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" // big-endian, the first directory at 8
                                          "0001"             // one entry
                                          "0112000300000001"); // Orientation, SHORT, one value
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray::fromHex("0000" "00000000"); // padding, no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1\0\0", 4);
    qToBigEndian(quint16(payload.size() + 2), segment.data() + 2);
    return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// The mean difference of the grey levels of two pictures of one size.
double MeanGreyDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (double(a.width()) * a.height());
}

PictureRead ReadBytes(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPicture(buffer, u"the test's bytes"_s);
}

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(PictureReader, ReadsEveryFormatItHasAPluginForByItsContent)
{
    const QImage scene = Scene(1, QSize(640, 480));
    const PictureSignature own = ComputeSignature(scene);
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    TempDir dir;
    int formats = 0;
    for (const char *format : {"jpeg", "png", "bmp", "gif", "webp", "tiff"}) {
        if (!writable.contains(format))
            continue;
        SCOPED_TRACE(format);
        ++formats;
        // The name says nothing: the content decides.
        const QString file = dir.write(QString::fromLatin1(format) + u".dat"_s, Encoded(scene, format, 90));
        const PictureRead read = ReadPicture(file);
        ASSERT_EQ(read.outcome, PictureRead::Outcome::Picture) << read.error.toStdString();
        EXPECT_EQ(read.size, QSize(640, 480));
        const QImage thumbnail = Decoded(read.thumbnail);
        EXPECT_EQ(thumbnail.size(), QSize(160, 120));
        EXPECT_LE(read.thumbnail.size(), 10 * 1024);
        EXPECT_TRUE(Similarity(own, read.signature, kStrict).has_value());
        // The signature is the thumbnail's picture's.
        EXPECT_TRUE(Similarity(ComputeSignature(thumbnail), read.signature, kStrict).has_value());
    }
    EXPECT_GE(formats, 3); // JPEG, PNG and BMP are built in

    // Qt reads GIF but does not write it: a picture of 2 x 1 pixels, red and blue, made by hand.
    if (QImageReader::supportedImageFormats().contains("gif")) {
        const QByteArray gif = QByteArray::fromHex("474946383961"         // GIF89a
                                                   "02000100800000"       // 2 x 1, a colour table of 2
                                                   "ff0000"               // red
                                                   "0000ff"               // blue
                                                   "2c000000000200010000" // the image: 2 x 1 at 0, 0
                                                   "0202440a00"           // LZW codes clear, 0, 1, end
                                                   "3b");
        const PictureRead read = ReadPicture(dir.write(u"gif.dat"_s, gif));
        ASSERT_EQ(read.outcome, PictureRead::Outcome::Picture) << read.error.toStdString();
        EXPECT_EQ(read.size, QSize(2, 1));
        EXPECT_EQ(Decoded(read.thumbnail).size(), QSize(2, 1));
        // Red is brighter than blue (a JPEG this small shares its colour between the two pixels).
        EXPECT_GT(qGray(Decoded(read.thumbnail).pixel(0, 0)), qGray(Decoded(read.thumbnail).pixel(1, 0)));
    }
}

TEST(PictureReader, ThumbnailsKeepTheShapeAndNeverGrow)
{
    struct Case
    {
        QSize picture;
        QSize thumbnail;
    };
    const Case cases[] = {
        {{640, 480}, {160, 120}}, {{300, 900}, {53, 160}}, {{160, 100}, {160, 100}},
        {{40, 20}, {40, 20}},     {{4000, 10}, {160, 1}},  {{1, 1}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()));
        const PictureRead read = ReadBytes(Encoded(Scene(2, c.picture), "png"));
        ASSERT_EQ(read.outcome, PictureRead::Outcome::Picture) << read.error.toStdString();
        EXPECT_EQ(read.size, c.picture);
        EXPECT_EQ(Decoded(read.thumbnail).size(), c.thumbnail);
    }
}

TEST(PictureReader, LargeJpegsGiveTheThumbnailOfTheWholePictureUpright)
{
    struct Case
    {
        QSize picture;
        quint16 orientation;
        QSize thumbnail;
    };
    const Case cases[] = {
        // Decoded whole (its eighth would be smaller than the thumbnail), and at an eighth.
        {{1272, 800}, 1, {160, 100}},
        {{1280, 800}, 1, {160, 100}},
        {{1600, 1200}, 1, {160, 120}},
        {{4000, 3000}, 1, {160, 120}},
        {{900, 3600}, 1, {40, 160}},
        {{2000, 1000}, 3, {160, 80}},
        {{2000, 1000}, 6, {80, 160}},
        {{2000, 1000}, 8, {80, 160}},
    };
    TempDir dir;
    unsigned seed = 30;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height()) + " orientation " +
                     std::to_string(c.orientation));
        const QByteArray jpeg = WithOrientation(Encoded(Scene(++seed, c.picture), "jpeg", 90), c.orientation);
        const PictureRead read = ReadPicture(dir.write(u"photo.jpg"_s, jpeg));
        ASSERT_EQ(read.outcome, PictureRead::Outcome::Picture) << read.error.toStdString();
        const QImage thumbnail = Decoded(read.thumbnail);
        ASSERT_EQ(thumbnail.size(), c.thumbnail);
        // What a viewer shows: the whole picture decoded, turned upright, made small.
        QImageReader viewer(dir.file(u"photo.jpg"_s));
        viewer.setAutoTransform(true);
        const QImage shown = Opaque(viewer.read()).scaled(c.thumbnail, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A picture turned the wrong way, mirrored or shifted by a block differs by tens of levels.
        EXPECT_LT(MeanGreyDifference(thumbnail, shown), 4.0);
        EXPECT_LE(HashDistance(read.signature.hash, ComputeSignature(shown).hash), 4);
        EXPECT_TRUE(Similarity(ComputeSignature(shown), read.signature, kStrict).has_value());
    }
}

TEST(PictureReader, TransparentPartsAreWhiteInTheThumbnail)
{
    QImage clear(200, 100, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const PictureRead read = ReadBytes(Encoded(clear, "png"));
    ASSERT_EQ(read.outcome, PictureRead::Outcome::Picture);
    const QRgb pixel = Decoded(read.thumbnail).pixel(10, 10);
    EXPECT_GE(qRed(pixel), 250);
    EXPECT_GE(qGreen(pixel), 250);
    EXPECT_GE(qBlue(pixel), 250);
}

TEST(PictureReader, WhatNoPluginReadsIsNotAPicture)
{
    TempDir dir;
    const QString fifo = dir.file(u"fifo"_s);
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const QString cases[] = {
        dir.write(u"notes.jpg"_s, "plain text that only looks like a picture by its name\n"),
        dir.write(u"empty.png"_s),
        dir.write(u"drawing.svg"_s, R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                                    R"(<rect width="10" height="10" fill="red"/></svg>)"),
        dir.mkdir(u"folder.jpg"_s),
        fifo, // never opened: reading it would wait for a writer forever
        dir.file(u"missing.jpg"_s),
        // Data that happens to begin as a PPM or a BMP header does, under names of data files.
        dir.write(u"measurements.dat"_s, "P6\n\x80\x81 not a width\n"),
        dir.write(u"notes.txt"_s, "BM is how this note begins\n"),
    };
    for (const QString &file : cases) {
        const PictureRead read = ReadPicture(file);
        EXPECT_EQ(read.outcome, PictureRead::Outcome::NotPicture) << file.toStdString();
        EXPECT_TRUE(read.thumbnail.isEmpty());
        EXPECT_TRUE(read.error.isEmpty());
    }
}

TEST(PictureReader, TruncatedPictures)
{
    const QByteArray jpeg = Encoded(Scene(3, QSize(640, 480)), "jpeg", 90);
    // Large enough to be decoded at an eighth, which a cut file is not.
    const QByteArray large = Encoded(Scene(3, QSize(1600, 1200)), "jpeg", 90);
    const QByteArray png = Encoded(Scene(3, QSize(640, 480)), "png");
    struct Case
    {
        const char *name;
        QByteArray bytes;
        PictureRead::Outcome outcome;
    };
    const Case cases[] = {
        {"a JPEG cut in its header", jpeg.left(120), PictureRead::Outcome::Failed},
        // What a viewer shows too: the part that is there, the rest grey.
        {"a JPEG cut in its data", jpeg.left(jpeg.size() * 2 / 3), PictureRead::Outcome::Picture},
        {"a large JPEG cut in its data", large.left(large.size() * 2 / 3), PictureRead::Outcome::Picture},
        {"a large JPEG cut in its header", large.left(120), PictureRead::Outcome::Failed},
        {"a PNG cut in its data", png.left(png.size() / 2), PictureRead::Outcome::Failed},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.write(u"cut"_s, c.bytes);
        const PictureRead read = ReadPicture(file);
        EXPECT_EQ(read.outcome, c.outcome);
        if (c.outcome == PictureRead::Outcome::Failed) {
            EXPECT_TRUE(read.error.contains(file)) << read.error.toStdString();
            EXPECT_TRUE(read.thumbnail.isEmpty());
        } else {
            EXPECT_EQ(Decoded(read.thumbnail).size(), QSize(160, 120));
        }
    }
}

TEST(PictureReader, HugePicturesAreRefusedBeforeDecoding)
{
    const long before = PeakKilobytes();
    struct Case
    {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"a PNG claiming 100000 x 100000", PngClaiming(100000, 100000)},
        {"a PNG claiming 9000 x 9000, beyond what is decoded whole", PngClaiming(9000, 9000)},
        {"a JPEG claiming 60000 x 60000", JpegClaiming(60000, 60000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PictureRead read = ReadBytes(c.bytes);
        EXPECT_EQ(read.outcome, PictureRead::Outcome::Failed);
        EXPECT_TRUE(read.error.contains(u"too large"_s)) << read.error.toStdString();
    }
    // A JPEG claiming 10000 x 10000 is decoded at an eighth of its size: the decoder finds its data
    // ends early and gives what it has, in a few megabytes.
    const PictureRead claimed = ReadBytes(JpegClaiming(10000, 10000));
    EXPECT_EQ(claimed.outcome, PictureRead::Outcome::Picture) << claimed.error.toStdString();
    EXPECT_EQ(Decoded(claimed.thumbnail).size(), QSize(160, 160));
    EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
}
