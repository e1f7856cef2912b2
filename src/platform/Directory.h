#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace cdk::platform {

enum class EntryKind {
    Folder, // a real folder; links to folders are not folders here, so a walk never loops
    File,   // a regular file, or a link to one (with the size of what it points to)
    Other,  // FIFOs, sockets, devices, links to folders, dangling links: never opened
};

struct DirEntry
{
    QString name;
    EntryKind kind = EntryKind::Other;
    std::int64_t size = 0;
    // Folders only: false when the folder is the mount point of another file system.
    bool sameFileSystem = true;
};

// Lists `folder` in the order the system returns its entries, without "." and "..".
// Throws IoError naming the folder when it cannot be opened or read.
std::vector<DirEntry> ListDirectory(const QString &folder);

// Joins a folder and a name with the native separator, without doubling it after a root.
QString JoinPath(const QString &folder, const QString &name);

} // namespace cdk::platform
