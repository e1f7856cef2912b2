#include "store/SearchQueries.h"

#include <limits>

namespace cdk {

namespace {

// By CRC32: ?1 the stored CRC32; key ?2 size, ?3 Num (the order of indCrcSize). A file that could
// not be read has no checksum to find.
const char *const kByCrc32 =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE (Num >> 18) = ?9 AND Unread = 0 AND CRC32 = ?1"
    " AND (FileSize, Num) > (?2, ?3) ORDER BY FileSize, Num";
// By MD5: ?1..?4 the stored quarters; key ?5 Num (indMd5 keeps each MD51 value in Num order, and
// holds only the files that have an MD5, as the repeated condition tells SQLite).
const char *const kByMd5 =
    "SELECT Num, Name, FileSize, Path FROM ImageCo"
    " WHERE (Num >> 18) = ?9 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0)"
    " AND MD51 = ?1 AND MD52 = ?2 AND MD53 = ?3 AND MD54 = ?4 AND Num > ?5 ORDER BY Num";
// A prefix match on indName: NOCASE folds ASCII letters and otherwise compares bytes, so every name
// that begins with the prefix (ASCII case aside) lies at or above the prefix and below the prefix
// followed by the byte 0xFF, which no UTF-8 text holds. "%" and "_" are plain characters here.
// ?1 the prefix, or the last name handed out; ?2 the end of the range; key ?3 Num among equal names.
const char *const kByNameBeginning =
    "SELECT Num, Name, FileSize, Path FROM ImageCo"
    " WHERE (Num >> 18) = ?9 AND Name >= ?1 COLLATE NOCASE AND Name < ?2 COLLATE NOCASE"
    " AND (Name > ?1 COLLATE NOCASE OR Num > ?3) ORDER BY Name COLLATE NOCASE, Num";
// Every file whose name the pattern takes, in number order: key ?1 Num; ?2 the scan's filter.
const char *const kWildcard =
    "SELECT Num, Name, FileSize, Path FROM ImageCo WHERE Num > ?1 AND keep_row(?2, Name) ORDER BY Num";
const char *const kFileCount = "SELECT count(*) FROM ImageCo";
const char *const kFolderLookup =
    "SELECT PathString, MediaName FROM Paths LEFT JOIN Media ON MediaNum = Media WHERE PathNum = ?";

const char *FileQuery(SearchKind kind)
{
    switch (kind) {
    case SearchKind::Wildcard:
        return kWildcard;
    case SearchKind::Crc32:
        return kByCrc32;
    case SearchKind::Md5:
        return kByMd5;
    case SearchKind::NameBeginning:
        break;
    }
    return kByNameBeginning;
}

} // namespace

FileSearchQuery::FileSearchQuery(db::Connection &connection, SearchKind kind)
    : m_kind(kind), m_query(connection.prepare(FileQuery(kind)))
{
}

void FileSearchQuery::searchCrc32(std::int32_t stored)
{
    m_query.bind(1, std::int64_t(stored));
}

void FileSearchQuery::searchMd5(const std::array<std::int32_t, 4> &stored)
{
    m_query.bindAll(stored[0], stored[1], stored[2], stored[3]);
}

void FileSearchQuery::searchNameBeginning(const QByteArray &prefix)
{
    m_query.bindUtf8(2, prefix + '\xff');
}

void FileSearchQuery::searchMask(db::RowFilter &filter)
{
    m_query.bind(2, filter);
}

void FileSearchQuery::startAfter(const SearchKey &key)
{
    switch (m_kind) {
    case SearchKind::Wildcard:
        m_query.bind(1, key.lastNum);
        return;
    case SearchKind::Crc32:
        m_query.bind(2, key.started ? key.lastSize : std::numeric_limits<std::int64_t>::min()).bind(3, key.lastNum);
        break;
    case SearchKind::Md5:
        m_query.bind(5, key.lastNum);
        break;
    case SearchKind::NameBeginning:
        m_query.bindUtf8(1, key.lastName).bind(3, key.lastNum);
        break;
    }
    m_query.bind(9, key.segment);
}

bool FileSearchQuery::step()
{
    return m_query.step();
}

void FileSearchQuery::reset()
{
    m_query.reset();
}

FolderLookup::FolderLookup(db::Connection &connection) : m_query(connection.prepare(kFolderLookup)) {}

FolderLookup::Found FolderLookup::find(std::int64_t pathNum)
{
    Found found;
    m_query.bind(1, pathNum);
    if (m_query.step()) {
        found.path = m_query.bytes(0).toByteArray();
        found.volume = m_query.bytes(1).toByteArray();
    }
    m_query.reset();
    return found;
}

std::int64_t CountFiles(db::Connection &connection)
{
    db::Statement count = connection.prepare(kFileCount);
    count.step();
    return count.int64(0);
}

std::vector<QByteArray> SearchQueries()
{
    return {kByCrc32, kByMd5, kByNameBeginning, kWildcard, kFolderLookup};
}

} // namespace cdk
