/*
 * Reads each file of the last duplicate check in folder order, one row per next call, with its
 * folder path, size, match strength and the volume name of its twin. The constructor calls
 * AttachSnapshot before it prepares the query.
 */
#include "store/CheckedFolders.h"

#include "store/Catalogue.h"

namespace cdk {

namespace {

// An unread file (Unread 1) never matches, so it keeps its folder from being whole.
const char *const kFiles = R"sql(
SELECT tp.PathString, t.FileSize, CASE WHEN t.Unread = 0 THEN coalesce(t.Match, -1) ELSE -1 END, m.MediaName
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
LEFT JOIN ImageCo i ON i.Num = t.TwinNum AND t.Match >= 0
LEFT JOIN Paths p ON p.PathNum = i.Path
LEFT JOIN Media m ON m.MediaNum = p.Media
ORDER BY t.Path
)sql";

} // namespace

CheckedFolderFiles::CheckedFolderFiles(Catalogue &catalogue)
    : m_query([&catalogue] {
          catalogue.AttachSnapshot();
          return catalogue.connection().prepare(kFiles);
      }())
{
}

bool CheckedFolderFiles::next(CheckedFolderFile &file)
{
    // Returns false once every row has been read, and leaves `file` as it was.
    if (!m_query.step())
        return false;
    file.folder = m_query.text(0);
    file.size = m_query.int64(1);
    // Is -1 when the file has no twin or is unread, because the query's CASE gives -1 in both
    // cases.
    file.match = int(m_query.int64(2));
    file.volumeName = m_query.text(3);
    return true;
}

} // namespace cdk
