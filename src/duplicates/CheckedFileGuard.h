#pragma once

#include "duplicates/FileActions.h"
#include "platform/HeldFile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

// Who a file was when a check read it: enough to tell a file that was rewritten or replaced since.
struct CheckedFile
{
    platform::FileStamp stamp; // of the name itself: a link is described as the link
    std::int32_t crc32 = 0;    // the content's CRC32 then
    // The twin as the check found it on its volume, when that volume was mounted; empty otherwise.
    QString twinPath;
    platform::FileStamp twin; // of what the twin's name leads to
};

// Lets an action touch a file only while it is still the one that was checked: the same device,
// inode, size, modification and change time (a change time that moved alone, as a rewrite that puts
// the old modification time back leaves it, is settled by the content's CRC32), reached from the
// checked folder through real folders only. A folder on the path swapped for a link could lead the
// action to a file outside the checked folder.
class CheckedFileGuard final : public FileGuard
{
public:
    enum class Twins {
        Ignored,  // a move or copy keeps a copy whatever became of the twin
        MustStay, // a trash: a twin outside the folder on a mounted volume must still be as it was checked
    };

    // `files` follows the order of the action's list; every listed path lies below `checkedFolder`.
    CheckedFileGuard(QString checkedFolder, std::vector<CheckedFile> files, Twins twins = Twins::Ignored);

    std::optional<platform::HeldFile> reach(std::size_t index, const QString &path, QString *change) override;
    // Empty when the file would be acted on; else what changed.
    std::optional<QString> changed(std::size_t index, const QString &path);

private:
    QString m_folder;
    std::vector<CheckedFile> m_files;
    Twins m_twins;
};

} // namespace cdk
