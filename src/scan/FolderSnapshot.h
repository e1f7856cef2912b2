#pragma once

#include "scan/ScanJob.h"

namespace cdk {

struct SnapshotRequest
{
    QString databaseDirectory;
    QString folder;   // absolute
    EntryOrder order; // listing order; the system's when empty
};

// Records a local folder tree into this process's snapshot tables, emptied first: one tmp_path
// row per folder that directly holds files (made when its first file is recorded) and one
// tmp_main row per file with its size and CRC32. Only files whose size some catalogued file has
// are read: any other file cannot have a twin, so it is recorded with CRC32 0 unread.
//
// Runs on the calling thread with a catalogue connection of its own. Throws DbError when the
// snapshot cannot be prepared; afterwards a failure ends the walk and is said in the result.
// A stopped snapshot is dropped.
ScanOutcome TakeFolderSnapshot(const SnapshotRequest &request, JobProgress &progress, JobReporter &reporter);

} // namespace cdk
