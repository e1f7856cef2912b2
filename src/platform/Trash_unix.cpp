#include "platform/Trash.h"

#include "core/NativeName.h"
#include "platform/FileTransfer.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {
namespace {

const QByteArray InfoSuffix = QByteArrayLiteral(".trashinfo");
constexpr int NumberedAttempts = 64; // "name (2)" ... then random names, so a crowded trash still ends
constexpr int RandomAttempts = 64;
constexpr qsizetype LongestKeptExtension = 16;

// One trash folder that may take the file, and how.
struct Candidate
{
    QByteArray root;   // holds files/ and info/
    QByteArray topdir; // Path= is relative to it; empty for the home trash, whose Path= is absolute
    bool copy = false; // the file is on another file system: copied, checked, then removed
};

enum class Attempt { Done, Unusable, Failed };

std::optional<struct stat> LinkStatus(const QByteArray &path)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return std::nullopt;
    return status;
}

QByteArray Parent(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The trash must never be written relative to the current folder: a relative or empty variable
// counts as unset, as the base-directory rules say.
std::optional<QByteArray> AbsoluteVariable(const char *name)
{
    const QByteArray value = qgetenv(name);
    if (value.startsWith('/'))
        return value;
    return std::nullopt;
}

std::optional<QByteArray> HomeTrashRoot()
{
    if (const auto data = AbsoluteVariable("XDG_DATA_HOME"))
        return *data + "/Trash";
    std::optional<QByteArray> home = AbsoluteVariable("HOME");
    if (!home) {
        if (const struct passwd *user = ::getpwuid(::getuid());
            user && user->pw_dir && user->pw_dir[0] == '/')
            home = QByteArray(user->pw_dir);
    }
    if (!home)
        return std::nullopt;
    return *home + "/.local/share/Trash";
}

// Creates `path` and any missing folders above it, private to the user as the trash rules ask.
int MakeFolders(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT || path == "/")
        return errno;
    if (const int error = MakeFolders(Parent(path)))
        return error;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// A folder of the user's own, not a link that someone else could point elsewhere.
bool IsOwnFolder(const QByteArray &path)
{
    const auto status = LinkStatus(path);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::getuid();
}

// The device of `path`, or of the nearest folder above it that exists.
dev_t DeviceOf(QByteArray path)
{
    for (;;) {
        struct stat status;
        if (::stat(path.constData(), &status) == 0)
            return status.st_dev;
        if (path == "/")
            return 0;
        path = Parent(path);
    }
}

// The top of the file system that holds `folder`: the highest folder above it on the same device.
QByteArray TopDir(QByteArray folder, dev_t device)
{
    while (folder != "/") {
        const QByteArray up = Parent(folder);
        struct stat status;
        if (::stat(up.constData(), &status) != 0 || status.st_dev != device)
            break;
        folder = up;
    }
    return folder;
}

// Percent-encodes every byte but the unreserved ones and '/', so a name that is not UTF-8 keeps its
// exact bytes in the record.
QByteArray EscapedPath(const QByteArray &path)
{
    return path.toPercentEncoding("/");
}

QByteArray DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    struct tm local;
    char text[32];
    ::localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// `text` cut to at most `size` bytes, not inside a UTF-8 sequence.
QByteArray CutBytes(const QByteArray &text, qsizetype size)
{
    if (text.size() <= size)
        return text;
    qsizetype cut = std::max<qsizetype>(size, 0);
    while (cut > 0 && (uchar(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.left(cut);
}

// The name of the `attempt`th try in files/: the file's own name, numbered, then random, each cut so
// that it and its ".trashinfo" fit in `limit` bytes. Path= keeps the whole original name.
QByteArray TrashName(const QByteArray &name, int attempt, long limit)
{
    const qsizetype dot = name.lastIndexOf('.');
    const bool extension = dot > 0 && name.size() - dot <= LongestKeptExtension;
    const QByteArray stem = extension ? name.left(dot) : name;
    const QByteArray tail = extension ? name.mid(dot) : QByteArray();
    QByteArray mark;
    if (attempt > NumberedAttempts)
        mark = " (" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ")";
    else if (attempt > 1)
        mark = " (" + QByteArray::number(attempt) + ")";
    const qsizetype room = limit - InfoSuffix.size() - tail.size() - mark.size();
    QByteArray shortened = CutBytes(stem, room);
    if (shortened.isEmpty())
        shortened = "file";
    return shortened + mark + tail;
}

long NameLimit(const QByteArray &folder)
{
    const long limit = ::pathconf(folder.constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Puts the file into one trash folder. The .trashinfo is created first and exclusively: it claims
// the name, so two programs trashing at once never take the same one, and a file never lies in
// files/ without the record that says where it came from.
Attempt TrashInto(const Candidate &trash, const QByteArray &path, const struct stat &status, QString *error)
{
    const QByteArray files = trash.root + "/files";
    const QByteArray info = trash.root + "/info";
    for (const QByteArray &folder : {trash.root, files, info}) {
        if (const int code = MakeFolders(folder)) {
            *error = QStringLiteral("cannot create the trash folder: %1").arg(ErrnoText(code));
            return Attempt::Unusable;
        }
        if (!IsOwnFolder(folder)) {
            *error = QStringLiteral("the trash folder is not the user's own folder");
            return Attempt::Unusable;
        }
    }
    const QByteArray original =
        trash.topdir.isEmpty() ? path : path.mid(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    const QByteArray record =
        "[Trash Info]\nPath=" + EscapedPath(original) + "\nDeletionDate=" + DeletionDate() + "\n";
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const long limit = std::min(NameLimit(files), NameLimit(info));

    for (int attempt = 1; attempt <= NumberedAttempts + RandomAttempts; ++attempt) {
        const QByteArray candidate = TrashName(name, attempt, limit);
        const QByteArray infoPath = info + "/" + candidate + InfoSuffix;
        const QByteArray target = files + "/" + candidate;
        const int fd =
            ::open(infoPath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *error = ErrnoText(errno);
            return Attempt::Unusable;
        }
        const bool written = WriteAll(fd, record);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.constData());
            *error = QStringLiteral("cannot write the trash record: %1").arg(ErrnoText(writeError));
            return Attempt::Unusable;
        }

        int moved;
        if (!trash.copy) {
            moved = RenameNoReplace(path, target);
        } else if (S_ISLNK(status.st_mode)) {
            // A link is trashed as the link; restoring puts it back where its target makes sense.
            QByteArray linkTarget(status.st_size + 1, Qt::Uninitialized);
            const ssize_t length = ::readlink(path.constData(), linkTarget.data(), size_t(linkTarget.size()));
            if (length < 0)
                moved = errno;
            else
                moved = ::symlink(linkTarget.left(length).constData(), target.constData()) == 0 ? 0 : errno;
        } else {
            PendingCopy copy;
            QString reason;
            if (copy.write(path, files, {}, &reason) != PendingCopy::Result::Written) {
                ::unlink(infoPath.constData());
                *error = reason;
                return Attempt::Failed;
            }
            moved = copy.publish(target, false);
        }
        // A copy counts only once the original is gone; else the trash would hold a second one.
        if (trash.copy && moved == 0 && ::unlink(path.constData()) != 0) {
            moved = errno;
            ::unlink(target.constData());
        }
        if (moved == 0)
            return Attempt::Done;
        ::unlink(infoPath.constData());
        if (moved == EEXIST)
            continue; // a file without its record sits under that name: take another
        *error = ErrnoText(moved);
        return moved == EXDEV ? Attempt::Unusable : Attempt::Failed;
    }
    *error = QStringLiteral("no free name in the trash");
    return Attempt::Failed;
}

// The trash folders to try for a file on `device` below `folder`, best first.
std::vector<Candidate> Candidates(const QByteArray &folder, dev_t device,
                                  const std::optional<QByteArray> &home)
{
    std::vector<Candidate> candidates;
    if (home && DeviceOf(*home) == device)
        return {Candidate{*home, {}, false}, Candidate{*home, {}, true}};
    const QByteArray topdir = TopDir(folder, device);
    const QByteArray uid = QByteArray::number(qulonglong(::getuid()));
    const QByteArray base = topdir == "/" ? QByteArray() : topdir;
    // An administrator's shared trash counts only as a real sticky folder: through a link or
    // without the sticky bit, other users could take or swap what is put there.
    const QByteArray shared = base + "/.Trash";
    if (const auto status = LinkStatus(shared);
        status && S_ISDIR(status->st_mode) && (status->st_mode & S_ISVTX))
        candidates.push_back(Candidate{shared + "/" + uid, topdir, false});
    candidates.push_back(Candidate{base + "/.Trash-" + uid, topdir, false});
    if (home)
        candidates.push_back(Candidate{*home, {}, true});
    return candidates;
}

} // namespace

bool SystemTrash::moveToTrash(const QString &path, QString *error)
{
    QString reason;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    QByteArray native = ToNativeName(path);
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    const QByteArray name = native.mid(native.lastIndexOf('/') + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return fail(QStringLiteral("not a file"));
    const auto status = LinkStatus(native);
    if (!status)
        return fail(ErrnoText(errno));

    // The record must say where the file really was, whatever way the caller named its folder.
    const QByteArray folder = native.contains('/') ? Parent(native) : QByteArrayLiteral(".");
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return fail(ErrnoText(errno));
    const QByteArray realFolder(real);
    std::free(real);
    const QByteArray fullPath = (realFolder == "/" ? QByteArray() : realFolder) + "/" + name;

    const std::optional<QByteArray> home = HomeTrashRoot();
    for (const Candidate &candidate : Candidates(realFolder, status->st_dev, home)) {
        switch (TrashInto(candidate, fullPath, *status, &reason)) {
        case Attempt::Done:
            return true;
        case Attempt::Failed:
            return fail(reason);
        case Attempt::Unusable:
            break;
        }
    }
    if (!home)
        return fail(QStringLiteral("there is no home folder for the trash"));
    return fail(reason);
}

} // namespace cdk::platform
