/*
 * Lists the files of the last duplicate check that are missing or unreadable, read from the
 * snapshot tables tmp_main and tmp_path, and counts the missing ones. MissingFilesQuery attaches
 * the snapshot, binds its kind once and is then stepped with next(), which fills a MissingFile
 * from each row in Num order.
 */
#include "store/MissingFiles.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

// Unread 2: left unread, no catalogued file has its size; Match NULL: no catalogued file has its
// size and CRC32; Match -1: every such file differs or is gone from its mounted volume.
#define CDK_MISSING "(t.Unread = 2 OR (t.Unread = 0 AND coalesce(t.Match, -1) < 0))"
// ?1 picks the rows: 0 takes the missing ones, and any other value takes those with Unread = 1.
const char *const kFiles = R"sql(
SELECT tp.PathString, t.Name, t.FileSize, t.CRC32, t.Unread, t.Device, t.Inode, t.ModifiedNs, t.ChangedNs, t.IsLink
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
WHERE CASE ?1 WHEN 0 THEN )sql" CDK_MISSING R"sql( ELSE t.Unread = 1 END
ORDER BY t.Num
)sql";
const char *const kCount = "SELECT count(*) FROM tmp_main t WHERE " CDK_MISSING;
#undef CDK_MISSING

} // namespace

QString MissingFile::path() const
{
    return platform::JoinPath(folder, name);
}

MissingFilesQuery::MissingFilesQuery(Catalogue &catalogue, Kind kind)
    : m_query([&catalogue] {
          // The snapshot is attached before prepare because the statement names its tables, and
          // the statement must exist before the constructor body runs.
          catalogue.AttachSnapshot();
          return catalogue.connection().prepare(kFiles);
      }())
{
    m_query.bind(1, int(kind == Kind::Unreadable));
}

bool MissingFilesQuery::next(MissingFile &file)
{
    if (!m_query.step())
        return false;
    file.folder = m_query.text(0);
    file.name = m_query.text(1);
    file.size = m_query.int64(2);
    file.crc32.reset();
    // Only a file that was read (Unread 0) carries a CRC32; a file left unread keeps crc32 empty.
    if (m_query.int64(4) == 0)
        file.crc32 = m_query.int32(3);
    file.stamp = platform::FileStamp{};
    file.stamp.device = std::uint64_t(m_query.int64(5));
    file.stamp.inode = std::uint64_t(m_query.int64(6));
    file.stamp.size = file.size;
    file.stamp.modifiedNs = m_query.int64(7);
    file.stamp.changedNs = m_query.int64(8);
    file.stamp.isLink = m_query.int64(9) != 0;
    file.stamp.isRegular = !file.stamp.isLink;
    return true;
}

std::int64_t CountMissingFiles(Catalogue &catalogue)
{
    db::Statement count = catalogue.connection().prepare(kCount);
    count.step();
    return count.int64(0);
}

std::vector<QByteArray> MissingFilesQueries()
{
    return {kFiles};
}

} // namespace cdk
