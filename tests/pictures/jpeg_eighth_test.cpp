// The eighth-size decoding of baseline JPEGs, held against libjpeg's own 1/8 scaling of the same
// files; the files are written by libjpeg here, in each shape a camera or an editor writes.
#include "pictures/JpegEighth.h"
#include "pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <random>

#include <jpeglib.h>

using namespace cdk::pictures;
using cdk::test::Scene;

namespace {

struct Shape
{
    const char *name;
    bool grey = false;
    // The luma's sampling factors; the chroma's are 1 x 1.
    int lumaH = 2, lumaV = 2;
    unsigned restartInterval = 0; // in MCUs
    bool progressive = false;
    bool rgb = false; // stored as RGB (Adobe's marker says so), not as luma and chroma
    int quality = 90;
};

QByteArray LibJpegEncoded(const QImage &picture, const Shape &shape)
{
    const QImage rgb =
        picture.convertToFormat(shape.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = shape.grey ? 1 : 3;
    info.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, shape.quality, TRUE);
    if (shape.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    if (!shape.grey && !shape.rgb) {
        info.comp_info[0].h_samp_factor = shape.lumaH;
        info.comp_info[0].v_samp_factor = shape.lumaV;
    }
    info.restart_interval = shape.restartInterval;
    if (shape.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < rgb.height(); ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// libjpeg's own decoding at 1/8, as RGB.
QImage LibJpegEighth(const QByteArray &bytes)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 (unsigned long)bytes.size());
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB888);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

struct Difference
{
    double meanGrey = 0;         // mean of each pixel's grey level difference
    double channelMeans[3] = {}; // difference of the red, green and blue means over the picture
};

Difference Compare(const QImage &ours, const QImage &theirs)
{
    const QImage a = ours.convertToFormat(QImage::Format_RGB32);
    const QImage b = theirs.convertToFormat(QImage::Format_RGB32);
    Difference difference;
    double sums[2][3] = {};
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            difference.meanGrey += std::abs(qGray(p) - qGray(q));
            sums[0][0] += qRed(p), sums[0][1] += qGreen(p), sums[0][2] += qBlue(p);
            sums[1][0] += qRed(q), sums[1][1] += qGreen(q), sums[1][2] += qBlue(q);
        }
    }
    const double pixels = double(a.width()) * a.height();
    difference.meanGrey /= pixels;
    for (int c = 0; c < 3; ++c)
        difference.channelMeans[c] = std::abs(sums[0][c] - sums[1][c]) / pixels;
    return difference;
}

} // namespace

TEST(JpegEighth, GivesWhatTheDecodersOwnScalingGivesForEveryBaselineShape)
{
    const Shape shapes[] = {
        {"4:2:0"},
        {"4:2:2", false, 2, 1},
        {"4:4:0", false, 1, 2},
        {"4:4:4", false, 1, 1},
        {"grey", true, 1, 1},
        {"a restart after every MCU", false, 2, 2, 1},
        {"a restart after every 7 MCUs", false, 2, 2, 7},
        {"grey with restarts", true, 1, 1, 5},
        {"quality 40", false, 2, 2, 0, false, false, 40},
    };
    // Sizes that are and are not whole MCUs.
    const QSize sizes[] = {{1600, 1200}, {1283, 977}, {977, 1291}};
    unsigned seed = 10;
    for (const Shape &shape : shapes) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            const QByteArray jpeg = LibJpegEncoded(Scene(++seed, size), shape);
            const QImage ours = DecodeJpegEighth(jpeg);
            const QImage theirs = LibJpegEighth(jpeg);
            ASSERT_FALSE(ours.isNull());
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_EQ(ours.size(), QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
            EXPECT_EQ(ours.format(), shape.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
            const Difference difference = Compare(ours, theirs);
            // Only the chroma of colour edges differs where it has half the luma's samples (the
            // decoder smooths it between them); a misplaced block, a wrong scale, a rounding the
            // other way or swapped colours differ by whole levels or tens.
            EXPECT_LT(difference.meanGrey, 0.5);
            for (const double channel : difference.channelMeans)
                EXPECT_LT(channel, 0.2);
        }
    }
}

TEST(JpegEighth, LeavesWhatItDoesNotDecodeToTheFullDecoder)
{
    const QImage picture = Scene(3, QSize(1600, 1200));
    const QByteArray baseline = LibJpegEncoded(picture, {"4:2:0"});
    ASSERT_FALSE(DecodeJpegEighth(baseline).isNull());
    const qsizetype scan = baseline.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);

    QByteArray twoRestarts = LibJpegEncoded(picture, {"restarts", false, 2, 2, 3});
    // The second restart marker numbered as the first: data out of order.
    const qsizetype first = twoRestarts.indexOf(QByteArray("\xff\xd0", 2));
    const qsizetype second = twoRestarts.indexOf(QByteArray("\xff\xd1", 2), first);
    ASSERT_GT(second, first);
    twoRestarts[second + 1] = char(0xd0);

    QByteArray badTable = baseline;
    // A Huffman table with more codes of one bit than one bit has.
    const qsizetype table = badTable.indexOf(QByteArray("\xff\xc4", 2));
    badTable[table + 5] = char(3);

    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"progressive", LibJpegEncoded(picture, {"progressive", false, 2, 2, 0, true})},
        {"stored as RGB", LibJpegEncoded(picture, {"RGB", false, 1, 1, 0, false, true})},
        {"cut in its data", baseline.left(scan + (baseline.size() - scan) / 2)},
        {"cut just after its scan header", baseline.left(scan + 20)},
        {"cut in its headers", baseline.left(scan / 2)},
        {"restart markers out of order", twoRestarts},
        {"a Huffman table that cannot be", badTable},
        {"no JPEG", QByteArray(4096, 'x')},
        {"nothing", QByteArray()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(DecodeJpegEighth(c.bytes).isNull());
    }
}

TEST(JpegEighth, DamagedDataNeverReadsOutsideTheFile)
{
    // Run under the address sanitizer this finds any read or write out of bounds; without it, a
    // wild one still crashes more often than not.
    const QByteArray jpeg = LibJpegEncoded(Scene(5, QSize(1300, 1000)), {"restarts", false, 2, 2, 4});
    const QSize eighth((1300 + 7) / 8, (1000 + 7) / 8);
    // The damage lands in the coded data, so every picture that decodes still has the header's size.
    const std::uint32_t data = std::uint32_t(jpeg.indexOf(QByteArray("\xff\xda", 2)) + 16);
    std::mt19937 random(77);
    int decoded = 0;
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = jpeg;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            damaged[qsizetype(data + random() % (std::uint32_t(damaged.size()) - data))] =
                char(random() & 0xff);
        if (round % 3 == 0)
            damaged.truncate(qsizetype(data + random() % (std::uint32_t(damaged.size()) - data)));
        const QImage image = DecodeJpegEighth(damaged);
        if (!image.isNull()) {
            ++decoded;
            EXPECT_EQ(image.size(), eighth);
        }
    }
    // Most damage lands in the data, where it changes pixels, not the shape.
    EXPECT_GT(decoded, 0);
}
