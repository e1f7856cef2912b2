/*
 * Reaches a file through a chain of opened folders and keeps the last folder's descriptor, the
 * file's name in it and the stamp it had when reached. Below the trusted folder no symbolic link
 * is followed on the way. Later calls look the name up again in that held folder, so renaming or
 * swapping a folder above it does not redirect them. Removing and renaming first compare a fresh
 * stamp with the reached one and return ESTALE when the name now holds another file. Paths for
 * calls that take only a path are built through /proc/self/fd.
 */
#include "platform/HeldFile.h"

#include "core/NativeName.h"

#include <QStringList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {
namespace {

FileStamp StampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // Nanoseconds as one number: 3 s and 500 ns give 3'000'000'500.
    stamp.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    // Only a stamp taken without following links (lstat, fstatat with AT_SYMLINK_NOFOLLOW) can
    // report a link; stat follows it, so StampOfTarget never does.
    stamp.isLink = S_ISLNK(st.st_mode);
    stamp.isRegular = S_ISREG(st.st_mode);
    return stamp;
}

QByteArray ProcFdPath(int fd)
{
    // Names whatever the descriptor has open: descriptor 7 gives "/proc/self/fd/7".
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

} // namespace

std::optional<FileStamp> StampOfName(const QString &path)
{
    struct stat st;
    if (::lstat(ToNativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return StampOf(st);
}

std::optional<FileStamp> StampOfTarget(const QString &path)
{
    struct stat st;
    if (::stat(ToNativeName(path).constData(), &st) != 0)
        return std::nullopt;
    return StampOf(st);
}

std::optional<FileStamp> StampOfOpen(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    return StampOf(st);
}

HeldFile::Reached HeldFile::reach(const QString &trustedFolder, const QString &path)
{
    Reached reached;
    // The added slash keeps "/home/user2/x" from counting as below "/home/u".
    const QString below =
        trustedFolder.endsWith(QLatin1Char('/')) ? trustedFolder : trustedFolder + QLatin1Char('/');
    // "/home/u/a//b/c" below "/home/u/" gives a, b, c; a path not under the folder, or the folder
    // itself, gives no parts and so Outside.
    const QStringList parts = path.startsWith(below)
                                  ? path.mid(below.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)
                                  : QStringList();
    if (parts.isEmpty()) {
        reached.failure = Failure::Outside;
        return reached;
    }
    // The trusted folder is taken as it is named; every folder below it must be a real one.
    UniqueFd folder(::open(ToNativeName(trustedFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        reached.failure = Failure::Unreachable;
        reached.error = errno;
        return reached;
    }
    // Each part but the last is opened relative to the one before with O_NOFOLLOW, so a link or
    // non-folder on the way fails with ELOOP or ENOTDIR instead of being followed.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        UniqueFd next(::openat(folder.get(), ToNativeName(parts[i]).constData(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            reached.error = errno;
            if (reached.error == ELOOP || reached.error == ENOTDIR) {
                reached.failure = Failure::NotRealFolder;
                // Relative to the trusted folder: with parts a, b, c, a failure at b gives "a/b".
                reached.failedAt = parts.mid(0, i + 1).join(QLatin1Char('/'));
            } else {
                reached.failure = reached.error == ENOENT ? Failure::Missing : Failure::Unreachable;
            }
            return reached;
        }
        folder = std::move(next);
    }
    const QByteArray name = ToNativeName(parts.last());
    struct stat st;
    // The last name is not followed, so a link is reached as the link itself; any failure here
    // counts as Missing, whatever errno says.
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        reached.error = errno;
        reached.failure = Failure::Missing;
        return reached;
    }
    reached.file.emplace(HeldFile(path, std::move(folder), name, StampOf(st)));
    return reached;
}

HeldFile::Reached HeldFile::reach(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "./x" gives trusted folder "." and part x; a bare "x" (no slash) gets "/" and, not starting
    // with it, is Outside.
    return reach(slash <= 0 ? QStringLiteral("/") : path.left(slash), path);
}

std::optional<FileStamp> HeldFile::stamp() const
{
    struct stat st;
    // A fresh lookup of the name, which may now hold another file than the reached one.
    if (::fstatat(m_folder.get(), m_name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return StampOf(st);
}

std::optional<FileStamp> HeldFile::folderStamp() const
{
    // Stamps the held folder itself, which stays the same folder even after it is renamed.
    return StampOfOpen(m_folder.get());
}

QString HeldFile::pathThroughFolder() const
{
    // Only the folder is pinned: "/proc/self/fd/7/name" still looks the name up anew.
    return FromNativeName(ProcFdPath(m_folder.get()) + '/' + m_name);
}

QByteArray HeldFile::realFolder() const
{
    // readlink adds no terminator; a result filling the whole buffer may be cut, and one not
    // starting with '/' is no folder path, so both give empty.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(ProcFdPath(m_folder.get()).constData(), buffer.data(), size_t(buffer.size()));
    if (length <= 0 || length >= buffer.size() || buffer[0] != '/')
        return {};
    buffer.truncate(length);
    // A folder removed while held is named "... (deleted)": it is nowhere a path could lead.
    if (buffer.endsWith(" (deleted)"))
        return {};
    return buffer;
}

int HeldFile::openForReading() const
{
    // O_NOFOLLOW fails on a link now under the name; O_NONBLOCK keeps a FIFO from blocking the
    // open. Returns -1 with errno on failure.
    return ::openat(m_folder.get(), m_name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

int HeldFile::removeIfStillThere() const
{
    // Another program may still swap the name between this look and the removal; the window is
    // that of two system calls, not that of a whole copy.
    const std::optional<FileStamp> now = stamp();
    // errno still holds fstatat's failure.
    if (!now)
        return errno;
    if (!now->sameFile(m_reached))
        return ESTALE;
    return ::unlinkat(m_folder.get(), m_name.constData(), 0) == 0 ? 0 : errno;
}

int HeldFile::renameTo(const QByteArray &target, bool replace) const
{
    const std::optional<FileStamp> before = stamp();
    if (!before)
        return errno;
    if (!before->sameFile(m_reached))
        return ESTALE;
    // A relative target is taken from the current folder (AT_FDCWD); RENAME_NOREPLACE makes an
    // existing target fail with EEXIST.
    if (::renameat2(m_folder.get(), m_name.constData(), AT_FDCWD, target.constData(),
                    replace ? 0 : RENAME_NOREPLACE) != 0) {
        // Only a refused flag, when not replacing, falls back; every other failure is returned as
        // it is.
        if (replace || (errno != EINVAL && errno != ENOSYS))
            return errno;
        // A file system that cannot refuse to replace in a rename: look, then rename.
        struct stat taken;
        if (::lstat(target.constData(), &taken) == 0)
            return EEXIST;
        if (::renameat(m_folder.get(), m_name.constData(), AT_FDCWD, target.constData()) != 0)
            return errno;
    }
    // The name may have been taken by another file between the look and the rename: that file goes
    // back where it was, and the reached one is left alone.
    const std::optional<FileStamp> moved = StampOfName(FromNativeName(target));
    // When the target cannot be stamped, moved is empty and the move back is still tried; ESTALE
    // is returned whether or not that move succeeds.
    if (moved && moved->sameFile(m_reached))
        return 0;
    ::renameat2(AT_FDCWD, target.constData(), m_folder.get(), m_name.constData(), RENAME_NOREPLACE);
    return ESTALE;
}

} // namespace cdk::platform
