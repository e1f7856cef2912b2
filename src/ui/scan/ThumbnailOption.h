#pragma once

#include "core/Settings.h"
#include "scan/PictureCodec.h"

#include <QString>

#include <functional>

namespace cdk::ui {

// The picture codec an add or update stores thumbnails with when the option "Thumbnails" is on;
// none when it is off, or when the picture module cannot be loaded, which `status` is told (the walk
// goes on without thumbnails).
const PictureCodec *ThumbnailCodec(const Settings &settings, const std::function<void(const QString &)> &status);

} // namespace cdk::ui
