#pragma once

#include "pictures/PictureSignature.h"

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>

namespace cdk::pictures {

// The thumbnail's longest side, in pixels.
inline constexpr int kThumbnailSide = 160;

// What reading one file as a picture gave.
struct PictureRead
{
    enum class Outcome {
        // Decoded: the thumbnail and the signature are set.
        Picture,
        // No image plugin of this machine reads the file: not a picture, which is no failure.
        NotPicture,
        // A file that could not be opened, or a picture that could not be decoded (broken, or too
        // large to decode within bounds); `error` says which file and why.
        Failed,
    };

    Outcome outcome = Outcome::NotPicture;
    QString error;
    // The thumbnail as a JPEG file's bytes, its longest side kThumbnailSide at most, turned upright
    // as the picture's own orientation tag says.
    QByteArray thumbnail;
    // Computed from the thumbnail's pixels (see ComputeSignature).
    PictureSignature signature;
    // The picture's own size, as stored.
    QSize size;
};

// Reads the file at `path` with whatever image plugins Qt has here (JPEG, PNG, GIF and BMP at
// least), deciding the format from the content, not the name. A JPEG is decoded at a reduced
// scale (a large baseline one from its blocks' averages alone, see DecodeJpegEighth), so a photo of
// 24 megapixels costs a fraction of its full decoding.
// A picture whose header claims more pixels than can be decoded within a few hundred megabytes is
// refused before decoding, so a hostile file costs bounded memory and time. Only regular files
// are read; anything else is not a picture, and so is a file that fails to decode while its name
// ends in a suffix that is no picture format's. Safe to call from several threads at once.
PictureRead ReadPicture(const QString &path);
// The same for an open device, read from its current position; `name` names it in the error.
PictureRead ReadPicture(QIODevice &device, const QString &name);

} // namespace cdk::pictures
