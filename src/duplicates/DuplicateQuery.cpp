#include "duplicates/DuplicateQuery.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

// The check chose each row's twin and wrote it beside the local file; files without a twin, and
// those whose every twin differs (Match -1), have none.
const char *const kDuplicates = R"sql(
SELECT i.Name, i.FileSize, t.Name, t.FileSize, tp.PathString, m.MediaName, t.Num, p.PathString, t.CRC32, i.CRC32,
       t.Match, t.Within, m.MediaNum, t.Device, t.Inode, t.ModifiedNs, t.IsLink, t.ChangedNs,
       t.TwinDevice, t.TwinInode, t.TwinModifiedNs, t.TwinChangedNs
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
JOIN ImageCo i ON i.Num = t.TwinNum
JOIN Paths p ON p.PathNum = i.Path
JOIN Media m ON m.MediaNum = p.Media
WHERE t.Match >= 0
ORDER BY t.Num
)sql";

} // namespace

QString MatchStrengthName(MatchStrength strength)
{
    switch (strength) {
    case MatchStrength::SizeCrc32:
        return QStringLiteral("size+crc32");
    case MatchStrength::Md5:
        return QStringLiteral("md5");
    case MatchStrength::Identical:
        return QStringLiteral("identical");
    }
    return {};
}

QString DuplicateRow::localPath() const
{
    return platform::JoinPath(localFolder, localName);
}

QString DuplicateRow::twinPath() const
{
    return platform::JoinPath(twinFolder, twinName);
}

ChosenDuplicate DuplicateRow::chosen() const
{
    return ChosenDuplicate{localPath(), localSize,    local,        withinFolder,
                           twinsInFolder, twinVolumeNumber, volumeName, twinPath(), MatchStrengthName(match)};
}

DuplicateQuery::DuplicateQuery(Catalogue &catalogue)
    : m_query([&catalogue] {
          catalogue.AttachSnapshot();
          return catalogue.connection().prepare(kDuplicates);
      }()),
      m_twinsInFolder(catalogue.connection().prepare("SELECT Device, Inode FROM tmp_twin WHERE Num = ?"))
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
    row.match = MatchStrength(m_query.int64(10));
    row.withinFolder = m_query.int64(11) != 0;
    row.twinVolumeNumber = m_query.int64(12);
    row.local = CheckedFile{};
    platform::FileStamp &stamp = row.local.stamp;
    stamp.device = std::uint64_t(m_query.int64(13));
    stamp.inode = std::uint64_t(m_query.int64(14));
    stamp.size = row.localSize;
    stamp.modifiedNs = m_query.int64(15);
    stamp.isLink = m_query.int64(16) != 0;
    stamp.isRegular = !stamp.isLink;
    stamp.changedNs = m_query.int64(17);
    row.local.crc32 = row.localCrc32;
    if (m_query.int64(18) != 0) {
        platform::FileStamp &twin = row.local.twin;
        twin.device = std::uint64_t(m_query.int64(18));
        twin.inode = std::uint64_t(m_query.int64(19));
        twin.size = row.twinSize;
        twin.modifiedNs = m_query.int64(20);
        twin.changedNs = m_query.int64(21);
        twin.isRegular = true;
        row.local.twinPath = row.twinPath();
    }
    row.twinsInFolder.clear();
    if (row.withinFolder) {
        m_twinsInFolder.bind(1, row.localNum);
        while (m_twinsInFolder.step())
            row.twinsInFolder.emplace_back(std::uint64_t(m_twinsInFolder.int64(0)),
                                           std::uint64_t(m_twinsInFolder.int64(1)));
        m_twinsInFolder.reset();
    }
    return true;
}

} // namespace cdk
