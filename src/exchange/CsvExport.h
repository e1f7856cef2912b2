#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace cdk {

class Catalogue;

struct ExportResult
{
    QString volumeName;
    std::int64_t lines = 0;
};

// Writes the volume numbered `mediaNum` to `file` as CSV, replacing the file: one line per file,
// "name,size,CRC32,folder,MD5" with CR LF after every line, no header and no quoting, in UTF-8.
// Folders come in folder-number order and each folder's files in file-number order. The folder
// field is the folder's path below the volume's top folder ("\" for the top folder itself) with "\"
// between folders; a top folder shorter than three characters ("/", a drive letter) is not cut off.
// `onFolder` (optional) gets each folder field as its files are written.
//
// The file appears only complete: a failure leaves any earlier file of that name as it was and
// throws IoError (writing) or DbError (reading); a missing volume throws DbError
// "Database error: Volume not found" before anything is created.
ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const QString &file,
                          const std::function<void(const QString &folderField)> &onFolder = {});

} // namespace cdk
