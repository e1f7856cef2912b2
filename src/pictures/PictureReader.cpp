#include "pictures/PictureReader.h"

#include "pictures/JpegEighth.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace cdk::pictures {

namespace {

// Pictures larger than this are refused before decoding. It passes every camera photo (the
// largest sensors give about 100 megapixels) and keeps what a hostile header can make the JPEG
// decoder allocate (a progressive file buffers all of its coefficients, two bytes per sample
// whatever the scale it is decoded at) within a few hundred megabytes.
constexpr qint64 kMaxPixels = 120'000'000;
// Formats decoded at full size (all but JPEG) are refused beyond this, and any one image the
// decoder allocates beyond kAllocationLimitMb, which stops a decoder that did not tell the size
// in its header.
constexpr qint64 kMaxDecodedPixels = 50'000'000;
constexpr int kAllocationLimitMb = 256;
// Gives thumbnails of about 5 KB that still show what the picture is.
constexpr int kThumbnailQuality = 75;
// Files up to this size are read whole into memory before decoding: a JPEG among them can then be
// decoded at an eighth from its bytes, and the full decoder gets them in one piece.
constexpr qint64 kReadWhole = 64 * 1024 * 1024;

PictureRead Failed(const QString &name, const QString &why)
{
    PictureRead read;
    read.outcome = PictureRead::Outcome::Failed;
    read.error = QStringLiteral("Cannot read the picture %1: %2").arg(name, why);
    return read;
}

// Vector formats have no pixels to bound: a small file may take any time to draw.
bool IsVectorFormat(const QByteArray &format)
{
    return format == "svg" || format == "svgz";
}

QSize Thumbnailed(QSize size)
{
    if (std::max(size.width(), size.height()) <= kThumbnailSide)
        return size;
    const QSize scaled = size.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio);
    return QSize(std::max(scaled.width(), 1), std::max(scaled.height(), 1));
}

QByteArray Jpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kThumbnailQuality);
    writer.setOptimizedWrite(true);
    if (!writer.write(image))
        return {};
    return bytes;
}

// The orientation tag's turn applied to an image decoded without it, as the reader would apply it.
QImage Upright(const QImage &image, QImageIOHandler::Transformations turn)
{
    QImage upright = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                    turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        upright = upright.transformed(QTransform().rotate(90));
    return upright;
}

PictureRead Read(QIODevice &device, const QByteArray *bytes, const QString &name)
{
    QImageReader reader(&device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMb);
    if (!reader.canRead() || IsVectorFormat(reader.format()))
        return PictureRead{};

    PictureRead read;
    read.size = reader.size();
    if (read.size.isValid()) {
        const qint64 pixels = qint64(read.size.width()) * read.size.height();
        // The JPEG decoder scales by up to 1/8 itself, so it never holds the full picture; the
        // other decoders take a scaled size too, but decode the whole picture before scaling it.
        const bool decodedSmall = reader.format() == "jpeg";
        if (pixels > kMaxPixels || (!decodedSmall && pixels > kMaxDecodedPixels))
            return Failed(name, QStringLiteral("it is too large to decode (%1 × %2 pixels)")
                                    .arg(read.size.width())
                                    .arg(read.size.height()));
        const QSize scaled = Thumbnailed(read.size);
        if (scaled != read.size)
            reader.setScaledSize(scaled);
    }
    QImage image;
    // A picture whose eighth still fills the thumbnail is decoded from its blocks' averages, which
    // is what the JPEG decoder's own scaling would give it too, at a fraction of the cost.
    if (bytes && reader.format() == "jpeg" &&
        (std::max(read.size.width(), read.size.height()) + 7) / 8 >= kThumbnailSide) {
        image = DecodeJpegEighth(*bytes);
        if (!image.isNull())
            image = Upright(image, reader.transformation());
    }
    if (image.isNull())
        image = reader.read();
    if (image.isNull())
        return Failed(name, reader.errorString());
    // A format that does not tell its size beforehand is decoded whole, within the allocation limit.
    const QSize thumbnailSize = Thumbnailed(image.size());
    if (thumbnailSize != image.size())
        image = image.scaled(thumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image = Opaque(image);

    read.thumbnail = Jpeg(image);
    if (read.thumbnail.isEmpty())
        return Failed(name, QStringLiteral("its thumbnail cannot be written"));
    read.signature = ComputeSignature(image);
    read.outcome = PictureRead::Outcome::Picture;
    return read;
}

} // namespace

PictureRead ReadPicture(QIODevice &device, const QString &name)
{
    if (auto *buffer = qobject_cast<QBuffer *>(&device); buffer && buffer->pos() == 0)
        return Read(device, &buffer->data(), name);
    return Read(device, nullptr, name);
}

PictureRead ReadPicture(const QString &path)
{
    // A FIFO or a device would block the reader or never end.
    if (!QFileInfo(path).isFile())
        return PictureRead{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(path, file.errorString());
    PictureRead read;
    if (file.size() <= kReadWhole) {
        QByteArray bytes = file.readAll();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        read = Read(buffer, &bytes, path);
    } else {
        read = Read(file, nullptr, path);
    }
    // The format is told from the first bytes, and some formats need only two ("P6", "BM"): a data
    // or text file may start so. When its name says it is something else, a failure to decode it
    // means it was never a picture, not a damaged one.
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toUtf8();
    if (read.outcome == PictureRead::Outcome::Failed && !suffix.isEmpty() &&
        !QImageReader::supportedImageFormats().contains(suffix))
        return PictureRead{};
    return read;
}

} // namespace cdk::pictures
