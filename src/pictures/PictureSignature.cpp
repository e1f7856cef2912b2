#include "pictures/PictureSignature.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace cdk::pictures {

namespace {

// The luminance is reduced to a grid of this many cells a side before its DCT: coarse enough that
// resizing and recompression hardly change it, fine enough for 64 coefficients of low frequency.
constexpr int kGrid = 32;
// The zigzag's first 64 coefficients after the average lie on its first eleven diagonals.
constexpr int kFrequencies = 11;
constexpr int kHashBits = 64;
// A picture whose every coefficient is below this (a quarter of a level of amplitude) has no shape
// to hash: its bits would be noise, so it hashes to 0 like every other flat picture.
constexpr double kFlat = 4.0;
// Pictures less colourful than this are grey: a grey picture saved as a colour JPEG comes back
// with a level or so of chroma noise, a photo has tens.
constexpr int kGreyColourfulness = 4;
// Copies of one picture lean to the same colours in each quarter within this much (see
// ColourSignature::blue), and are equally colourful within this share; a colour cast, a tint or a
// change of saturation moves them further. Brightening by 10 % moves them by up to 7.
constexpr double kMaxLeaningShift = 9.0;
constexpr double kMaxColourfulnessChange = 0.3;

// A quarter's leaning is stored in steps of 2, from -128 to 126, in 7 bits.
constexpr int kLeaningBits = 7;
constexpr int kLeaningStep = 2;
constexpr int kLeaningMin = -(1 << (kLeaningBits - 1));
constexpr int kLeaningMax = (1 << (kLeaningBits - 1)) - 1;

struct Dct
{
    // basis[u][x]: the orthonormal DCT-II basis of frequency u at sample x.
    std::array<std::array<double, kGrid>, kFrequencies> basis{};
    // The (row, column) frequencies of the hash's bits, in zigzag order.
    std::array<std::pair<int, int>, kHashBits> zigzag{};

    Dct()
    {
        for (int u = 0; u < kFrequencies; ++u) {
            const double scale = std::sqrt((u == 0 ? 1.0 : 2.0) / kGrid);
            for (int x = 0; x < kGrid; ++x)
                basis[u][x] = scale * std::cos((2 * x + 1) * u * std::numbers::pi / (2 * kGrid));
        }
        int bit = -1; // the average, at (0, 0), takes no bit
        for (int diagonal = 0; bit < kHashBits; ++diagonal) {
            for (int step = 0; step <= diagonal && bit < kHashBits; ++step) {
                const int row = diagonal % 2 == 0 ? diagonal - step : step;
                if (bit >= 0)
                    zigzag[bit] = {row, diagonal - row};
                ++bit;
            }
        }
    }
};

const Dct &TheDct()
{
    static const Dct dct;
    return dct;
}

std::uint64_t HashOf(const std::array<std::array<double, kGrid>, kGrid> &luminance)
{
    const Dct &dct = TheDct();
    // Rows first, only the low frequencies: rowFrequencies[y][u].
    std::array<std::array<double, kFrequencies>, kGrid> rowFrequencies{};
    for (int y = 0; y < kGrid; ++y)
        for (int u = 0; u < kFrequencies; ++u) {
            double sum = 0;
            for (int x = 0; x < kGrid; ++x)
                sum += dct.basis[u][x] * luminance[y][x];
            rowFrequencies[y][u] = sum;
        }
    std::array<double, kHashBits> coefficients{};
    double largest = 0;
    for (int bit = 0; bit < kHashBits; ++bit) {
        const auto [v, u] = dct.zigzag[bit];
        double sum = 0;
        for (int y = 0; y < kGrid; ++y)
            sum += dct.basis[v][y] * rowFrequencies[y][u];
        coefficients[bit] = sum;
        largest = std::max(largest, std::abs(sum));
    }
    if (largest < kFlat)
        return 0;
    std::array<double, kHashBits> sorted = coefficients;
    std::nth_element(sorted.begin(), sorted.begin() + kHashBits / 2 - 1, sorted.end());
    const double median = sorted[kHashBits / 2 - 1];
    std::uint64_t hash = 0;
    for (int bit = 0; bit < kHashBits; ++bit)
        if (coefficients[bit] > median)
            hash |= std::uint64_t(1) << bit;
    return hash;
}

// A quarter's mean chroma against its mean luma: brightening a picture scales both, so it keeps
// the leaning, which a colour cast moves. The offset keeps a dark quarter's few levels of chroma
// from weighing as much as a bright one's tens.
int Leaning(double chroma, double luma)
{
    const double leaning = chroma * 128.0 / (luma + 32.0) / kLeaningStep;
    return std::clamp(int(std::lround(leaning)), kLeaningMin, kLeaningMax) * kLeaningStep;
}

} // namespace

ColourSignature ColourSignature::unpack(std::uint64_t packed)
{
    const auto field = [packed](int shift) {
        const int raw = int((packed >> shift) & ((1u << kLeaningBits) - 1));
        return (raw > kLeaningMax ? raw - (1 << kLeaningBits) : raw) * kLeaningStep;
    };
    ColourSignature signature;
    signature.colourfulness = int(packed & 0xff);
    for (int quarter = 0; quarter < 4; ++quarter) {
        signature.blue[quarter] = field(8 + 2 * kLeaningBits * quarter);
        signature.red[quarter] = field(8 + 2 * kLeaningBits * quarter + kLeaningBits);
    }
    return signature;
}

