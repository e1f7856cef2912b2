#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>

namespace cdk {

class Catalogue;

// One local file of the snapshot that has at least one catalogued twin (same size, same CRC32),
// with the twin that has the lowest file number.
struct DuplicateRow
{
    QString twinName; // the catalogued file's name
    std::int64_t twinSize = 0;
    QString localName;
    std::int64_t localSize = 0;
    QString localFolder;       // full path of the local file's folder
    QString volumeName;        // the volume that holds the twin
    std::int64_t localNum = 0; // the local file's snapshot number
    QString twinFolder;        // the twin's folder as recorded when its volume was added
    std::int32_t localCrc32 = 0;
    std::int32_t twinCrc32 = 0;

    QString localPath() const;
    QString twinPath() const;
};

// The duplicates of the snapshot taken by this process, one row per local file in snapshot
// order, read one at a time so that any number of them fits. The snapshot must have been taken
// (TakeFolderSnapshot) and must stay while the query is read.
class DuplicateQuery final
{
public:
    explicit DuplicateQuery(Catalogue &catalogue);

    // Fills `row` with the next duplicate; false when there are no more.
    bool next(DuplicateRow &row);

private:
    db::Statement m_query;
};

} // namespace cdk
