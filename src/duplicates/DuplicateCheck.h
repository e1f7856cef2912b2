#pragma once

#include "duplicates/DuplicateQuery.h"
#include "scan/PictureCodec.h"
#include "scan/ScanJob.h"

#include <QStringList>

#include <vector>

namespace cdk {

struct DuplicateCheckRequest
{
    QString databaseDirectory;
    QString folder;   // absolute
    EntryOrder order; // listing order; the system's when empty
    // Also finds the local pictures that look like catalogued ones without being byte copies ("Read
    // thumbnails"); not when null. The options decide whether a grey, and a colour-shifted, copy
    // still counts as the same picture.
    const PictureCodec *pictures = nullptr;
    bool grayDistortion = true;
    bool colorDistortion = true;
};

struct DuplicateCheckResult : ScanOutcome
{
    std::int64_t duplicates = 0;   // rows, those within the folder included
    std::int64_t withinFolder = 0; // rows whose every twin lies inside the checked folder
    std::int64_t differing = 0;    // files with a twin of the same size and CRC32 but other MD5 or bytes
    // Catalogued twins whose volume is mounted but whose file is gone or no longer of that size: no
    // copy of anything, so they make no duplicate.
    std::int64_t gone = 0;
    std::int64_t unreadable = 0;   // local files that could not be read, so never match
    // Local files that no catalogued volume holds (MissingFilesQuery lists them): the other half of
    // the same check.
    std::int64_t missing = 0;
    // Catalogued volumes, walked and mounted now, whose root holds the checked folder: their files
    // there are the local files themselves, which are never counted as their own twins.
    QStringList volumesHoldingFolder;
    // With pictures: each local picture that is no byte copy of a catalogued file but looks like a
    // catalogued picture, with the most alike of them as its twin (match Similar), in snapshot order.
    std::vector<DuplicateRow> similar;
};

class Catalogue;

// A catalogued volume, walked and mounted now, whose root holds a folder.
struct VolumeHoldingFolder
{
    std::int64_t number = 0;
    QString name;
    QString root;
};

// The volumes that hold `folder` (absolute), in number order: for a folder files were copied to,
// whether to update such a volume rather than add the folder as a new one.
std::vector<VolumeHoldingFolder> VolumesHoldingFolder(Catalogue &catalogue, const QString &folder);

// Checks a local folder for duplicates and for the files that are missing from the catalogue: takes its snapshot (TakeFolderSnapshot), then pairs every
// file read with its catalogued twins and verifies each pair as far as the data allows: the MD5
// taken in the snapshot's read against the twin's stored one, and the bytes against the twin
// itself when its volume is mounted (platform::VolumeIsPresent; an imported volume never is). A
// twin missing from its mounted volume is no copy, and the next twin is tried. Only files that
// matched on size and CRC32 are compared. The rows are then read with DuplicateQuery, and the files
// no volume holds with MissingFilesQuery: one read of the folder answers both.
//
// A job for a worker thread: it opens connections of its own, publishes its progress, honours a
// stop request and reports files it cannot read. A stopped or failed check drops its snapshot.
// Throws DbError when the snapshot cannot be prepared; a later failure is said in the result.
DuplicateCheckResult CheckFolderForDuplicates(const DuplicateCheckRequest &request, JobProgress &progress,
                                              JobReporter &reporter);

} // namespace cdk
