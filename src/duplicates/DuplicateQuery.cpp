/*
 * Turns the stored results of a duplicate check into DuplicateRow values for display and for file
 * actions, with names and texts for match strengths and full paths joined from folder and name.
 * DuplicateQuery attaches the catalogue's snapshot before its stored rows are opened. Each next()
 * then copies one stored row into the caller's row, including a CheckedFile stamp of the local
 * file and, when recorded, of its twin.
 */
#include "duplicates/DuplicateQuery.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"

namespace cdk {

QString MatchStrengthName(MatchStrength strength)
{
    switch (strength) {
    case MatchStrength::Similar:
        return QStringLiteral("similar");
    case MatchStrength::SizeCrc32:
        return QStringLiteral("size+crc32");
    case MatchStrength::Md5:
        return QStringLiteral("md5");
    case MatchStrength::Identical:
        return QStringLiteral("identical");
    }
    // Reached only for a value outside the enum, which yields an empty name.
    return {};
}

QString MatchText(MatchStrength strength, int similarity)
{
    if (strength == MatchStrength::Similar)
        return QStringLiteral("similar (%1%)").arg(similarity);
    return MatchStrengthName(strength);
}

QString DuplicateRow::localPath() const
{
    return platform::JoinPath(localFolder, localName);
}

QString DuplicateRow::twinPath() const
{
    return platform::JoinPath(twinFolder, twinName);
}

QString DuplicateRow::matchText() const
{
    return MatchText(match, similarity);
}

ChosenDuplicate DuplicateRow::chosen() const
{
    return ChosenDuplicate{localPath(), localSize,    local,        withinFolder,
                           twinsInFolder, twinVolumeNumber, volumeName, twinPath(), matchText()};
}

DuplicateQuery::DuplicateQuery(Catalogue &catalogue)
    : m_rows([&catalogue]() -> db::Connection & {
          // Runs inside the member initializer so the snapshot is attached before m_rows is built
          // on the connection.
          catalogue.AttachSnapshot();
          return catalogue.connection();
      }())
{
}

bool DuplicateQuery::next(DuplicateRow &row)
{
    // The same m_stored is filled on every call, so its buffers are reused rather than made anew.
    if (!m_rows.next(m_stored))
        return false;
    const StoredDuplicate &stored = m_stored;
    row.twinName = stored.twinName;
    row.twinSize = stored.twinSize;
    row.localName = stored.localName;
    row.localSize = stored.localSize;
    row.localFolder = stored.localFolder;
    row.volumeName = stored.volumeName;
    row.localNum = stored.localNum;
    row.twinFolder = stored.twinFolder;
    row.localCrc32 = stored.localCrc32;
    row.twinCrc32 = stored.twinCrc32;
    // The stored number maps straight onto the enum values, -1 for Similar up to 2 for Identical.
    row.match = MatchStrength(stored.match);
    row.withinFolder = stored.within;
    row.twinVolumeNumber = stored.twinVolumeNumber;
    row.twinNum = stored.twinNum;
    // Reset so a twin stamp and path from the previous row cannot remain when this row has none.
    row.local = CheckedFile{};
    platform::FileStamp &stamp = row.local.stamp;
    stamp.device = stored.localDevice;
    stamp.inode = stored.localInode;
    stamp.size = row.localSize;
    stamp.modifiedNs = stored.localModifiedNs;
    stamp.isLink = stored.localIsLink;
    stamp.isRegular = !stamp.isLink;
    stamp.changedNs = stored.localChangedNs;
    row.local.crc32 = row.localCrc32;
    // A twin device of 0 stands for no twin stamp, which leaves the twin stamp and twin path
    // empty.
    if (stored.twinDevice != 0) {
        platform::FileStamp &twin = row.local.twin;
        twin.device = stored.twinDevice;
        twin.inode = stored.twinInode;
        twin.size = row.twinSize;
        twin.modifiedNs = stored.twinModifiedNs;
        twin.changedNs = stored.twinChangedNs;
        twin.isRegular = true;
        row.local.twinPath = row.twinPath();
    }
    row.twinsInFolder = stored.twinsInFolder;
    return true;
}

} // namespace cdk
