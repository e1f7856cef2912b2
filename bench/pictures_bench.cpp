// Pictures: how well the signatures find copies of real pictures and keep different ones apart,
// what the thumbnails cost, and the similar-picture index at a million stored pictures.
//
//   pictures_bench accuracy PICTURE...
//       for each picture, five copies made as people make them (half the size; recompressed at
//       JPEG quality 40; 3 % cropped off; 10 % brighter; grey), each saved as a JPEG file; prints
//       how many copies are found at the default threshold and how many pairs of different pictures
//       are called similar, the grey copies under both settings of "Gray distortion", the margins in
//       hash bits, copies 15 % warmer under both settings of "Color distortion", and the thumbnails'
//       size per thousand pictures (in thumbnails.db too)
//   pictures_bench decode PICTURE...
//       the time to read each picture into its thumbnail and signature, beside the same work with
//       the JPEG decoder's own scaling through Qt's reader and with the picture decoded whole and
//       scaled after (the peers)
//   pictures_bench index STORED QUERIES
//       STORED random signatures in the index, QUERIES look-ups at the default threshold (half of
//       them near a stored one); prints the time beside a scan of every stored hash (the peer)
#include "pictures/PictureReader.h"
#include "pictures/PictureSignature.h"
#include "pictures/SimilarIndex.h"
#include "store/ThumbnailStore.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

using namespace cdk::pictures;

namespace {

QByteArray JpegBytes(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

PictureRead ReadBytes(const QByteArray &bytes, const QString &name)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadPicture(buffer, name);
}

QImage Brightened(QImage image, double factor)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto up = [factor](int c) { return std::min(255, int(c * factor + 0.5)); };
            line[x] = qRgb(up(qRed(line[x])), up(qGreen(line[x])), up(qBlue(line[x])));
        }
    }
    return image;
}

// White balance moved 15 % towards warm light, as a camera or an editor does.
QImage Warmer(QImage image)
{
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(std::min(255, int(qRed(line[x]) * 1.15 + 0.5)), qGreen(line[x]),
                           int(qBlue(line[x]) * 0.85 + 0.5));
    }
    return image;
}

struct Copy
{
    const char *name;
    std::function<QByteArray(const QImage &)> make;
    bool grey = false;
};

const std::vector<Copy> &Copies()
{
    static const std::vector<Copy> copies = {
        {"half size",
         [](const QImage &image) {
             return JpegBytes(image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                              90);
         }},
        {"JPEG quality 40", [](const QImage &image) { return JpegBytes(image, 40); }},
        {"cropped 3 %",
         [](const QImage &image) {
             const int dx = image.width() * 3 / 200, dy = image.height() * 3 / 200;
             return JpegBytes(image.copy(image.rect().adjusted(dx, dy, -dx, -dy)), 90);
         }},
        {"10 % brighter", [](const QImage &image) { return JpegBytes(Brightened(image, 1.1), 90); }},
        {"grey",
         [](const QImage &image) { return JpegBytes(image.convertToFormat(QImage::Format_Grayscale8), 90); },
         true},
    };
    return copies;
}

// The picture as a viewer shows it, upright, laid on white: what a person copies or edits.
QImage Decoded(const QString &file)
{
    QImageReader reader(file);
    reader.setAutoTransform(true);
    return Opaque(reader.read());
}

// Times are the processor time this thread used (user and system): on a quiet machine that is the
// elapsed time, on a busy one it leaves out the time the processor spent on other work.
class CpuTimer
{
public:
    CpuTimer() { restart(); }
    void restart() { m_start = now(); }
    double milliseconds() const { return (now() - m_start) * 1e3; }

private:
    static double now()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
    }
    double m_start = 0;
};

// The peers of ReadPicture: the same work with the picture decoded whole, or scaled by the JPEG
// decoder itself to the smallest of its scales that still gives the thumbnail, then scaled.
PictureRead ReadThroughQt(const QString &path, bool decoderScales)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(1024);
    if (decoderScales && std::max(reader.size().width(), reader.size().height()) > kThumbnailSide)
        reader.setScaledSize(reader.size().scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    PictureRead read;
    if (image.isNull())
        return read;
    if (std::max(image.width(), image.height()) > kThumbnailSide)
        image = image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image = Opaque(image);
    read.thumbnail = JpegBytes(image, 75);
    read.signature = ComputeSignature(image);
    read.outcome = PictureRead::Outcome::Picture;
    return read;
}

PictureRead ReadWhole(const QString &path)
{
    return ReadThroughQt(path, false);
}

// The best of three runs of `read` on every file, in milliseconds per picture.
double BestMsPerPicture(const QStringList &files, const std::function<PictureRead(const QString &)> &read)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const CpuTimer timer;
        for (const QString &file : files)
            read(file);
        best = std::min(best, timer.milliseconds() / double(files.size()));
    }
    return best;
}

