#pragma once

#include "core/Job.h"

#include <QString>

#include <cstdint>

namespace cdk {

class Catalogue;

namespace db {
class Connection;
}

// What a clear removed, for the caller's report.
struct ClearedCatalogue
{
    std::int64_t volumes = 0;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t descriptions = 0;
    bool stopped = false; // a stop request broke it off: nothing was removed
};

// Empties the whole catalogue in one transaction: every volume, folder, file and description goes,
// the numbering starts again from 1 as in a new catalogue, and this process's snapshot is dropped.
// Works while the catalogue is open; nothing else in the database directory is touched. Throws
// DbError when the catalogue refuses, and then nothing is removed.
// A job like DeleteVolume: a stop request rolls it back and leaves the catalogue whole.
ClearedCatalogue ClearCatalogue(Catalogue &catalogue, JobProgress *progress = nullptr);

struct DeletedVolume
{
    std::int64_t number = 0;
    QString name;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    bool stopped = false; // a stop request broke it off: nothing was deleted
};

// Deletes the volume numbered `mediaNum` with its folders and their files, in one transaction.
// Descriptions of its files stay (file numbers are never handed out again, so they are never shown).
// Throws DbError "Database error: Volume not found" when there is no such volume, and DbError
// when the catalogue refuses; either way nothing is deleted.
// A job: `progress` (optional) shows the volume's name and, at the end, the files deleted, and its
// stop request rolls the deletion back.
DeletedVolume DeleteVolume(Catalogue &catalogue, std::int64_t mediaNum, JobProgress *progress = nullptr);

} // namespace cdk
