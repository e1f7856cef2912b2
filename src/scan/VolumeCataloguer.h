#pragma once

#include "scan/PictureStage.h"
#include "scan/ScanJob.h"

#include <QStringList>

namespace cdk {

struct AddVolumeRequest
{
    QString databaseDirectory;
    QString rootPath;   // absolute; without a trailing separator unless it is the file system root
    QString volumeName; // must not be empty
    bool withMd5 = false;
    EntryOrder order; // listing order; the system's when empty
    // Masks of the names of files and folders to pass over ("Leave out while adding"); stored with the
    // volume, so that its updates leave out the same.
    QStringList excludes;
    // Stores a thumbnail of every picture in thumbnails.db beside the catalogue ("Thumbnails"); none
    // when null.
    const PictureCodec *pictures = nullptr;
};

struct AddVolumeResult : ScanOutcome
{
    std::int64_t mediaNum = 0;
    // With thumbnails only. A failure of the thumbnail store is said there, not in `failure`: the
    // volume itself is whole.
    PictureCounts pictures;
};

// Adds one disk or folder tree to the catalogue as a new volume: one Media row, one Paths row
// for every folder entered (the root first, empty folders too) and one ImageCo row per file,
// with the file counts of each folder and of the volume, what its file system held and was, and the
// masks it was walked with. Runs on the calling thread with a catalogue connection of its own.
//
// Throws IoError when the root cannot be listed, Error for a malformed mask and DbError when the
// volume cannot even be created. Once it exists, the job never throws: a stop or a failure ends the walk,
// commits what was recorded (counts matching the rows) and says so in the result; such a volume keeps
// Media.Complete 0, which only a walk that ran to its end sets to 1. A file whose checksum cannot
// be computed is recorded with 0, marked unread and reported. With thumbnails, each picture's is
// stored once its row has a number, decoded beside the walk; a picture that cannot be decoded is
// reported, and the thumbnails stored match the rows committed, stopped or failed.
AddVolumeResult AddVolume(const AddVolumeRequest &request, JobProgress &progress, JobReporter &reporter);

} // namespace cdk
