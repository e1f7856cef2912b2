/*
 * Checks the signatures that ComputeSignature gives a picture: a hash whose HashDistance measures
 * how alike two layouts are, and a colour part that Similarity weighs under the options
 * DefaultSimilarity builds. Scenes made from seeds are turned into the copies people make and must
 * stay within kDefaultMaxDistance, while different scenes, a mirror and a negative must stay
 * beyond it even under the most lenient options. Further tests pin down how grey and recoloured
 * copies depend on the two distortion flags, the zero hash of flat pictures, transparency read as
 * white, the packing of ColourSignature and the mapping from distance to percent.
 */
#include "pictures/PictureFixtures.h"
#include "pictures/PictureSignature.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cdk::pictures;
using cdk::test::Clamped;
using cdk::test::Decoded;
using cdk::test::Encoded;
using cdk::test::Recoloured;
using cdk::test::Scene;

namespace {

// A named way of copying a picture; make takes the original and returns the copy, so lambdas of
// different kinds fit in one array.
struct Variant
{
    const char *name;
    std::function<QImage(const QImage &)> make;
};

// The copies people make of a photo, each decoded again as a program would see it.
const Variant kCopies[] = {
    {"half size",
     [](const QImage &image) {
         // Halved and then sent through a JPEG at quality 90, so the copy carries both the
         // scaling's smoothing and the encoder's loss.
         return Decoded(Encoded(
             image.scaled(image.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 90));
     }},
    {"JPEG quality 40", [](const QImage &image) { return Decoded(Encoded(image, "jpeg", 40)); }},
    {"cropped 3 %",
     [](const QImage &image) {
         // 3 % of each side in all, half of it off each edge: a 640 x 480 picture loses 9 columns
         // on the left and on the right and 7 rows at the top and at the bottom.
         const int dx = image.width() * 3 / 200, dy = image.height() * 3 / 200;
         return image.copy(image.rect().adjusted(dx, dy, -dx, -dy));
     }},
    {"10 % brighter",
     [](const QImage &image) {
         return Recoloured(image, [](int r, int g, int b) { return Clamped(r * 1.1, g * 1.1, b * 1.1); });
     }},
    {"PNG at twice the size",
     [](const QImage &image) {
         return Decoded(
             Encoded(image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "png"));
     }},
};

// Neither grey nor colour distortion allowed, so a copy must keep its colours as well as its
// layout.
const SimilarityOptions kStrict = DefaultSimilarity(false, false);

QImage Grey(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

} // namespace

TEST(PictureSignature, FindsCopiesOfAPicture)
{
    // Six scenes, each put through every copy in kCopies.
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const QImage original = Scene(seed);
        const PictureSignature signature = ComputeSignature(original);
        for (const Variant &copy : kCopies) {
            SCOPED_TRACE(std::string(copy.name) + " of scene " + std::to_string(seed));
            const PictureSignature copied = ComputeSignature(copy.make(original));
            // Both checks are needed: the hash shows the layout is close, and Similarity also
            // weighs the colour part under the strict options.
            EXPECT_LE(HashDistance(signature.hash, copied.hash), kDefaultMaxDistance);
            EXPECT_TRUE(Similarity(signature, copied, kStrict).has_value());
        }
    }
}

TEST(PictureSignature, TellsDifferentPicturesApart)
{
    std::vector<PictureSignature> signatures;
    for (unsigned seed = 1; seed <= 8; ++seed)
        signatures.push_back(ComputeSignature(Scene(seed)));
    // The same layout in the colours of another scene is still another picture.
    signatures.push_back(ComputeSignature(Scene(1).mirrored(true, false)));
    signatures.push_back(ComputeSignature(
        Recoloured(Scene(2), [](int r, int g, int b) { return qRgb(255 - r, 255 - g, 255 - b); })));
    // Both distortions allowed, the most lenient options, so any pair still judged alike here
    // would be a false match.
    const SimilarityOptions anything = DefaultSimilarity(true, true);
    for (std::size_t a = 0; a < signatures.size(); ++a)
        for (std::size_t b = a + 1; b < signatures.size(); ++b) {
            // Each pair once, a before b: the ten signatures give 45 pairs.
            EXPECT_GT(HashDistance(signatures[a].hash, signatures[b].hash), kDefaultMaxDistance)
                << a << " " << b;
            EXPECT_FALSE(Similarity(signatures[a], signatures[b], anything).has_value()) << a << " " << b;
        }
}

TEST(PictureSignature, GreyAndRecolouredCopiesFollowTheOptions)
{
    const QImage colour = Scene(3);
    const QImage grey = Grey(Scene(4));
    const auto swapRedBlue = [](const QImage &image) {
        return Recoloured(image, [](int r, int g, int b) { return qRgb(b, g, r); });
    };
    const auto warmCast = [](const QImage &image) {
        return Recoloured(image, [](int r, int g, int b) { return Clamped(r * 1.3, g, b * 0.7); });
    };
    const auto sepia = [](const QImage &image) {
        return Recoloured(image, [](int r, int g, int b) {
            // The grey level by the BT.601 luma weights, then tinted brown: a level of 100 gives
            // 107, 74 and 43.
            const double y = 0.299 * r + 0.587 * g + 0.114 * b;
            return Clamped(y * 1.07, y * 0.74, y * 0.43);
        });
    };
    struct Case
    {
        const char *name;
        QImage original;
        std::function<QImage(const QImage &)> copy;
        // The two flags passed to DefaultSimilarity for this case; same is whether Similarity must
        // then find the copy.
        bool grayDistortion;
        bool colorDistortion;
        bool same;
    };
    const Case cases[] = {
        {"grey copy, gray distortion off", colour, Grey, false, false, false},
        {"grey copy, gray distortion on", colour, Grey, true, false, true},
        {"grey copy, only color distortion on", colour, Grey, false, true, false},
        {"grey copy through a JPEG, gray distortion on", colour,
         [](const QImage &image) { return Decoded(Encoded(Grey(image), "jpeg", 60)); }, true, false, true},
        {"red and blue swapped, color distortion off", colour, swapRedBlue, false, false, false},
        {"red and blue swapped, color distortion on", colour, swapRedBlue, false, true, true},
        {"warm cast, color distortion off", colour, warmCast, true, false, false},
        {"warm cast, color distortion on", colour, warmCast, false, true, true},
        {"sepia, color distortion off", colour, sepia, true, false, false},
        {"a grey picture's grey JPEG copy", grey,
         [](const QImage &image) { return Decoded(Encoded(image, "jpeg", 50)); }, false, false, true},
        {"a grey picture's colour cast", grey, warmCast, false, false, false},
        {"a grey picture's colour cast, gray distortion on", grey, warmCast, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PictureSignature original = ComputeSignature(c.original);
        const PictureSignature copy = ComputeSignature(c.copy(c.original));
        // An assertion, so every case keeps its layout and a failure below can only come from the
        // colour part and the options.
        ASSERT_LE(HashDistance(original.hash, copy.hash), kDefaultMaxDistance);
        const SimilarityOptions options = DefaultSimilarity(c.grayDistortion, c.colorDistortion);
        // Checked both ways round, so the answer must not depend on which picture is taken as the
        // original.
        EXPECT_EQ(Similarity(original, copy, options).has_value(), c.same);
        EXPECT_EQ(Similarity(copy, original, options).has_value(), c.same);
    }
}

TEST(PictureSignature, FlatPicturesHaveNoShapeButKeepTheirColour)
{
    const auto flat = [](QColor colour) {
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(colour);
        return ComputeSignature(image);
    };
    const PictureSignature white = flat(Qt::white), grey = flat(QColor(90, 90, 90)),
                           red = flat(QColor(200, 30, 30));
    // Flat pictures have a zero hash, so only their colour tells them apart: white and grey, both
    // without colour, match, while red matches neither white nor blue.
    EXPECT_EQ(white.hash, 0u);
    EXPECT_EQ(red.hash, 0u);
    EXPECT_TRUE(Similarity(white, grey, kStrict).has_value());
    EXPECT_FALSE(Similarity(white, red, kStrict).has_value());
    EXPECT_FALSE(Similarity(red, flat(QColor(30, 30, 200)), kStrict).has_value());
    // Nothing decoded has no signature to speak of, rather than a crash.
    EXPECT_EQ(ComputeSignature(QImage()), PictureSignature{});
}

TEST(PictureSignature, SmallAndTransparentPictures)
{
    // Fewer pixels than the hash's grid: still a signature, the same as its enlargement's.
    const QImage tiny = Scene(5, QSize(24, 12));
    const PictureSignature small = ComputeSignature(tiny);
    // A hash that is not zero shows the small picture still got a shape, unlike the flat pictures
    // above.
    EXPECT_NE(small.hash, 0u);
    EXPECT_TRUE(
        Similarity(small,
                   ComputeSignature(tiny.scaled(96, 48, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
                   kStrict)
            .has_value());

    // Transparent parts are white, as a viewer shows them.
    QImage transparent = Scene(6).convertToFormat(QImage::Format_ARGB32);
    // The top half is made fully transparent with black colour channels, so Opaque must show
    // white, not the black those channels hold.
    for (int y = 0; y < transparent.height() / 2; ++y)
        for (int x = 0; x < transparent.width(); ++x)
            transparent.setPixel(x, y, qRgba(0, 0, 0, 0));
    QImage onWhite = Scene(6);
    {
        // The painter lives in its own block so that its painting ends before onWhite is read
        // below.
        QPainter painter(&onWhite);
        painter.fillRect(0, 0, onWhite.width(), onWhite.height() / 2, Qt::white);
    }
    EXPECT_EQ(Opaque(transparent).pixel(5, 5), qRgb(255, 255, 255));
    // The whole signature, hash and colour, must equal that of the scene with its top half painted
    // white.
    EXPECT_EQ(ComputeSignature(transparent), ComputeSignature(onWhite));
}

TEST(PictureSignature, ColourSignaturePacksItsFields)
{
    const ColourSignature cases[] = {
        {},
        {.colourfulness = 255, .blue = {-128, 126, 0, 2}, .red = {126, -128, -2, 64}},
        {.colourfulness = 3, .blue = {-2, -4, -6, -8}, .red = {8, 6, 4, 2}},
    };
    for (const ColourSignature &signature : cases) {
        // A round trip through pack and unpack must give back every field that is within range.
        const ColourSignature unpacked = ColourSignature::unpack(signature.pack());
        EXPECT_EQ(unpacked.colourfulness, signature.colourfulness);
        for (int quarter = 0; quarter < 4; ++quarter) {
            EXPECT_EQ(unpacked.blue[quarter], signature.blue[quarter]) << quarter;
            EXPECT_EQ(unpacked.red[quarter], signature.red[quarter]) << quarter;
        }
    }
    // Beyond the range, values stop at its ends instead of wrapping round to the other side.
    const ColourSignature beyond{.colourfulness = 300, .blue = {-500, 500, 0, 0}, .red = {}};
    const ColourSignature kept = ColourSignature::unpack(beyond.pack());
    EXPECT_EQ(kept.colourfulness, 255);
    EXPECT_EQ(kept.blue[0], -128);
    // Blue's stored range runs from -128 to 126, as the second case uses it, so 500 comes back as
    // 126.
    EXPECT_EQ(kept.blue[1], 126);
}

TEST(PictureSignature, SimilarityInPercent)
{
    // Distance 0 is 100 %, 32 bits out of 64 is half and 64 is none; the steps between are pinned
    // as SimilarityPercent gives them.
    const std::pair<int, int> cases[] = {{0, 100}, {1, 98}, {4, 93}, {10, 84}, {32, 50}, {64, 0}};
    for (const auto &[distance, percent] : cases)
        EXPECT_EQ(SimilarityPercent(distance), percent) << distance;

    // 0xFF and 0x0F differ in 4 bits, a distance of 4 and so 93 %; with maxDistance lowered to 3
    // the same pair is refused.
    const PictureSignature a{.hash = 0xFFull, .colour = 0};
    const PictureSignature b{.hash = 0x0Full, .colour = 0};
    EXPECT_EQ(Similarity(a, b, kStrict), std::optional<int>(93));
    SimilarityOptions tight = kStrict;
    tight.maxDistance = 3;
    EXPECT_EQ(Similarity(a, b, tight), std::nullopt);
}
