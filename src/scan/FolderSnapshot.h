#pragma once

#include "scan/ScanJob.h"

namespace cdk {

struct SnapshotRequest
{
    QString databaseDirectory;
    QString folder;   // absolute
    EntryOrder order; // listing order; the system's when empty
};

// Why a snapshot file's CRC32 is or is not a checksum (tmp_main.Unread).
enum class SnapshotRead {
    Read = 0,
    Failed = 1,      // the file could not be read
    NoSizeMatch = 2, // left unread: no catalogued file has its size
};

// Records a local folder tree into this process's snapshot tables, emptied first: one tmp_path
// row per folder that directly holds files (made when its first file is recorded) and one
// tmp_main row per file with its size, CRC32 and identity (device, inode, modification time).
// Only files whose size some readable catalogued file has are read: any other file cannot have a
// twin, so it is recorded with CRC32 0 unread. Where such a file of that size has an MD5, the
// local file's MD5 is taken in the same read.
//
// Runs on the calling thread with a catalogue connection of its own. Throws DbError when the
// snapshot cannot be prepared; afterwards a failure ends the walk and is said in the result.
// A stopped snapshot is dropped.
ScanOutcome TakeFolderSnapshot(const SnapshotRequest &request, JobProgress &progress, JobReporter &reporter);

} // namespace cdk