int Accuracy(const QStringList &files)
{
    struct Original
    {
        QString file;
        PictureRead read;
    };
    std::vector<Original> originals;
    for (const QString &file : files) {
        PictureRead read = ReadPicture(file);
        if (read.outcome != PictureRead::Outcome::Picture) {
            std::fprintf(stderr, "left out %s: %s\n", qPrintable(file), qPrintable(read.error));
            continue;
        }
        originals.push_back({file, read});
    }
    const std::size_t count = originals.size();
    std::printf("%zu pictures, %zu copies each\n\n", count, Copies().size());

    const SimilarityOptions strict = DefaultSimilarity(false, false);
    const SimilarityOptions greyAllowed = DefaultSimilarity(true, false);
    std::vector<SimilarIndex::Entry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({std::int64_t(i), originals[i].read.signature});
    const SimilarIndex index(entries);
    const auto foundBy = [&](const PictureSignature &copy, std::size_t original,
                             const SimilarityOptions &options) {
        for (const SimilarPicture &hit : index.find(copy, options))
            if (hit.file == std::int64_t(original))
                return true;
        return false;
    };

    int copiesFound = 0, copiesTotal = 0, greyFoundWhenAllowed = 0, greyFoundWhenNot = 0, greyTotal = 0;
    int warmerFoundWhenAllowed = 0, warmerFoundWhenNot = 0, colourPictures = 0;
    int wrongCopyMatches = 0;
    std::printf("%-18s %8s %14s %20s\n", "copy", "found", "largest bits", "other pictures hit");
    for (const Copy &copy : Copies()) {
        int found = 0, largest = 0, wrong = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const QImage image = Decoded(originals[i].file);
            const PictureRead read = ReadBytes(copy.make(image), originals[i].file);
            const PictureSignature &signature = read.signature;
            largest = std::max(largest, HashDistance(signature.hash, originals[i].read.signature.hash));
            const SimilarityOptions &options = copy.grey ? greyAllowed : strict;
            if (foundBy(signature, i, options))
                ++found;
            for (const SimilarPicture &hit : index.find(signature, options))
                wrong += hit.file != std::int64_t(i);
            // A grey copy of a grey picture is that picture under either setting.
            if (copy.grey && !ColourSignature::unpack(originals[i].read.signature.colour).isGrey()) {
                greyFoundWhenNot += foundBy(signature, i, strict);
                ++greyTotal;
            }
        }
        std::printf("%-18s %4d/%-3zu %14d %20d\n", copy.name, found, count, largest, wrong);
        copiesFound += found;
        copiesTotal += int(count);
        wrongCopyMatches += wrong;
        if (copy.grey)
            greyFoundWhenAllowed = found;
    }

    // Copies whose colours were shifted are the same picture only when "Color distortion" is on.
    for (std::size_t i = 0; i < count; ++i) {
        if (ColourSignature::unpack(originals[i].read.signature.colour).isGrey())
            continue;
        ++colourPictures;
        const PictureSignature warmer =
            ReadBytes(JpegBytes(Warmer(Decoded(originals[i].file)), 90), originals[i].file).signature;
        warmerFoundWhenAllowed += foundBy(warmer, i, DefaultSimilarity(false, true));
        warmerFoundWhenNot += foundBy(warmer, i, strict);
    }

    int similarPairs = 0, nearest = 64;
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j) {
            const PictureSignature &a = originals[i].read.signature, &b = originals[j].read.signature;
            nearest = std::min(nearest, HashDistance(a.hash, b.hash));
            similarPairs += Similarity(a, b, DefaultSimilarity(true, true)).has_value();
        }

    std::printf("\nat the default threshold (%d bits, %d %%):\n", kDefaultMaxDistance,
                SimilarityPercent(kDefaultMaxDistance));
    std::printf("  copies found                      %d of %d (%.1f %%; goal 95 %%)\n", copiesFound,
                copiesTotal, 100.0 * copiesFound / copiesTotal);
    std::printf("  grey copies, \"Gray distortion\" on  %d of %zu found\n", greyFoundWhenAllowed, count);
    std::printf("  grey copies of the %d colour pictures, \"Gray distortion\" off: %d found (goal 0)\n",
                greyTotal, greyFoundWhenNot);
    std::printf("  copies 15 %% warmer of the %d colour pictures, \"Color distortion\" on: %d found;"
                " off: %d found (fewer is better)\n",
                colourPictures, warmerFoundWhenAllowed, warmerFoundWhenNot);
    std::printf("  pairs of different pictures called similar, even with both distortions allowed:"
                " %d of %zu (goal 0); nearest pair %d bits apart\n",
                similarPairs, count * (count - 1) / 2, nearest);
    std::printf("  copies called similar to another picture of the set: %d\n", wrongCopyMatches);

    // Thumbnails: their size, and thumbnails.db holding a thousand of them.
    qint64 bytes = 0;
    for (const Original &original : originals)
        bytes += original.read.thumbnail.size();
    QTemporaryDir dir;
    {
        cdk::ThumbnailStore store(dir.path());
        std::vector<cdk::StoredPicture> rows;
        for (int file = 1; file <= 1000; ++file) {
            const PictureRead &read = originals[std::size_t(file) % count].read;
            rows.push_back({file, 1, read.thumbnail, read.signature.hash, read.signature.colour});
        }
        store.write(rows);
        store.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::printf("\nthumbnails: %.1f KB each on average, %.0f KB per thousand pictures;"
                " thumbnails.db with a thousand: %.0f KB\n",
                double(bytes) / double(count) / 1024, double(bytes) / double(count) * 1000 / 1024,
                double(QFileInfo(cdk::ThumbnailFilePath(dir.path())).size()) / 1024);

    return copiesFound * 100 >= copiesTotal * 95 && similarPairs == 0 && greyFoundWhenNot == 0 ? 0 : 1;
}

