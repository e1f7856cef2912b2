#pragma once

#include "store/ThumbnailStore.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace cdk {

// What reading one file as a picture gave.
struct PictureFacts
{
    enum class Outcome {
        Picture,    // thumbnail, hash and colour are set
        NotPicture, // no image plugin of this machine reads it: passed over, no failure
        Failed,     // a picture that could not be opened or decoded; `error` says why
    };
    Outcome outcome = Outcome::NotPicture;
    QString error;
    QByteArray thumbnail; // a JPEG file's bytes
    std::uint64_t hash = 0;
    std::uint64_t colour = 0;
};

// A catalogued picture found like a local one, and how alike the two are in percent.
struct SimilarFile
{
    std::int64_t file = 0;
    int percent = 0;
};

// The stored signatures, indexed so that a query compares itself with a handful of them, not all.
class SimilarPictures
{
public:
    virtual ~SimilarPictures() = default;
    // The catalogued pictures that are the same picture as the one with this hash and colour
    // signature, most similar first. Safe to call from several threads at once.
    virtual std::vector<SimilarFile> find(std::uint64_t hash, std::uint64_t colour) const = 0;
};

// Decoding pictures needs QtGui, which costs every start of the command-line tool even when no
// command of it reads a picture; so the code that decodes sits in a module of its own, loaded the
// first time a job asks for it, and the rest of the program knows it only through this interface.
class PictureCodec
{
public:
    virtual ~PictureCodec() = default;
    // Reads the file at `path` as a picture. Safe to call from several threads at once.
    virtual PictureFacts read(const QString &path) const = 0;
    // Whether a file of this name is worth reading as a picture: its suffix names a format an image
    // plugin here reads. Most files of a disk are no pictures, and opening each of them to look at
    // its first bytes would cost an add more than its own reading. Safe from several threads.
    virtual bool mayBePicture(const QString &name) const = 0;
    // The index of `signatures`, with the user's options: whether a grey copy of a colour picture,
    // and a colour-shifted one, still count as the same picture.
    virtual std::unique_ptr<SimilarPictures> index(const std::vector<StoredSignature> &signatures,
                                                   bool grayDistortion, bool colorDistortion) const = 0;
};

// The picture module's codec: loaded from beside the running program (or from the library folder
// of an installed one) on first use, then kept. Throws Error saying why when it cannot be loaded.
const PictureCodec &LoadPictureCodec();

// The module's file name, without the system's suffix, and what it exports: a function without
// arguments that returns its `const PictureCodec *`.
inline constexpr const char *kPictureModule = "cdkorv-pictures";
inline constexpr const char *kPictureModuleEntry = "cdkorv_picture_codec";

} // namespace cdk
