#pragma once

#include <QImage>

#include <cstdint>
#include <optional>

namespace cdk::pictures {

// What a picture looks like, in sixteen bytes: enough to tell a resized, recompressed, slightly
// cropped or brightened copy from a different picture without the picture at hand.
struct PictureSignature
{
    // A DCT hash of the luminance: bit i is set when the i-th coefficient of lowest frequency (in
    // zigzag order, the average left out) is above the median of those 64. Copies that keep the
    // picture's coarse light and dark differ in few bits; different pictures in about half.
    // 0 for a picture without any shape (one flat colour).
    std::uint64_t hash = 0;
    // How colourful the picture is and which colours its four quarters lean to (see ColourSignature),
    // so that a grey or recoloured copy, whose luminance hash is the same, can be told apart.
    std::uint64_t colour = 0;

    friend bool operator==(const PictureSignature &, const PictureSignature &) = default;
};

// The colour half of a signature, unpacked.
struct ColourSignature
{
    // How far from grey the chroma of the most colourful pixels (the top 1 %) lies, on the 0 to 255
    // scale of the colour components: 0 for a grey picture, some tens for a photo.
    int colourfulness = 0;
    // Which colour the top left, top right, bottom left and bottom right quarter lean to: their
    // mean chroma (blue and red difference) against their mean luma, in even steps from -128 to 126.
    int blue[4] = {};
    int red[4] = {};

    static ColourSignature unpack(std::uint64_t packed);
    std::uint64_t pack() const;
    // Below this colourfulness a picture counts as grey.
    bool isGrey() const;
};

// When two signatures belong to the same picture. The options are the user's: whether a grey copy
// of a colour picture, and a copy whose colours were shifted, still count as the same picture.
struct SimilarityOptions
{
    bool grayDistortion = false;
    bool colorDistortion = false;
    // The largest number of hash bits in which copies of one picture may differ.
    int maxDistance = 0;
};

// Copies made by resizing, recompressing at a low quality, cropping a few percent or brightening
// stay within this many bits; different pictures lie well beyond it (measured by
// bench/pictures.sh on wallpapers and photos that Debian ships).
inline constexpr int kDefaultMaxDistance = 10;

// The options as the user has them, with the default threshold.
SimilarityOptions DefaultSimilarity(bool grayDistortion, bool colorDistortion);

int HashDistance(std::uint64_t a, std::uint64_t b);
// How alike two hashes that differ in `distance` bits are, in percent, rounded down: 100 for the
// same hash, 93 for four bits ("similar (93%)").
int SimilarityPercent(int distance);
// Whether the colour signatures allow the two pictures to be one, under the options.
bool ColoursAgree(std::uint64_t a, std::uint64_t b, const SimilarityOptions &options);
// The similarity in percent when the two signatures are of the same picture under the options,
// else nothing.
std::optional<int> Similarity(const PictureSignature &a, const PictureSignature &b,
                              const SimilarityOptions &options);

// The signature of a decoded picture. Any size works; a thumbnail of 160 pixels gives the same
// signature as the full picture, within the hash's own tolerance.
PictureSignature ComputeSignature(const QImage &image);

// The picture as 32-bit RGB, its transparent parts laid on white as a viewer shows them.
QImage Opaque(const QImage &image);

} // namespace cdk::pictures
