#pragma once

#include "core/Job.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace cdk {

class Catalogue;

// `stopped`: a stop request ended it between two folders. Into a file, nothing was then written;
// into a sink, what it took so far is lines of whole folders.
struct ExportResult : JobResult
{
    QString volumeName;
    std::int64_t lines = 0;
};

// Where an export goes: takes the file's bytes piece by piece and throws IoError when they cannot
// be written.
using CsvSink = std::function<void(QByteArrayView bytes)>;

// Writes the volume numbered `mediaNum` as CSV: one line per file, "name,size,CRC32,folder,MD5"
// with CR LF after every line and no header. Folders come in folder-number order and each folder's
// files in file-number order. The folder field is the folder's path below the volume's top folder
// ("\" for the top folder itself) with "\" between folders; a top folder shorter than three
// characters ("/", a drive letter) is not cut off.
//
// A name or folder field that the import would read differently as it stands (a separator that a
// size follows, a line break, a double quote that would read as quoting, a "\" inside a folder name)
// is written quoted, with its double quotes doubled; every other field is written as it is. Names
// keep their bytes: a volume holding a name that is not UTF-8 is written with a UTF-8 byte order
// mark in front, which tells the import that such bytes belong to names.
//
// A job: `progress` shows each folder field as its files are written and the lines written, and its
// stop request ends the export between two folders. Nothing reaches `reporter`: no failure of an
// export leaves it going. A missing volume throws DbError "Database error: Volume not found" before
// anything is written; a failure to read throws DbError.
ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const CsvSink &sink, JobProgress &progress,
                          JobReporter &reporter);

// The same into `file`, through a temporary file in its folder that replaces it only when complete:
// a failure leaves any earlier file of that name as it was and throws IoError. Never writes over
// the catalogue's own files or anything but a regular file (CheckExportTarget). A stopped export
// leaves no file either.
ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const QString &file, JobProgress &progress,
                          JobReporter &reporter);

// Throws IoError when an export may not replace `file`: it is the catalogue file of `catalogue` or
// one of its journal files (under any name that reaches them), or it exists and is not a regular
// file (a folder, a device, a pipe).
void CheckExportTarget(const Catalogue &catalogue, const QString &file);

} // namespace cdk
