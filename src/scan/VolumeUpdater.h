#pragma once

#include "scan/PictureStage.h"
#include "scan/ScanJob.h"
#include "store/VolumeUpdate.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace cdk {

// Who the file system whose root is a folder is: its 32-bit serial (0 when it has none, or when the
// folder is no file system's root) and its label (empty when it has none).
struct VolumeIdentity
{
    quint32 serial = 0;
    QString label;
};
using IdentifyVolume = std::function<VolumeIdentity(const QString &folder)>;

struct UpdateVolumeRequest
{
    QString databaseDirectory;
    std::int64_t mediaNum = 0;
    // Where the volume is mounted now, absolute; empty for the root it was recorded at. The volume
    // keeps that root either way: its rows go on naming the folders below it.
    QString path;
    // Masks that replace those the volume was last walked with, stored with it in their place;
    // nullopt walks it with the same ones again.
    std::optional<QStringList> excludes;
    // Whether the new files of a volume that has no file to tell by get an MD5. A volume with files
    // follows them: its files are read with MD5 when some of them have one.
    bool withMd5 = false;
    // Finds the changes and leaves the catalogue as it is.
    bool dryRun = false;
    // Hears of each change (paths as walked: below `path` when it was given) before any is applied,
    // on the job's thread.
    VolumeChangeListener *listener = nullptr;
    // Stores the thumbnails of the files added or changed ("Thumbnails"); none when null. Either way
    // the stored thumbnails of removed and changed files go.
    const PictureCodec *pictures = nullptr;
    EntryOrder order;        // listing order; the system's when empty
    IdentifyVolume identify; // the mount table's answer when empty
};

struct UpdateVolumeResult : ScanOutcome
{
    UpdateCounts counts;
    bool applied = false; // the changes are in the catalogue
    // With thumbnails only; a failure of the thumbnail store is said there, the update being applied.
    PictureCounts pictures;
};

// The folder to walk for `volume`: `path`, or its recorded root when `path` is empty. Throws Error
// saying why when that folder is missing or cannot be told to be this volume: a volume read from a
// disk with a serial number is walked only where a file system with that serial is the root (so a
// different disc in the same drive is refused); one without is walked elsewhere than at its recorded
// root only where a file system labelled with its name is. An empty folder is not taken for a volume
// that has files (a mount point left behind by a disk that is not mounted). An imported volume has no
// folder to walk.
QString FolderToWalk(const StoredVolume &volume, const QString &path, const IdentifyVolume &identify);

// Walks a catalogued volume again and brings its rows in line with what it holds now. A file whose
// name, size and modification time are those of its row keeps the row, its checksums and its
// description without being read; any other file is read (a row of an older layout, without a
// time, is read once). A file that changed keeps its row and its description with new figures; new
// files and folders are added, and vanished ones removed with their descriptions. A file that can
// no longer be read keeps its row as it was, and is reported; a folder that cannot be listed keeps
// everything below it. The volume keeps its number, name, description and root; it is complete
// afterwards, and its last walk, masks and file system figures are stored.
//
// Nothing is written while the volume is walked and read: the changes are gathered aside and then
// applied in one transaction, so a stop, a failure or a killed process leave the volume as it was.
// Throws Error before anything is read when the volume or its folder cannot be found (see
// FolderToWalk) or a mask is malformed; afterwards a failure is said in the result. The result's
// files and folders are those the walk met. Once the changes are applied, the thumbnails beside the
// catalogue follow them: those of removed and changed files go, and with thumbnails the added and
// changed pictures are decoded (they have their numbers only now).
UpdateVolumeResult UpdateVolume(const UpdateVolumeRequest &request, JobProgress &progress,
                                JobReporter &reporter);

} // namespace cdk
