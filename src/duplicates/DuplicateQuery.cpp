#include "duplicates/DuplicateQuery.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

// Each local file is paired with exactly one twin, the first by file number, whatever order the
// database would return a plain join in: a file with many twins is still one row. The twin
// must belong to a folder and a volume that exist, as every row the program writes does.
const char *const kDuplicates = R"sql(
SELECT i.Name, i.FileSize, t.Name, t.FileSize, tp.PathString, m.MediaName, t.Num, p.PathString, t.CRC32, i.CRC32
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
JOIN ImageCo i ON i.Num = (SELECT min(Num) FROM ImageCo WHERE CRC32 = t.CRC32 AND FileSize = t.FileSize)
JOIN Paths p ON p.PathNum = i.Path
JOIN Media m ON m.MediaNum = p.Media
ORDER BY t.Num
)sql";

} // namespace

QString DuplicateRow::localPath() const
{
    return platform::JoinPath(localFolder, localName);
}

QString DuplicateRow::twinPath() const
{
    return platform::JoinPath(twinFolder, twinName);
}

DuplicateQuery::DuplicateQuery(Catalogue &catalogue)
    : m_query([&catalogue] {
          catalogue.AttachSnapshot();
          return catalogue.connection().prepare(kDuplicates);
      }())
{
}

bool DuplicateQuery::next(DuplicateRow &row)
{
    if (!m_query.step())
        return false;
    row.twinName = m_query.text(0);
    row.twinSize = m_query.int64(1);
    row.localName = m_query.text(2);
    row.localSize = m_query.int64(3);
    row.localFolder = m_query.text(4);
    row.volumeName = m_query.text(5);
    row.localNum = m_query.int64(6);
    row.twinFolder = m_query.text(7);
    row.localCrc32 = m_query.int32(8);
    row.twinCrc32 = m_query.int32(9);
    return true;
}

} // namespace cdk
