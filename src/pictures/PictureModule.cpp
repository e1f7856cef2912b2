// The picture module: the codec that the rest of the program loads on demand (see scan/PictureCodec.h).
#include "pictures/PictureReader.h"
#include "pictures/SimilarIndex.h"
#include "scan/PictureCodec.h"

#include <QImageReader>

namespace cdk::pictures {

namespace {

// Similar holds the index built from stored signatures together with the options chosen when it
// was built, so each later query uses those same options.
class Similar final : public SimilarPictures
{
public:
    Similar(std::vector<SimilarIndex::Entry> entries, const SimilarityOptions &options)
        : m_index(std::move(entries)), m_options(options)
    {
    }

    std::vector<SimilarFile> find(std::uint64_t hash, std::uint64_t colour) const override
    {
        std::vector<SimilarFile> found;
        // Each match from the index becomes a SimilarFile with its file and percent, kept in the
        // order the index gives.
        for (const SimilarPicture &picture : m_index.find(PictureSignature{hash, colour}, m_options))
            found.push_back(SimilarFile{picture.file, picture.percent});
        return found;
    }

private:
    SimilarIndex m_index;
    SimilarityOptions m_options;
};

class Codec final : public PictureCodec
{
public:
    PictureFacts read(const QString &path) const override
    {
        PictureRead read = ReadPicture(path);
        PictureFacts facts;
        // Each reader outcome maps onto the matching facts outcome; hash and colour are copied
        // whatever the outcome, so they are only meaningful for Picture.
        switch (read.outcome) {
        case PictureRead::Outcome::Picture:
            facts.outcome = PictureFacts::Outcome::Picture;
            break;
        case PictureRead::Outcome::NotPicture:
            facts.outcome = PictureFacts::Outcome::NotPicture;
            break;
        case PictureRead::Outcome::Failed:
            facts.outcome = PictureFacts::Outcome::Failed;
            break;
        }
        facts.error = std::move(read.error);
        facts.thumbnail = std::move(read.thumbnail);
        facts.hash = read.signature.hash;
        facts.colour = read.signature.colour;
        return facts;
    }

    bool mayBePicture(const QString &name) const override
    {
        // The suffix after the last dot is lower-cased before the lookup, so "photo.JPG" checks
        // "jpg"; a name without a dot gives false.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && m_formats.contains(name.mid(dot + 1).toLower().toUtf8());
    }

    std::unique_ptr<SimilarPictures> index(const std::vector<StoredSignature> &signatures, bool grayDistortion,
                                           bool colorDistortion) const override
    {
        std::vector<SimilarIndex::Entry> entries;
        entries.reserve(signatures.size());
        for (const StoredSignature &stored : signatures)
            entries.push_back(SimilarIndex::Entry{stored.file, PictureSignature{stored.hash, stored.colour}});
        // DefaultSimilarity turns the two flags into options and supplies the maximum hash
        // distance.
        return std::make_unique<Similar>(std::move(entries), DefaultSimilarity(grayDistortion, colorDistortion));
    }

private:
    // Filled once, when the codec is constructed, from the formats that Qt's image plugins list.
    const QList<QByteArray> m_formats = QImageReader::supportedImageFormats();
};

} // namespace

} // namespace cdk::pictures

extern "C" Q_DECL_EXPORT const cdk::PictureCodec *cdkorv_picture_codec()
{
    // Constructed on the first call and kept until the program exits; every caller gets the same
    // codec and must not delete it.
    static const cdk::pictures::Codec codec;
    return &codec;
}
