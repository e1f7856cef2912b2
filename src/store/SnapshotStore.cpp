/*
 * Writes the folder snapshot's rows through statements prepared once per writer, and answers the
 * catalogue size look-ups. A look-up asks CatalogueSegments, read once when CatalogueSizes is
 * made, which segments' filters may hold the size's key. It then runs a one-row query in each of
 * those segments in turn, so a key that no filter holds costs no seek.
 */
#include "store/SnapshotStore.h"

#include "store/Catalogue.h"
#include "store/SegmentFilters.h"

namespace cdk {

namespace {

// Whether one segment holds a readable file of a size, and one of them with an MD5.
const char *const kSizeKnown =
    "SELECT 1 FROM ImageCo WHERE (Num >> 18) = ? AND Unread = 0 AND FileSize = ? LIMIT 1";
// Forced onto indMd5Size; a file counts as having an MD5 when any of its four quarters is
// non-zero.
const char *const kSizeHasMd5 =
    "SELECT 1 FROM ImageCo INDEXED BY indMd5Size WHERE (Num >> 18) = ? AND FileSize = ?"
    " AND Unread = 0 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0) LIMIT 1";

// A file's segment is its number shifted right by 18 bits, so number 262144 is in segment 1.
// Returns true at the first hit, and false without any query when the filters name no segment.
bool Found(CatalogueSegments &segments, std::uint64_t key, db::Statement &query, std::int64_t size)
{
    for (const std::int64_t segment : segments.segmentsFor(key)) {
        query.bindAll(segment, size);
        const bool hit = query.step();
        // Reset before the early return, so the next look-up can bind the same statement again.
        query.reset();
        if (hit)
            return true;
    }
    return false;
}

} // namespace

SnapshotWriter::SnapshotWriter(db::Connection &connection)
    : m_connection(connection),
      m_addFolder(connection.prepare("INSERT INTO tmp_path (PathString, FilesCount) VALUES (?, 0)")),
      m_addFile(connection.prepare("INSERT INTO tmp_main (Name, Path, FileSize, CRC32, Unread, Md5, MD51, MD52, MD53,"
                                   " MD54, Device, Inode, ModifiedNs, ChangedNs, IsLink)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
      m_setFolderCount(connection.prepare("UPDATE tmp_path SET FilesCount = ? WHERE PathNum = ?"))
{
}

std::int64_t SnapshotWriter::addFolder(const QString &path)
{
    m_addFolder.bind(1, path).run();
    // Read right after the insert, this is the rowid of the tmp_path row just added.
    return m_connection.lastInsertRowId();
}

void SnapshotWriter::addFile(const SnapshotFile &file)
{
    m_addFile
        .bindAll(file.name, file.pathNum, file.size, file.crc32, file.unread, int(file.withMd5), file.md5[0],
                 file.md5[1], file.md5[2], file.md5[3], std::int64_t(file.device), std::int64_t(file.inode),
                 file.modifiedNs, file.changedNs, int(file.isLink))
        .run();
}

void SnapshotWriter::setFolderCount(std::int64_t pathNum, std::int64_t files)
{
    m_setFolderCount.bindAll(files, pathNum).run();
}

CatalogueSizes::CatalogueSizes(db::Connection &connection)
    : m_segments(connection, CatalogueSegments::Kind::Sizes), m_sizeKnown(connection.prepare(kSizeKnown)),
      m_sizeHasMd5(connection.prepare(kSizeHasMd5))
{
}

bool CatalogueSizes::known(std::int64_t size)
{
    return Found(m_segments, SizeKey(size), m_sizeKnown, size);
}

bool CatalogueSizes::withMd5(std::int64_t size)
{
    return Found(m_segments, SizeWithMd5Key(size), m_sizeHasMd5, size);
}

std::vector<QByteArray> FolderSnapshotQueries()
{
    return {kSizeKnown, kSizeHasMd5};
}

} // namespace cdk
