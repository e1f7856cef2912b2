#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace cdk::ui {

// A catalogued file's stored thumbnail, decoded.
struct StoredThumbnail
{
    // Null when the file has none (it is no picture, or thumbnails were not kept when its volume
    // was added).
    QImage image;
    // The thumbnails could not be read; empty when they could, or when the catalogue keeps none.
    QString error;
};

// Reads the thumbnail of file `file` (ImageCo.Num) from the thumbnails beside the catalogue in
// `databaseDirectory`. A catalogue without thumbnails has none to give, which is no failure; nothing
// is created. Reads the file beside the catalogue, as quick as the catalogue's own reads.
StoredThumbnail ReadStoredThumbnail(const QString &databaseDirectory, std::int64_t file);

} // namespace cdk::ui
