#include "platform/Trash.h"

#include "core/NativeName.h"
#include "platform/Directory.h"
#include "platform/FileTransfer.h"
#include "platform/HeldFile.h"
#include "platform/Process.h"
#include "platform/UniqueFd.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <dirent.h>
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

enum class Attempt { Done, Unusable, Changed, Stopped, Failed };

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

// The longest name an entry of the trash at `root` may have in files/ and info/ alike.
long EntryNameLimit(const QByteArray &root)
{
    return std::min(NameLimit(root + "/files"), NameLimit(root + "/info"));
}

// The record of the entry `entry` in the trash at `root`.
QByteArray RecordPath(const QByteArray &root, const QByteArray &entry)
{
    return root + "/info/" + entry + InfoSuffix;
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

// A copy into a trash on another file system takes as long as the file is large; a program killed
// meanwhile leaves the record that claimed the name without its file, an entry nobody can restore.
// So while it copies, this program keeps a journal beside files/ and info/: a hidden file named after
// the process that says which record it made (its name and inode). A journal whose process is gone
// tells the next trashing into that trash which record to remove, and only while that record is
// still the one it made and still has no file.
const QByteArray JournalPrefix = QByteArrayLiteral(".cdkorv-");
const QByteArray JournalSuffix = QByteArrayLiteral(".pending");

class Journal final
{
public:
    Journal(const QByteArray &root, const QByteArray &entry, const QByteArray &infoPath)
    {
        struct stat info;
        if (::lstat(infoPath.constData(), &info) != 0)
            return;
        for (int attempt = 0; attempt < RandomAttempts && m_path.isEmpty(); ++attempt) {
            const QByteArray path = root + '/' + JournalPrefix + QByteArray::number(qint64(::getpid())) + '-' +
                                    QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                                    JournalSuffix;
            UniqueFd fd(::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (fd.get() < 0)
                continue;
            const QByteArray text = QByteArray::number(qulonglong(info.st_ino)) + '\n' + entry;
            if (::write(fd.get(), text.constData(), size_t(text.size())) == text.size())
                m_path = path;
            else
                ::unlink(path.constData());
        }
    }
    ~Journal()
    {
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

private:
    QByteArray m_path;
};

// Removes the records that killed runs of this program left without their files in `root`.
void RemoveHalfEntries(const QByteArray &root)
{
    DIR *dir = ::opendir(root.constData());
    if (!dir)
        return;
    std::vector<QByteArray> journals;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(JournalPrefix) && name.endsWith(JournalSuffix))
            journals.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray &name : journals) {
        bool isNumber = false;
        const QByteArray rest = name.mid(JournalPrefix.size());
        const qint64 pid = rest.left(rest.indexOf('-')).toLongLong(&isNumber);
        if (!isNumber || pid == ::getpid() || !ProcessIsGone(pid))
            continue;
        const QByteArray path = root + '/' + name;
        QByteArray text(4096, Qt::Uninitialized);
        {
            UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            const ssize_t got = fd.get() < 0 ? -1 : ::read(fd.get(), text.data(), size_t(text.size()));
            text.truncate(std::max<ssize_t>(got, 0));
        }
        const qsizetype newline = text.indexOf('\n');
        const QByteArray entry = newline < 0 ? QByteArray() : text.mid(newline + 1);
        const qulonglong inode = text.left(std::max<qsizetype>(newline, 0)).toULongLong(&isNumber);
        if (isNumber && !entry.isEmpty() && !entry.contains('/')) {
            const QByteArray infoPath = RecordPath(root, entry);
            struct stat info, file;
            if (::lstat(infoPath.constData(), &info) == 0 && info.st_ino == inode &&
                ::lstat((root + "/files/" + entry).constData(), &file) != 0 && errno == ENOENT)
                ::unlink(infoPath.constData());
        }
        ::unlink(path.constData());
    }
}

// The outcome of putting the file under `target` in files/, as the errno of the step that failed.
struct Placed
{
    int error = 0;
    bool changed = false; // the name or the file was no longer the reached one: it stays where it is
    bool stopped = false;
};

// Copies the reached file to `target` on another file system, then removes the original: only while
// the copy is of the file that was reached, unchanged from start to end, and the name still holds it.
Placed CopyThenRemove(const HeldFile &file, const QByteArray &files, const QByteArray &target,
                      const std::function<bool(qint64)> &keepGoing, QString *error)
{
    Placed placed;
    const FileStamp &reached = file.reached();
    if (reached.isLink) {
        // A link is trashed as the link; restoring puts it back where its target makes sense.
        QByteArray linkTarget(reached.size + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(ToNativeName(file.pathThroughFolder()).constData(), linkTarget.data(),
                                          size_t(linkTarget.size()));
        if (length < 0 || length > reached.size) {
            placed.error = length < 0 ? errno : EAGAIN;
            return placed;
        }
        if (::symlink(linkTarget.left(length).constData(), target.constData()) != 0) {
            placed.error = errno;
            return placed;
        }
    } else {
        const UniqueFd source(file.openForReading());
        if (source.get() < 0) {
            placed.error = errno;
            return placed;
        }
        const std::optional<FileStamp> opened = StampOfOpen(source.get());
        if (!opened || !opened->unchangedSince(reached)) {
            placed.changed = true;
            return placed;
        }
        PendingCopy copy;
        switch (copy.write(source.get(), files, keepGoing, error)) {
        case PendingCopy::Result::Written:
            break;
        case PendingCopy::Result::Stopped:
            placed.stopped = true;
            return placed;
        case PendingCopy::Result::Failed:
            placed.error = -1; // *error says why
            return placed;
        }
        // Written to while it was read: the copy holds no one state of the file.
        const std::optional<FileStamp> copied = StampOfOpen(source.get());
        if (!copied || !copied->unchangedSince(reached)) {
            placed.changed = true;
            return placed;
        }
        if (const int published = copy.publish(target, false)) {
            placed.error = published;
            return placed;
        }
    }
    // A copy counts only once the original is gone; else the trash would hold a second one.
    if (const int removed = file.removeIfStillThere()) {
        ::unlink(target.constData());
        placed.changed = removed == ESTALE;
        placed.error = removed;
    }
    return placed;
}

// Puts the file into one trash folder. The .trashinfo is created first and exclusively: it claims
// the name, so two programs trashing at once never take the same one, and a file never lies in
// files/ without the record that says where it came from.
Attempt TrashInto(const Candidate &trash, const HeldFile &file, const QByteArray &path, const TrashSteps &steps,
                  QString *error)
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
    RemoveHalfEntries(trash.root);
    const QByteArray original =
        trash.topdir.isEmpty() ? path : path.mid(trash.topdir == "/" ? 1 : trash.topdir.size() + 1);
    const QByteArray record =
        "[Trash Info]\nPath=" + EscapedPath(original) + "\nDeletionDate=" + DeletionDate() + "\n";
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const long limit = EntryNameLimit(trash.root);

    for (int attempt = 1; attempt <= NumberedAttempts + RandomAttempts; ++attempt) {
        const QByteArray candidate = TrashName(name, attempt, limit);
        const QByteArray infoPath = RecordPath(trash.root, candidate);
        const QByteArray target = files + "/" + candidate;
        // Told before the record exists, so that no kill can leave a record nobody knows of.
        if (steps.recorded)
            steps.recorded(FromNativeName(infoPath));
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

        Placed placed;
        if (!trash.copy) {
            placed.error = file.renameTo(target, false);
            placed.changed = placed.error == ESTALE;
        } else {
            const Journal journal(trash.root, candidate, infoPath);
            placed = CopyThenRemove(file, files, target, steps.keepGoing, error);
        }
        if (placed.error == 0 && !placed.changed && !placed.stopped)
            return Attempt::Done;
        ::unlink(infoPath.constData());
        if (placed.changed) {
            *error = trash.copy ? QStringLiteral("it changed, or another file took its name, while it was copied"
                                                 " to the trash; the copy was removed")
                                : QStringLiteral("another file has taken its name");
            return Attempt::Changed;
        }
        if (placed.stopped)
            return Attempt::Stopped;
        if (placed.error == -1)
            return Attempt::Failed;
        if (placed.error == EEXIST)
            continue; // a file without its record sits under that name: take another
        *error = ErrnoText(placed.error);
        return placed.error == EXDEV ? Attempt::Unusable : Attempt::Failed;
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

// Whether TrashInto would take `trash` as it stands: each of its folders is the user's own, or is not
// there yet and can be made below the nearest folder that is.
bool LooksUsable(const Candidate &trash)
{
    for (const QByteArray &folder : {trash.root, trash.root + "/files", trash.root + "/info"}) {
        if (IsOwnFolder(folder))
            continue;
        if (LinkStatus(folder))
            return false;
        QByteArray above = Parent(folder);
        while (above != "/" && !LinkStatus(above))
            above = Parent(above);
        return ::access(above.constData(), W_OK | X_OK) == 0;
    }
    return true;
}

} // namespace

std::vector<QString> TrashService::likelyRecords(const QStringList &paths)
{
    return std::vector<QString>(std::size_t(paths.size()));
}

std::vector<QString> SystemTrash::likelyRecords(const QStringList &paths)
{
    // Each answer is reached as moveToTrash would reach it, less what only the trashing can know; the
    // folders and trashes of a list are mostly the same few, so each is looked at once.
    struct TrashState
    {
        bool usable = false;
        long limit = NAME_MAX;
    };
    const std::optional<QByteArray> home = HomeTrashRoot();
    QHash<QByteArray, QByteArray> realFolders;
    QHash<QByteArray, std::vector<Candidate>> candidates;
    QHash<QByteArray, TrashState> trashes;
    QSet<QByteArray> claimed; // records named for files before in the list
    std::vector<QString> records;
    records.reserve(std::size_t(paths.size()));
    for (const QString &path : paths) {
        records.emplace_back();
        const QByteArray native = ToNativeName(path);
        const qsizetype slash = native.lastIndexOf('/');
        const QByteArray name = native.mid(slash + 1);
        const std::optional<struct stat> status = LinkStatus(native);
        if (slash < 0 || !status || name.isEmpty() || name == "." || name == "..")
            continue;
        const QByteArray folder = slash == 0 ? QByteArrayLiteral("/") : native.left(slash);
        auto real = realFolders.find(folder);
        if (real == realFolders.end()) {
            char *resolved = ::realpath(folder.constData(), nullptr);
            real = realFolders.insert(folder, resolved ? QByteArray(resolved) : QByteArray());
            std::free(resolved);
        }
        if (real->isEmpty())
            continue;
        const QByteArray place = *real + '\0' + QByteArray::number(qulonglong(status->st_dev));
        auto found = candidates.find(place);
        if (found == candidates.end())
            found = candidates.insert(place, Candidates(*real, status->st_dev, home));
        for (const Candidate &candidate : *found) {
            auto trash = trashes.find(candidate.root);
            if (trash == trashes.end())
                trash = trashes.insert(candidate.root,
                                       TrashState{LooksUsable(candidate), EntryNameLimit(candidate.root)});
            if (!trash->usable)
                continue;
            for (int attempt = 1; attempt <= NumberedAttempts; ++attempt) {
                const QByteArray record = RecordPath(candidate.root, TrashName(name, attempt, trash->limit));
                if (claimed.contains(record) || LinkStatus(record))
                    continue;
                claimed.insert(record);
                records.back() = FromNativeName(record);
                break;
            }
            break;
        }
    }
    return records;
}

bool TrashService::moveToTrash(const QString &path, QString *error)
{
    QString reason;
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    HeldFile::Reached reached = HeldFile::reach(trimmed.contains(QLatin1Char('/')) ? trimmed : QStringLiteral("./") + trimmed);
    if (!reached.file) {
        reason = reached.failure == HeldFile::Failure::Outside ? QStringLiteral("not a file")
                                                               : ErrnoText(reached.error ? reached.error : ENOENT);
    } else if (moveToTrash(*reached.file, TrashSteps{}, &reason) == TrashOutcome::Done) {
        return true;
    }
    if (error)
        *error = reason;
    return false;
}

TrashOutcome SystemTrash::moveToTrash(const HeldFile &file, const TrashSteps &steps, QString *error)
{
    const auto fail = [&](TrashOutcome outcome, const QString &why) {
        if (error)
            *error = why;
        return outcome;
    };
    const QByteArray &name = file.name();
    if (name.isEmpty() || name == "." || name == "..")
        return fail(TrashOutcome::Failed, QStringLiteral("not a file"));
    const std::optional<FileStamp> status = file.stamp();
    if (!status)
        return fail(TrashOutcome::Failed, ErrnoText(errno));
    if (!status->sameFile(file.reached()))
        return fail(TrashOutcome::Changed, QStringLiteral("another file has taken its name"));

    // The record must say where the file really was, whatever way the caller named its folder.
    const QByteArray realFolder = file.realFolder();
    if (realFolder.isEmpty())
        return fail(TrashOutcome::Failed, QStringLiteral("its folder cannot be found"));
    const QByteArray fullPath = (realFolder == "/" ? QByteArray() : realFolder) + "/" + name;

    QString reason;
    const std::optional<QByteArray> home = HomeTrashRoot();
    for (const Candidate &candidate : Candidates(realFolder, dev_t(status->device), home)) {
        switch (TrashInto(candidate, file, fullPath, steps, &reason)) {
        case Attempt::Done:
            return TrashOutcome::Done;
        case Attempt::Changed:
            return fail(TrashOutcome::Changed, reason);
        case Attempt::Stopped:
            return fail(TrashOutcome::Stopped, QStringLiteral("stopped while it was copied to the trash"));
        case Attempt::Failed:
            return fail(TrashOutcome::Failed, reason);
        case Attempt::Unusable:
            break;
        }
    }
    if (!home)
        return fail(TrashOutcome::Failed, QStringLiteral("there is no home folder for the trash"));
    return fail(TrashOutcome::Failed, reason);
}

namespace {

bool IsTrashRecord(const QByteArray &info)
{
    return info.endsWith(InfoSuffix) && Parent(info).mid(Parent(info).lastIndexOf('/') + 1) == "info";
}

} // namespace

QString TrashedFileOfRecord(const QString &record)
{
    const QByteArray info = ToNativeName(record);
    if (!IsTrashRecord(info))
        return {};
    const QByteArray name = info.mid(info.lastIndexOf('/') + 1).chopped(InfoSuffix.size());
    return FromNativeName(Parent(Parent(info)) + "/files/" + name);
}

std::optional<TrashedFile> ReadTrashRecord(const QString &record)
{
    const QByteArray info = ToNativeName(record);
    if (!IsTrashRecord(info))
        return std::nullopt;
    QByteArray text(64 * 1024, Qt::Uninitialized);
    {
        const UniqueFd fd(::open(info.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        const ssize_t got = fd.get() < 0 ? -1 : ::read(fd.get(), text.data(), size_t(text.size()));
        if (got <= 0)
            return std::nullopt;
        text.truncate(got);
    }
    QByteArray original;
    bool inSection = false;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith('['))
            inSection = line.trimmed() == "[Trash Info]";
        else if (inSection && line.startsWith("Path="))
            original = QByteArray::fromPercentEncoding(line.mid(5));
    }
    if (original.isEmpty())
        return std::nullopt;
    const QByteArray root = Parent(Parent(info));
    const QByteArray rootName = root.mid(root.lastIndexOf('/') + 1);
    if (!original.startsWith('/')) {
        // Relative to the top of the file system whose trash it is: $topdir/.Trash-$uid or $topdir/.Trash/$uid.
        QByteArray topdir;
        if (rootName.startsWith(".Trash-"))
            topdir = Parent(root);
        else if (Parent(root).endsWith("/.Trash"))
            topdir = Parent(Parent(root));
        else
            return std::nullopt;
        original = (topdir == "/" ? QByteArray() : topdir) + '/' + original;
    }
    return TrashedFile{record, TrashedFileOfRecord(record), FromNativeName(original)};
}

RestoreOutcome RestoreFromTrash(const TrashedFile &entry, const HeldFile &file, QString *error)
{
    const QByteArray original = ToNativeName(entry.originalPath);
    if (LinkStatus(original)) {
        if (error)
            *error = QStringLiteral("another file has its name");
        return RestoreOutcome::Taken;
    }
    if (const int made = MakeFolderPath(FromNativeName(Parent(original)))) {
        if (error)
            *error = QStringLiteral("cannot make its folder again: %1").arg(ErrnoText(made));
        return RestoreOutcome::Failed;
    }
    switch (MoveNoReplace(file, original, error)) {
    case MoveOutcome::Done:
        ::unlink(ToNativeName(entry.record).constData());
        return RestoreOutcome::Restored;
    case MoveOutcome::Taken:
        return RestoreOutcome::Taken;
    case MoveOutcome::Changed:
        return RestoreOutcome::Changed;
    case MoveOutcome::Failed:
        break;
    }
    return RestoreOutcome::Failed;
}

void ForgetEmptyTrashRecord(const TrashedFile &entry)
{
    if (!LinkStatus(ToNativeName(entry.file)) && errno == ENOENT)
        ::unlink(ToNativeName(entry.record).constData());
}

} // namespace cdk::platform