std::uint64_t ColourSignature::pack() const
{
    const auto field = [](int value, int shift) {
        const int steps = std::clamp(value / kLeaningStep, kLeaningMin, kLeaningMax);
        return std::uint64_t(steps & ((1 << kLeaningBits) - 1)) << shift;
    };
    std::uint64_t packed = std::uint64_t(std::clamp(colourfulness, 0, 255));
    for (int quarter = 0; quarter < 4; ++quarter) {
        packed |= field(blue[quarter], 8 + 2 * kLeaningBits * quarter);
        packed |= field(red[quarter], 8 + 2 * kLeaningBits * quarter + kLeaningBits);
    }
    return packed;
}

bool ColourSignature::isGrey() const
{
    return colourfulness < kGreyColourfulness;
}

SimilarityOptions DefaultSimilarity(bool grayDistortion, bool colorDistortion)
{
    return SimilarityOptions{.grayDistortion = grayDistortion,
                             .colorDistortion = colorDistortion,
                             .maxDistance = kDefaultMaxDistance};
}

int HashDistance(std::uint64_t a, std::uint64_t b)
{
    return std::popcount(a ^ b);
}

int SimilarityPercent(int distance)
{
    return (kHashBits - std::clamp(distance, 0, kHashBits)) * 100 / kHashBits;
}

bool ColoursAgree(std::uint64_t a, std::uint64_t b, const SimilarityOptions &options)
{
    const ColourSignature first = ColourSignature::unpack(a);
    const ColourSignature second = ColourSignature::unpack(b);
    if (first.isGrey() != second.isGrey())
        return options.grayDistortion;
    if (first.isGrey() || options.colorDistortion)
        return true;
    const int more = std::max(first.colourfulness, second.colourfulness);
    if (std::abs(first.colourfulness - second.colourfulness) > kMaxColourfulnessChange * more)
        return false;
    for (int quarter = 0; quarter < 4; ++quarter) {
        if (std::hypot(first.blue[quarter] - second.blue[quarter], first.red[quarter] - second.red[quarter]) >
            kMaxLeaningShift)
            return false;
    }
    return true;
}

std::optional<int> Similarity(const PictureSignature &a, const PictureSignature &b,
                              const SimilarityOptions &options)
{
    const int distance = HashDistance(a.hash, b.hash);
    if (distance > options.maxDistance || !ColoursAgree(a.colour, b.colour, options))
        return std::nullopt;
    return SimilarityPercent(distance);
}

QImage Opaque(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

PictureSignature ComputeSignature(const QImage &image)
{
    if (image.isNull())
        return {};
    QImage rgb = Opaque(image);
    // Every cell of the grid needs a pixel of its own.
    if (rgb.width() < kGrid || rgb.height() < kGrid)
        rgb = rgb.scaled(std::max(rgb.width(), kGrid), std::max(rgb.height(), kGrid), Qt::IgnoreAspectRatio,
                         Qt::SmoothTransformation);
    const int width = rgb.width();
    const int height = rgb.height();

    std::array<std::array<double, kGrid>, kGrid> luminance{};
    std::array<std::array<int, kGrid>, kGrid> samples{};
    double quarterLuma[4] = {}, blue[4] = {}, red[4] = {};
    std::int64_t quarterPixels[4] = {};
    // How far from grey each pixel's chroma lies, in whole levels.
    std::array<std::int64_t, 182> chromaLevels{};
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        const int cellY = y * kGrid / height;
        const int halfY = y * 2 / height;
        for (int x = 0; x < width; ++x) {
            const double r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // The luma and colour differences of JPEG's own colour space.
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            const double cb = 0.564 * (b - luma);
            const double cr = 0.713 * (r - luma);
            const int cellX = x * kGrid / width;
            luminance[cellY][cellX] += luma;
            ++samples[cellY][cellX];
            const int quarter = halfY * 2 + x * 2 / width;
            quarterLuma[quarter] += luma;
            blue[quarter] += cb;
            red[quarter] += cr;
            ++quarterPixels[quarter];
            ++chromaLevels[std::size_t(std::lround(std::sqrt(cb * cb + cr * cr)))];
        }
    }
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
            luminance[y][x] /= samples[y][x];

    ColourSignature colour;
    // The chroma that the most colourful pixels reach: a white page with a small green logo is a
    // colour picture, however little of it is coloured.
    std::int64_t above = std::int64_t(width) * height / 100;
    int level = int(chromaLevels.size()) - 1;
    while (level > 0 && (above -= chromaLevels[std::size_t(level)]) > 0)
        --level;
    colour.colourfulness = level;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double pixels = double(quarterPixels[quarter]);
        colour.blue[quarter] = Leaning(blue[quarter] / pixels, quarterLuma[quarter] / pixels);
        colour.red[quarter] = Leaning(red[quarter] / pixels, quarterLuma[quarter] / pixels);
    }
    return PictureSignature{.hash = HashOf(luminance), .colour = colour.pack()};
}

} // namespace cdk::pictures
