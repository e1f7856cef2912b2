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
// The picture codec a folder check looks for similar pictures with when the option "Read thumbnails"
// is on; none when it is off, or when the picture module cannot be loaded, which `status` is told
// (the check goes on for copies alone).
const PictureCodec *SimilarPicturesCodec(const Settings &settings,
                                         const std::function<void(const QString &)> &status);

} // namespace cdk::ui
