/*
 * Carries out on Linux the file steps declared beside it: renames that never replace a name,
 * links, numbered names, and a move and a copy that become visible only once checked.
 * MoveNoReplace first has the HeldFile rename itself. Across file systems it instead checks the
 * open file's stamp, has a PendingCopy write it into the target's folder, checks the stamp again,
 * publishes the copy without replacing, and only then removes the original. A PendingCopy holds
 * one descriptor and at most one hidden name between write() and publish(). Each write() starts
 * with discard(), and the destructor removes whatever was never published.
 */
#include "platform/FileTransfer.h"

#include "platform/HeldFile.h"
#include "platform/UniqueFd.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {
namespace {

// The size of each pread in both the copy and its read-back; one buffer serves both loops.
constexpr qsizetype BlockSize = 256 * 1024;
// Bounds the random hidden names tried, both for a new temporary file and for publish()'s hidden
// name, before giving up.
constexpr int NameAttempts = 64;

// linkat with AT_SYMLINK_FOLLOW on this path gives an unnamed O_TMPFILE file its first name;
// descriptor 7 gives "/proc/self/fd/7".
QByteArray ProcFdPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

// The leading dot keeps it out of ordinary listings. A clash with an existing name is still caught
// by O_EXCL or linkat's EEXIST, and another name is tried.
QByteArray RandomHiddenName(const QByteArray &folder)
{
    return folder + "/.cdkorv-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".part";
}

// Reads by offset, not from the descriptor's position, so a source the caller has moved is still
// read from its start and the copy can be reread from 0. Retries on EINTR; -1 with errno, 0 at the
// end.
ssize_t ReadBlock(int fd, QByteArray &buffer, qint64 offset)
{
    ssize_t got;
    do
        got = ::pread(fd, buffer.data(), size_t(buffer.size()), offset);
    while (got < 0 && errno == EINTR);
    return got;
}

// A short write is followed by another for the rest. A write of 0 bytes counts as failure, and the
// caller then falls back to EIO when errno is 0.
bool WriteAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

int RenameNoReplace(const QByteArray &from, const QByteArray &to)
{
    // RENAME_NOREPLACE has the kernel refuse a taken name in one step. EINVAL or ENOSYS mean it is
    // not supported here, so the fallbacks below are tried.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot refuse to replace in a rename: a hard link fails on a taken name.
    if (::link(from.constData(), to.constData()) == 0)
        return ::unlink(from.constData()) == 0 ? 0 : errno;
    // These errors speak of the names themselves, not of missing hard-link support, so no further
    // fallback is tried.
    if (errno == EEXIST || errno == EXDEV || errno == ENOENT)
        return errno;
    // No hard links either (FAT): look, then rename; only another program racing us can slip in.
    struct stat taken;
    // lstat, so that even a dangling link at `to` counts as taken.
    if (::lstat(to.constData(), &taken) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int RenameReplacing(const QByteArray &from, const QByteArray &to)
{
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int RemoveName(const QByteArray &path)
{
    return ::unlink(path.constData()) == 0 ? 0 : errno;
}

int ReadLink(const QByteArray &path, QByteArray *text)
{
    // readlink writes no terminating zero, so the buffer is cut to the length it returned.
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(path.constData(), buffer.data(), std::size_t(buffer.size()));
    if (length < 0)
        return errno;
    buffer.truncate(length);
    *text = buffer;
    return 0;
}

int MakeLink(const QByteArray &text, const QByteArray &at)
{
    return ::symlink(text.constData(), at.constData()) == 0 ? 0 : errno;
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray NumberedName(const QByteArray &name, int number)
{
    if (number <= 1)
        return name;
    // lastIndexOf takes the final extension: "archive.tar.gz" with 2 gives "archive.tar (2).gz".
    // For ".bashrc" the dot is at 0, so the number goes at the end: ".bashrc (2)".
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype cut = dot > 0 ? dot : name.size();
    return name.left(cut) + " (" + QByteArray::number(number) + ")" + name.mid(cut);
}

MoveOutcome MoveNoReplace(const HeldFile &file, const QByteArray &target, QString *error)
{
    const auto fail = [&](MoveOutcome outcome, const QString &why) {
        if (error)
            *error = why;
        return outcome;
    };
    // Only EXDEV on a regular file leads to the copy; EXDEV on anything else ends as Failed below.
    int moved = file.renameTo(target, false);
    if (moved == EXDEV && file.reached().isRegular) {
        // "/data/x" has its slash at 0, so its folder is "/"; "/a/b/x" gives "/a/b".
        const qsizetype slash = target.lastIndexOf('/');
        const UniqueFd source(file.openForReading());
        // The opened file must still be the reached one, unchanged, so the copy starts from the
        // very bytes that were reached.
        const std::optional<FileStamp> opened = source.get() < 0 ? std::nullopt : StampOfOpen(source.get());
        if (!opened || !opened->unchangedSince(file.reached()))
            return fail(MoveOutcome::Changed, QStringLiteral("it changed"));
        PendingCopy copy;
        QString reason;
        if (copy.write(source.get(), slash > 0 ? target.left(slash) : QByteArrayLiteral("/"), {}, &reason) !=
            PendingCopy::Result::Written)
            return fail(MoveOutcome::Failed, reason);
        // A write to the original during the copy changes its size, modification or change time.
        // The copy is then dropped by the PendingCopy's destructor.
        const std::optional<FileStamp> copied = StampOfOpen(source.get());
        if (!copied || !copied->unchangedSince(file.reached()))
            return fail(MoveOutcome::Changed, QStringLiteral("it changed while it was copied"));
        // Without replacing: EEXIST falls through to Taken below, and the original stays.
        moved = copy.publish(target, false);
        if (moved == 0) {
            // The original goes only once the copy has its name, so a failure up to here leaves
            // the original in place.
            const int removed = file.removeIfStillThere();
            if (removed != 0) {
                // Another file took the old name meanwhile: the copy goes, nothing else changes.
                ::unlink(target.constData());
                return fail(removed == ESTALE ? MoveOutcome::Changed : MoveOutcome::Failed,
                            removed == ESTALE ? QStringLiteral("another file took its name while it was copied")
                                              : ErrnoText(removed));
            }
        }
    }
    if (moved == EEXIST)
        return fail(MoveOutcome::Taken, QStringLiteral("another file has that name"));
    if (moved == ESTALE)
        return fail(MoveOutcome::Changed, QStringLiteral("another file has taken its name"));
    if (moved != 0)
        return fail(MoveOutcome::Failed, ErrnoText(moved));
    return MoveOutcome::Done;
}

PendingCopy::~PendingCopy()
{
    discard();
}

void PendingCopy::release()
{
    // Cleared first so that discard() closes the descriptor without removing the name just
    // published.
    m_temporary.clear();
    discard();
}

void PendingCopy::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_fd = -1;
    m_temporary.clear();
}

PendingCopy::Result PendingCopy::write(const QByteArray &source, const QByteArray &folder,
                                       const std::function<bool(qint64)> &keepGoing, QString *error)
{
    // O_NONBLOCK keeps a FIFO in the file's place from blocking the open, and the fstat check
    // turns it away. O_NOFOLLOW refuses a link.
    const UniqueFd input(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (input.get() < 0) {
        discard();
        *error = ErrnoText(errno);
        return Result::Failed;
    }
    return write(input.get(), folder, keepGoing, error);
}

PendingCopy::Result PendingCopy::write(int in, const QByteArray &folder, const std::function<bool(qint64)> &keepGoing,
                                       QString *error)
{
    // A second write() drops any earlier unpublished copy.
    discard();
    m_md5.clear();
    m_folder = folder;
    const auto fail = [&](int code) {
        *error = ErrnoText(code);
        discard();
        return Result::Failed;
    };
    struct stat from;
    if (::fstat(in, &from) != 0)
        return fail(errno);
    if (!S_ISREG(from.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return Result::Failed;
    }

    // An unnamed file vanishes with the process, even one that is killed half-way. Where the file
    // system or a missing /proc cannot give it a name later, a hidden temporary name stands in.
    if (::access("/proc/self/fd", X_OK) == 0)
        m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Runs only when O_TMPFILE was not tried or failed. A name that exists is retried; any other
    // error ends the copy.
    for (int attempt = 0; m_fd < 0 && attempt < NameAttempts; ++attempt) {
        const QByteArray name = RandomHiddenName(folder);
        m_fd = ::open(name.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);

    QCryptographicHash written(QCryptographicHash::Md5);
    QByteArray buffer(BlockSize, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        // Asked before every block, the first included (with 0), so a stop leaves no partial copy.
        if (keepGoing && !keepGoing(copied)) {
            discard();
            return Result::Stopped;
        }
        const ssize_t got = ReadBlock(in, buffer, copied);
        if (got < 0)
            return fail(errno);
        if (got == 0)
            break;
        written.addData(QByteArrayView(buffer.constData(), got));
        if (!WriteAll(m_fd, buffer.constData(), got))
            return fail(errno ? errno : EIO);
        copied += got;
    }
    // Permissions and date may be refused (a FAT disk keeps no permissions); the copy is good all the
    // same. The date goes on after the last write, which would change it again.
    (void)::fchmod(m_fd, from.st_mode & 07777);
    // The access and modification times of the source, set after the last write.
    const struct timespec times[2] = {from.st_atim, from.st_mtim};
    (void)::futimens(m_fd, times);
    if (::fsync(m_fd) != 0)
        return fail(errno);

    // What comes back from the disk must be what was written.
    QCryptographicHash reread(QCryptographicHash::Md5);
    qint64 offset = 0;
    for (;;) {
        const ssize_t got = ReadBlock(m_fd, buffer, offset);
        if (got < 0)
            return fail(errno);
        if (got == 0)
            break;
        reread.addData(QByteArrayView(buffer.constData(), got));
        offset += got;
    }
    // Both the length and the MD5 must match, so a copy cut short is caught even if its hash did
    // not differ.
    if (offset != copied || reread.result() != written.result()) {
        *error = QStringLiteral("the copy does not read back as written");
        discard();
        return Result::Failed;
    }
    m_md5 = reread.result();
    return Result::Written;
}

int PendingCopy::publish(const QByteArray &target, bool replace)
{
    // Nothing written, or already published or discarded.
    if (m_fd < 0)
        return EBADF;
    // An unnamed file gets its first name by a link, which never replaces anything; to replace, it
    // takes a hidden name first and is then renamed over the target in one step.
    for (int attempt = 0; m_temporary.isEmpty(); ++attempt) {
        // Without `replace`, the link goes straight to the target and fails with EEXIST on a taken
        // name. With it, a random hidden name is used, retried on EEXIST.
        const QByteArray name = replace ? RandomHiddenName(m_folder) : target;
        if (::linkat(AT_FDCWD, ProcFdPath(m_fd).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            if (!replace) {
                release();
                return 0;
            }
            m_temporary = name;
        } else if (errno != EEXIST || !replace || attempt == NameAttempts) {
            return errno;
        }
    }
    // A copy that already has a hidden name, from write() or the loop above, is renamed from it:
    // over the target when replacing, else through RenameNoReplace.
    const int result = replace ? (::rename(m_temporary.constData(), target.constData()) == 0 ? 0 : errno)
                               : RenameNoReplace(m_temporary, target);
    if (result == 0)
        release();
    return result;
}

} // namespace cdk::platform
