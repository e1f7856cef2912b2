#pragma once

#include "duplicates/FileActions.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cdk {

// Who a file was when a check read it: enough to tell a file that was rewritten or replaced since.
struct CheckedFile
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // nanoseconds since the epoch
    bool isLink = false;         // the file is a symbolic link; the others describe the link itself
};

// Lets an action touch a file only while it is still the one that was checked: the same device,
// inode, size and modification time, reached from the checked folder through real folders only. A
// folder on the path swapped for a link could lead the action to a file outside the checked folder.
class CheckedFileGuard final : public FileGuard
{
public:
    // `files` follows the order of the action's list; every listed path lies below `checkedFolder`.
    CheckedFileGuard(QString checkedFolder, std::vector<CheckedFile> files);

    std::optional<QString> changed(std::size_t index, const QString &path) override;

private:
    QString m_folder;
    std::vector<CheckedFile> m_files;
};

} // namespace cdk
