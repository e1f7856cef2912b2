#include "ui/scan/ThumbnailOption.h"

#include "core/Error.h"

namespace cdk::ui {

const PictureCodec *ThumbnailCodec(const Settings &settings, const std::function<void(const QString &)> &status)
{
    if (!settings.thumbnail)
        return nullptr;
    try {
        return &LoadPictureCodec();
    } catch (const Error &e) {
        status(QStringLiteral("%1: no thumbnails are stored").arg(e.message()));
        return nullptr;
    }
}

} // namespace cdk::ui
