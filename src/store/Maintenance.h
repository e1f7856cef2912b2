#pragma once

#include "core/Job.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cdk {

class Catalogue;

namespace db {
class Connection;
}

// What a clear removed, for the caller's report.
// `stopped`: a stop request broke it off, and nothing was removed.
struct ClearedCatalogue : JobResult
{
    std::int64_t volumes = 0;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t descriptions = 0;
};

// Empties the whole catalogue in one transaction: every volume, folder, file and description goes,
// the numbering starts again from 1 as in a new catalogue, and this process's snapshot is dropped.
// Works while the catalogue is open; the thumbnails beside it are emptied too, and nothing else in
// the database directory is touched. Throws DbError when the catalogue refuses, and then nothing is
// removed, or when the thumbnails do.
// A job like DeleteVolume: a stop request rolls it back and leaves the catalogue whole. Its one
// transaction either happens or not, so no failure of it leaves the job going: `reporter` hears
// nothing, and takes part for the shape every job has.
ClearedCatalogue ClearCatalogue(Catalogue &catalogue, JobProgress &progress, JobReporter &reporter);

// `stopped`: a stop request broke it off, and nothing was deleted.
struct DeletedVolume : JobResult
{
    std::int64_t number = 0;
    QString name;
    std::int64_t folders = 0;
    std::int64_t files = 0;
};

// Deletes the volume numbered `mediaNum` with its folders and their files, in one transaction.
// Descriptions of its files stay (file numbers are never handed out again, so they are never shown);
// its thumbnails go, after it (a failure to remove them throws DbError saying the volume went).
// Throws DbError "Database error: Volume not found" when there is no such volume, and DbError
// when the catalogue refuses; either way nothing is deleted.
// A job: `progress` shows the volume's name and, at the end, the files deleted, and its stop request
// rolls the deletion back.
DeletedVolume DeleteVolume(Catalogue &catalogue, std::int64_t mediaNum, JobProgress &progress,
                           JobReporter &reporter);

// What a check of the whole catalogue found.
// `stopped`: a stop request broke it off, and the lists hold what was found before.
struct CatalogueCheck : JobResult
{
    // What SQLite's integrity check of the file reported (nothing when the file is whole).
    QStringList fileDamage;
    // The indexes that damage lies in, which can be made anew from the rows (RebuildIndexes).
    QStringList damagedIndexes;
    // Stored file counts of volumes and folders that differ from their rows, and rows whose folder
    // or volume is gone.
    QStringList countProblems;
    std::int64_t volumes = 0; // what the counts check went through
    std::int64_t folders = 0;
    std::int64_t files = 0;

    bool whole() const { return !stopped && fileDamage.isEmpty() && countProblems.isEmpty(); }
    // Damage that lies in indexes alone, which a rebuild mends.
    bool indexesAlone() const { return !damagedIndexes.isEmpty() && countProblems.isEmpty(); }
};

// Runs SQLite's integrity check over the catalogue file, then compares each volume's and folder's
// stored file count with its rows. Only reads. A job: `progress` shows the stage and the files
// counted, and its stop request ends the check.
CatalogueCheck CheckCatalogue(Catalogue &catalogue, JobProgress &progress, JobReporter &reporter);

// Makes `indexes` anew from the rows of their tables, in one transaction; a stop request rolls it
// back, and the result says stopped. Throws DbError when SQLite refuses (an index whose pages
// cannot even be freed).
JobResult RebuildIndexes(Catalogue &catalogue, const QStringList &indexes, JobProgress &progress,
                         JobReporter &reporter);

// What a copy of the catalogue holds, counted in the copy once it was found whole.
struct CopiedCatalogue
{
    std::int64_t volumes = 0;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t descriptions = 0;
    bool stopped = false; // a stop request broke it off: nothing is left of the copy
};

// Copies the catalogue, descriptions and all, into `toDirectory`, an existing folder that holds no
// catalogue yet: the first half of moving it. The log is written into the catalogue file first, the
// pages are copied, and the copy is accepted only when SQLite's integrity check finds it whole and
// it holds as many volumes, folders, files and descriptions as the catalogue. The catalogue itself is
// only read. A failure throws (DbError, IoError) and a stop returns `stopped`; either way what was
// written in `toDirectory` is removed again. A job: `progress` shows the bytes copied of the whole.
CopiedCatalogue CopyCatalogue(Catalogue &catalogue, const QString &toDirectory, JobProgress *progress = nullptr);

// Removes the catalogue file of `databaseDirectory` with the log and shared-memory files beside it:
// the second half of a move, once the copy is in use and nothing has the old one open. Throws IoError
// when the catalogue file cannot be removed; then the files beside it are left too.
void RemoveCatalogueFiles(const QString &databaseDirectory);

} // namespace cdk
