/*
 * Chooses the picture codec for adding and for folder checks from two settings. Both go through
 * one helper that turns a load failure into a status line and a null result.
 */
#include "ui/scan/ThumbnailOption.h"

#include "core/Error.h"

namespace cdk::ui {

namespace {

const PictureCodec *LoadCodec(const std::function<void(const QString &)> &status, const QString &without)
{
    try {
        return &LoadPictureCodec();
    } catch (const Error &e) {
        // The line joins the load error with what goes without, such as "<error>: no thumbnails
        // are stored".
        status(QStringLiteral("%1: %2").arg(e.message(), without));
        return nullptr;
    }
}

} // namespace

const PictureCodec *ThumbnailCodec(const Settings &settings, const std::function<void(const QString &)> &status)
{
    if (!settings.thumbnail)
        return nullptr;
    return LoadCodec(status, QStringLiteral("no thumbnails are stored"));
}

const PictureCodec *SimilarPicturesCodec(const Settings &settings,
                                         const std::function<void(const QString &)> &status)
{
    if (!settings.scanThumbs)
        return nullptr;
    return LoadCodec(status, QStringLiteral("no similar pictures are looked for"));
}

} // namespace cdk::ui
