#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace cdk::platform {

enum class EntryKind {
    Folder, // a real folder; links to folders are not folders here, so a walk never loops
    File,   // a regular file, or a link to one (with the size of what it points to)
    Other,  // FIFOs, sockets, devices, links to folders, dangling links: never opened
};

// A listed folder, kept open while files listed in it are still to be read: each is then opened by its
// name alone, so the system looks up one name instead of the whole path, and a folder renamed or
// replaced by a link after the listing still yields the very files that were listed in it.
class OpenFolder final
{
public:
    explicit OpenFolder(int fd);
    ~OpenFolder();
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// How a listed file is opened again to be read. Without a folder (a file that no listing gave, or one
// listed while the process held as many folders open as it should) it is opened by its path.
struct ListedFile
{
    std::shared_ptr<const OpenFolder> folder;
    QByteArray name; // the name's own bytes, within `folder`
    // Listed as a link to a regular file: what it points to may change, so the opened file is
    // checked to be a regular file before it is read.
    bool viaLink = false;
    // The reading user owns the file (or may act as its owner), so reading it need not write its
    // access time back.
    bool owned = false;
};

struct DirEntry
{
    QString name;
    EntryKind kind = EntryKind::Other;
    std::int64_t size = 0;
    // Files: who the file is and when it last changed (of what a link points to), so that an action
    // taken later can tell whether it is still the file that was listed.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0; // nanoseconds since the epoch
    std::int64_t changedNs = 0;  // the inode's change time, which no call can set back
    // Folders only: true when another file system is mounted on the folder. A folder of the same
    // file system with a device number of its own (a btrfs subvolume) is no mount point.
    bool mountPoint = false;
    // Files: how to open the file again; it keeps the folder open while it lives.
    ListedFile listed;
};

// Lists `folder` in the order the system returns its entries, without "." and "..".
// Throws IoError naming the folder when it cannot be opened or read.
std::vector<DirEntry> ListDirectory(const QString &folder);

// What a path names, asked of the system with the path's own bytes (Qt's file classes would
// change the bytes of a name that is not UTF-8). Links are followed.
enum class PathKind {
    Missing,
    Folder,
    Other,
};
PathKind KindOfPath(const QString &path);

// `path` made absolute against the current folder and cleaned of "." and ".." steps, its bytes kept.
QString AbsolutePath(const QString &path);

// `path` with every link on it resolved, or empty when it cannot be resolved (it does not exist);
// errno then says why.
QString RealPath(const QString &path);

// True when `folder` is the root of a mounted file system. False when it cannot be told.
bool IsMountRoot(const QString &folder);

// Makes `folder` and every missing folder above it, as a user's own folders are made (the umask
// decides). Returns 0, or the errno of the step that failed.
int MakeFolderPath(const QString &folder);

// Removes `folder` when it is empty, and then each folder above it that is left empty, up to and
// without `top`. Never removes anything that holds a file.
void RemoveEmptyFoldersUpTo(const QString &folder, const QString &top);

// Joins a folder and a name with the native separator, without doubling it after a root.
QString JoinPath(const QString &folder, const QString &name);

// Whether `path` is `folder` or lies below it; both absolute and clean.
bool LiesWithin(const QString &path, const QString &folder);

// `path`, which lies within `from`, as the same place below `to`.
QString Rebased(const QString &path, const QString &from, const QString &to);

} // namespace cdk::platform
