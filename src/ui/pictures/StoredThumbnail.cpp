/*
 * Opens the thumbnail store beside a catalogue for reading, fetches one file's JPEG and decodes
 * it, turning store exceptions and undecodable data into an error text.
 */
#include "ui/pictures/StoredThumbnail.h"

#include "core/Error.h"
#include "store/ThumbnailStore.h"

#include <QFileInfo>
#include <QObject>

namespace cdk::ui {

StoredThumbnail ReadStoredThumbnail(const QString &databaseDirectory, std::int64_t file)
{
    StoredThumbnail result;
    // No directory or no thumbnail file gives a null image with no error, and nothing is opened.
    if (databaseDirectory.isEmpty() || !QFileInfo(ThumbnailFilePath(databaseDirectory)).isFile())
        return result;
    try {
        ThumbnailStore store(databaseDirectory, ThumbnailStore::OpenMode::Reading);
        const QByteArray jpeg = store.thumbnail(file);
        // An empty answer means the file has no thumbnail: null image, no error.
        if (jpeg.isEmpty())
            return result;
        result.image = QImage::fromData(jpeg, "JPEG");
        if (result.image.isNull())
            result.error = QObject::tr("the stored thumbnail of file %1 in %2 cannot be decoded")
                               .arg(file)
                               .arg(store.fileName());
    } catch (const Error &e) {
        result.error = e.message();
    }
    return result;
}

} // namespace cdk::ui
