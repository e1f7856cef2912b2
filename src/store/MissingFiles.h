#pragma once

#include "platform/HeldFile.h"
#include "store/Database.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

class Catalogue;

// A file of the last checked folder that no catalogued volume holds, or that could not be read.
struct MissingFile
{
    QString folder; // full path of its folder
    QString name;
    std::int64_t size = 0;
    // Its CRC32 when it was read: a file of a size no catalogued file has is missing without a read.
    std::optional<std::int32_t> crc32;
    platform::FileStamp stamp; // who it was when it was checked (of the link itself for a link)

    QString path() const;
};

// The files the check this process made last (CheckFolderForDuplicates) found on no catalogued
// volume, or could not read, in snapshot order, one at a time. Missing: no catalogued file has its
// size, or none with its size and CRC32 is left once MD5 and bytes are compared. Unreadable ones are
// neither missing nor archived, and are listed apart. The snapshot must stay while it is read.
class MissingFilesQuery final
{
public:
    enum class Kind { Missing, Unreadable };
    MissingFilesQuery(Catalogue &catalogue, Kind kind);

    bool next(MissingFile &file);

private:
    db::Statement m_query;
};

// How many files of the last check no catalogued volume holds.
std::int64_t CountMissingFiles(Catalogue &catalogue);

// The SQL text, for the test that asks SQLite how it runs it.
std::vector<QByteArray> MissingFilesQueries();

} // namespace cdk
