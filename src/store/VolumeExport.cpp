/*
 * Reads one volume for an export: its name and root folder, every folder path and file name, then
 * folder by folder the files with their checksums. Each reader wraps one prepared statement that
 * the caller steps with next() until it returns false. FolderFiles is bound again with start() for
 * each folder.
 */
#include "store/VolumeExport.h"

namespace cdk {

namespace {

// ?1 appears twice, so the one bind in VolumeNames serves both halves; UNION ALL keeps a name that
// occurs more than once.
const char *const kNames = "SELECT PathString FROM Paths WHERE Media = ?1 UNION ALL "
                           "SELECT Name FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = ?1)";
const char *const kFolders = "SELECT PathNum, PathString FROM Paths WHERE Media = ? ORDER BY PathNum";
const char *const kFiles =
    "SELECT Name, FileSize, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo WHERE Path = ? ORDER BY Num";

} // namespace

std::optional<VolumeHead> FindVolumeHead(db::Connection &connection, std::int64_t mediaNum)
{
    // LEFT JOIN, so a volume whose MediaPath matches no folder is still found.
    db::Statement volume = connection.prepare(
        "SELECT MediaName, PathString FROM Media LEFT JOIN Paths ON PathNum = MediaPath WHERE MediaNum = ?");
    volume.bind(1, mediaNum);
    if (!volume.step())
        return std::nullopt;
    return VolumeHead{volume.text(0), volume.text(1)};
}

VolumeNames::VolumeNames(db::Connection &connection, std::int64_t mediaNum) : m_query(connection.prepare(kNames))
{
    m_query.bind(1, mediaNum);
}

bool VolumeNames::next(QString &name)
{
    if (!m_query.step())
        return false;
    name = m_query.text(0);
    return true;
}

VolumeFolders::VolumeFolders(db::Connection &connection, std::int64_t mediaNum)
    : m_query(connection.prepare(kFolders))
{
    m_query.bind(1, mediaNum);
}

bool VolumeFolders::next(ExportedFolder &folder)
{
    if (!m_query.step())
        return false;
    folder.pathNum = m_query.int64(0);
    folder.path = m_query.text(1);
    return true;
}

FolderFiles::FolderFiles(db::Connection &connection) : m_query(connection.prepare(kFiles)) {}

void FolderFiles::start(std::int64_t pathNum)
{
    // Reset first, so a statement already stepped through an earlier folder's rows starts over
    // with the new folder.
    m_query.reset();
    m_query.bind(1, pathNum);
}

bool FolderFiles::next(ExportedFile &file)
{
    if (!m_query.step())
        return false;
    file.name = m_query.text(0);
    file.size = m_query.int64(1);
    file.crc32 = m_query.int32(2);
    file.md5 = {m_query.int32(3), m_query.int32(4), m_query.int32(5), m_query.int32(6)};
    return true;
}

std::vector<QByteArray> CsvExportQueries()
{
    return {kNames, kFolders, kFiles};
}

} // namespace cdk
