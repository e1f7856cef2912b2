#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace cdk {

// One listed duplicate as the results show it, for a list saved to a file.
struct DuplicateListEntry
{
    QString localPath;
    std::int64_t size = 0;
    QString match;    // "size+crc32", "md5", "identical", with ", within the folder" where it is so
    QString volume;   // the volume that holds the twin
    QString twinPath; // the twin's full path as recorded
    QString state;    // what an action did to it, or empty
};

enum class DuplicateListFormat { Csv, Json };

// The entries as CSV: a header line "local path,size,match,volume,twin path,state", then one line
// per entry, CR LF after each; a field holding a comma, a double quote or a line break is quoted,
// its double quotes doubled. A name that is not UTF-8 keeps its own bytes, so the path in the file
// is the path on the disk.
QByteArray DuplicateListCsv(const std::vector<DuplicateListEntry> &entries);
// The entries as one JSON array of objects with the keys of `cdkorv-cli dupes --json` ("local",
// "size", "match", "volume", "twin") and "state". JSON text is Unicode, so a byte of a name that is
// not UTF-8 is written as the escape \udcXX, the lone surrogate that carries it (see NativeName.h).
QByteArray DuplicateListJson(const std::vector<DuplicateListEntry> &entries);

// Writes the list to `file` in `format`, replacing the file only once the whole list is written.
// Throws IoError naming the file and the reason.
void SaveDuplicateList(const QString &file, DuplicateListFormat format,
                       const std::vector<DuplicateListEntry> &entries);

} // namespace cdk