int Decode(const QStringList &files)
{
    const double ours = BestMsPerPicture(files, [](const QString &file) { return ReadPicture(file); });
    const double scaled = BestMsPerPicture(files, [](const QString &file) { return ReadThroughQt(file, true); });
    const double whole = BestMsPerPicture(files, ReadWhole);
    std::printf("reading a picture into thumbnail and signature (%lld pictures), ms per picture:\n",
                static_cast<long long>(files.size()));
    std::printf("  %-34s %8s %10s %8s\n", "peer", "ours", "peer", "ratio");
    std::printf("  %-34s %8.1f %10.1f %8.2f\n", "the JPEG decoder's own scaling", ours, scaled, ours / scaled);
    std::printf("  %-34s %8.1f %10.1f %8.2f\n", "decoding whole", ours, whole, ours / whole);
    return 0;
}

int Index(std::size_t stored, std::size_t queries)
{
    std::mt19937_64 random(20240531);
    std::vector<SimilarIndex::Entry> entries(stored);
    for (std::size_t i = 0; i < stored; ++i)
        entries[i] = {std::int64_t(i + 1), PictureSignature{random(), 0}};
    std::vector<std::uint64_t> asked(queries);
    for (std::size_t i = 0; i < queries; ++i) {
        if (i % 2 == 0) {
            asked[i] = random();
            continue;
        }
        std::uint64_t hash = entries[random() % stored].signature.hash;
        for (int flip = int(random() % (kDefaultMaxDistance + 1)); flip > 0; --flip)
            hash ^= std::uint64_t(1) << (random() % 64);
        asked[i] = hash;
    }

    CpuTimer timer;
    const SimilarIndex index(entries);
    const double build = timer.milliseconds();
    timer.restart();
    std::size_t found = 0;
    for (const std::uint64_t hash : asked)
        index.forEachWithin(hash, kDefaultMaxDistance,
                            [&found](const SimilarIndex::Entry &, int) { ++found; });
    const double ours = timer.milliseconds();

    // The peer compares every query with every stored hash; a slice of the queries is timed and
    // scaled up, the whole would take minutes.
    const std::size_t slice = std::min<std::size_t>(queries, 200);
    std::vector<std::uint64_t> hashes(stored);
    for (std::size_t i = 0; i < stored; ++i)
        hashes[i] = entries[i].signature.hash;
    timer.restart();
    std::size_t peerFound = 0;
    for (std::size_t q = 0; q < slice; ++q)
        for (const std::uint64_t hash : hashes)
            peerFound += std::popcount(hash ^ asked[q]) <= kDefaultMaxDistance;
    const double peer = timer.milliseconds() * double(queries) / double(slice);

    std::printf("%zu queries against %zu stored hashes, within %d bits (%zu found; the scan found %zu for the"
                " first %zu):\n",
                queries, stored, kDefaultMaxDistance, found, peerFound, slice);
    std::printf("  %-24s %12s %22s %8s %10s\n", "", "ours ms", "scan of all ms", "ratio", "goal ms");
    std::printf("  %-24s %12.0f %22.0f %8.4f %10d\n", "look-ups", ours, peer, ours / peer, 2000);
    std::printf("  %-24s %12.0f\n", "building the index", build);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "accuracy" && argc >= 3) {
        QStringList files;
        for (int i = 2; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        return Accuracy(files);
    }
    if (command == "decode" && argc >= 3) {
        QStringList files;
        for (int i = 2; i < argc; ++i)
            files << QString::fromLocal8Bit(argv[i]);
        return Decode(files);
    }
    if (command == "index" && argc == 4)
        return Index(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    std::fprintf(stderr, "usage: pictures_bench accuracy PICTURE... | pictures_bench decode PICTURE... |"
                         " pictures_bench index STORED QUERIES\n");
    return 2;
}
