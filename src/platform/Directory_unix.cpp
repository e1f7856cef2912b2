#include "platform/Directory.h"

#include "core/Error.h"
#include "core/NativeName.h"

#include <QDir>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {

namespace {

[[noreturn]] void failOn(const QString &folder, int error)
{
    throw IoError(QStringLiteral("Cannot read the folder %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

// Who may open a file without its access time being written: its owner, and root. Asked once.
bool mayKeepAccessTime(uid_t owner)
{
    static const uid_t kUser = geteuid();
    return kUser == 0 || owner == kUser;
}

void describeFile(DirEntry &entry, const struct stat &st)
{
    entry.kind = EntryKind::File;
    entry.listed.owned = mayKeepAccessTime(st.st_uid);
    entry.size = st.st_size;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    entry.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// Whether the folder `name` in `dirFd` (whose own device is `parentDevice`) has another file
// system mounted on it. The kernel says so directly where it can; a device number of its own
// is no proof, since a btrfs subvolume has one without being mounted.
bool isMountPoint(int dirFd, const char *name, dev_t parentDevice, dev_t device)
{
    struct statx stx;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0 &&
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return device != parentDevice;
}

} // namespace

bool IsMountRoot(const QString &folder)
{
    const QByteArray native = ToNativeName(folder);
    struct statx stx;
    if (statx(AT_FDCWD, native.constData(), AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &stx) == 0 &&
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat own, parent;
    if (stat(native.constData(), &own) != 0 || stat((native + "/..").constData(), &parent) != 0)
        return false;
    return own.st_dev != parent.st_dev || own.st_ino == parent.st_ino;
}

namespace {

std::atomic<int> g_foldersOpen{0};

// Whether a folder just listed may stay open for its files. A walk holds the folders whose files wait
// to be read, and the folders above it whose files come after the subfolder it is in: on a tree deep
// enough, or with many walks at once, that would run the process out of descriptors. Past a share of
// what the process may open, files are opened by their paths instead.
bool mayHoldAnotherFolder()
{
    struct rlimit limit;
    const rlim_t most = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
    return rlim_t(g_foldersOpen.load(std::memory_order_relaxed)) < std::min<rlim_t>(256, most / 4);
}

} // namespace

OpenFolder::OpenFolder(int fd) : m_fd(fd)
{
    g_foldersOpen.fetch_add(1, std::memory_order_relaxed);
}

OpenFolder::~OpenFolder()
{
    g_foldersOpen.fetch_sub(1, std::memory_order_relaxed);
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<DirEntry> ListDirectory(const QString &folder)
{
    const auto open = std::make_shared<const OpenFolder>(
        ::open(ToNativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int fd = open->fd();
    if (fd < 0)
        failOn(folder, errno);
    struct stat own;
    if (fstat(fd, &own) != 0)
        failOn(folder, errno);

    // The entries come straight from the system in large slices: a folder of tens of thousands of
    // files is listed in a few calls, and no stream of its own is kept for every folder held open.
    constexpr std::size_t kSlice = 128 * 1024;
    thread_local const std::unique_ptr<char[]> slice(new char[kSlice]);
    const bool hold = mayHoldAnotherFolder();
    std::vector<DirEntry> entries;
    for (;;) {
        const ssize_t got = getdents64(fd, slice.get(), kSlice);
        if (got < 0)
            failOn(folder, errno);
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto *raw = reinterpret_cast<const dirent64 *>(slice.get() + at);
            at += raw->d_reclen;
            const char *name = raw->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;

            DirEntry entry;
            entry.name = FromNativeName(name);
            struct stat st;
            // Look at the entry itself first: a link must not turn into the folder it points to.
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                entries.push_back(std::move(entry)); // vanished meanwhile: Other, never opened
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                struct stat target;
                if (fstatat(fd, name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
                    describeFile(entry, target);
                    entry.listed.viaLink = true;
                }
            } else if (S_ISDIR(st.st_mode)) {
                entry.kind = EntryKind::Folder;
                entry.mountPoint = isMountPoint(fd, name, own.st_dev, st.st_dev);
            } else if (S_ISREG(st.st_mode)) {
                describeFile(entry, st);
            }
            if (entry.kind == EntryKind::File && hold) {
                entry.listed.folder = open;
                entry.listed.name = QByteArray(name);
            }
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

PathKind KindOfPath(const QString &path)
{
    struct stat st;
    if (stat(ToNativeName(path).constData(), &st) != 0)
        return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

QString AbsolutePath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    char *current = getcwd(nullptr, 0);
    const QString base = current ? FromNativeName(current) : QDir::currentPath();
    std::free(current);
    return QDir::cleanPath(JoinPath(base, path));
}

int MakeFolderPath(const QString &folder)
{
    const QByteArray path = ToNativeName(folder);
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash <= 0)
        return ENOENT;
    if (const int error = MakeFolderPath(FromNativeName(path.left(slash))))
        return error;
    return ::mkdir(path.constData(), 0777) == 0 || errno == EEXIST ? 0 : errno;
}

void RemoveEmptyFoldersUpTo(const QString &folder, const QString &top)
{
    QByteArray path = ToNativeName(folder);
    const QByteArray stop = ToNativeName(top);
    // rmdir refuses a folder that holds anything, so nothing but empty folders can go.
    while (path.startsWith(stop + '/') && ::rmdir(path.constData()) == 0)
        path.truncate(path.lastIndexOf('/'));
}

QString RealPath(const QString &path)
{
    char *resolved = ::realpath(ToNativeName(path).constData(), nullptr);
    if (!resolved)
        return {};
    const QString real = FromNativeName(resolved);
    std::free(resolved);
    return real;
}

QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

bool LiesWithin(const QString &path, const QString &folder)
{
    if (!path.startsWith(folder))
        return false;
    return path.size() == folder.size() || folder.endsWith(QLatin1Char('/')) ||
           path[folder.size()] == QLatin1Char('/');
}

QString Rebased(const QString &path, const QString &from, const QString &to)
{
    if (path.size() == from.size())
        return to;
    return JoinPath(to, path.mid(from.endsWith(QLatin1Char('/')) ? from.size() : from.size() + 1));
}

} // namespace cdk::platform
