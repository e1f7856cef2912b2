#include "duplicates/FileActions.h"

#include "platform/Trash.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cdk {
namespace {

namespace fs = std::filesystem;

constexpr qsizetype BlockSize = 256 * 1024;

fs::path FsPath(const QString &path)
{
    return QFile(path).filesystemFileName();
}

// True for anything under that name, a dangling symbolic link included: a name that is taken.
bool Exists(const QString &path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(FsPath(path), error));
}

QString Quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// "photo.jpg" becomes "photo (2).jpg"; the leading dot of a hidden file's name is not an extension's.
QString NumberedName(const QString &name, int number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype cut = dot > 0 ? dot : name.size();
    return name.left(cut) + QStringLiteral(" (%1)").arg(number) + name.mid(cut);
}

enum class Reservation { Reserved, Taken, Failed };

// Creates `path` as an empty file, but only when nothing has that name yet. The name is then ours:
// no other program can slip a file in under it that the finished copy would replace.
Reservation Reserve(const QString &path, QString *error)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Reservation::Reserved;
    if (Exists(path))
        return Reservation::Taken;
    *error = file.errorString();
    return Reservation::Failed;
}

// Reads the finished copy again; what was written must be what comes back.
bool ReadsBack(const QString &path, qint64 size, const QByteArray &digest)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && file.size() == size && hash.addData(&file) &&
           hash.result() == digest;
}

void Fail(FileResult &result, const QString &error)
{
    result.outcome = FileOutcome::Failed;
    result.error = error;
}

} // namespace

bool FileActionReport::success() const
{
    return count(FileOutcome::Done) == int(files.size());
}

int FileActionReport::count(FileOutcome outcome) const
{
    return int(std::count_if(files.begin(), files.end(),
                             [outcome](const FileResult &file) { return file.outcome == outcome; }));
}

FileActionJob::FileActionJob(FileAction action, QStringList files, QString targetFolder,
                             platform::TrashService &trash)
    : m_action(action), m_files(std::move(files)), m_targetFolder(std::move(targetFolder)), m_trash(trash)
{
}

FileActionSummary FileActionJob::summary() const
{
    FileActionSummary summary;
    QSet<QString> names;
    for (const QString &path : m_files) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            ++summary.unavailable;
            continue;
        }
        ++summary.files;
        summary.bytes += info.size();
        if (m_action == FileAction::Trash)
            continue;
        const QString name = info.fileName();
        if (names.contains(name) || Exists(QDir(m_targetFolder).filePath(name)))
            ++summary.clashes;
        names.insert(name);
    }
    return summary;
}

FileActionReport FileActionJob::run()
{
    FileActionReport report;
    std::vector<qint64> sizes;
    m_progress = {};
    for (const QString &path : m_files) {
        const QFileInfo info(path);
        sizes.push_back(info.isFile() ? info.size() : 0);
        m_progress.bytesTotal += sizes.back();
        report.files.push_back(FileResult{path, FileOutcome::NotHandled, {}, {}});
    }
    m_progress.filesTotal = int(m_files.size());

    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileResult &result = report.files[i];
        if (m_stop) {
            report.stopped = true;
            break;
        }
        m_progress.currentFile = result.source;
        m_fileStart = m_progress.bytesDone;
        publish();
        if (const std::optional<QString> change = m_guard ? m_guard->changed(i, result.source) : std::nullopt) {
            result.outcome = FileOutcome::Changed;
            result.error = *change;
        } else {
            handle(result);
        }
        if (result.outcome == FileOutcome::NotHandled) {
            report.stopped = true;
            break;
        }
        ++m_progress.filesDone;
        m_progress.bytesDone = m_fileStart + sizes[i];
        publish();
    }
    return report;
}

void FileActionJob::handle(FileResult &result)
{
    const QString &source = result.source;
    // Anything but a regular file is refused before it is opened: reading a FIFO would never end.
    if (!QFileInfo(source).isFile()) {
        Fail(result, Exists(source) ? QStringLiteral("%1 is not a regular file").arg(Quoted(source))
                                    : QStringLiteral("%1 no longer exists").arg(Quoted(source)));
        return;
    }
    if (m_action == FileAction::Trash) {
        QString reason;
        if (m_trash.moveToTrash(source, &reason))
            result.outcome = FileOutcome::Done;
        else
            Fail(result, QStringLiteral("Cannot move %1 to the trash: %2").arg(Quoted(source), reason));
        return;
    }
    if (!QFileInfo(m_targetFolder).isDir()) {
        Fail(result, QStringLiteral("Cannot %1 %2: %3 is not a folder")
                         .arg(verb(), Quoted(source), Quoted(m_targetFolder)));
        return;
    }
    place(result);
}

void FileActionJob::place(FileResult &result)
{
    const QString name = QFileInfo(result.source).fileName();
    QString target = QDir(m_targetFolder).filePath(name);
    QString reason;
    bool replace = false;
    switch (Reserve(target, &reason)) {
    case Reservation::Reserved:
        break;
    case Reservation::Failed:
        Fail(result, problem(result, target, reason));
        return;
    case Reservation::Taken:
        switch (m_resolver ? m_resolver->resolve(result.source, target) : ClashChoice::Skip) {
        case ClashChoice::Skip:
            result.outcome = FileOutcome::Skipped;
            return;
        case ClashChoice::Cancel:
            return;
        case ClashChoice::Replace:
            replace = true;
            break;
        case ClashChoice::KeepBoth:
            target = reserveNumberedName(result, name);
            if (target.isEmpty())
                return;
            break;
        }
        break;
    }
    result.target = target;
    transfer(result, replace);
}

QString FileActionJob::reserveNumberedName(FileResult &result, const QString &name)
{
    for (int number = 2;; ++number) {
        const QString candidate = QDir(m_targetFolder).filePath(NumberedName(name, number));
        QString reason;
        switch (Reserve(candidate, &reason)) {
        case Reservation::Reserved:
            return candidate;
        case Reservation::Taken:
            break;
        case Reservation::Failed:
            Fail(result, problem(result, candidate, reason));
            return {};
        }
    }
}

void FileActionJob::transfer(FileResult &result, bool replace)
{
    // result.target is either the empty placeholder this job reserved, or the user's own file that
    // `replace` lets the new one take the place of. Either is replaced in one step by a rename, never
    // emptied first, so the user's file survives every failure below.
    if (m_action == FileAction::Move) {
        std::error_code error;
        fs::rename(FsPath(result.source), FsPath(result.target), error);
        if (!error) {
            result.outcome = FileOutcome::Done;
            return;
        }
        if (error != std::errc::cross_device_link) {
            if (!replace)
                QFile::remove(result.target);
            Fail(result, problem(result, result.target, QString::fromLocal8Bit(error.message())));
            return;
        }
    }
    // A copy that is to replace a file is written and read back under a name of its own first; it
    // would not do to write through the user's name, which may be a link to a file elsewhere.
    const QString copy = replace ? reserveTemporaryName(result) : result.target;
    if (copy.isEmpty())
        return;
    if (!copyVerified(result, copy)) {
        QFile::remove(copy);
        return;
    }
    if (replace) {
        std::error_code error;
        fs::rename(FsPath(copy), FsPath(result.target), error);
        if (error) {
            QFile::remove(copy);
            Fail(result, problem(result, result.target, QString::fromLocal8Bit(error.message())));
            return;
        }
    }
    if (m_action == FileAction::Move) {
        QFile original(result.source);
        if (!original.remove()) {
            Fail(result, QStringLiteral("%1 was copied to %2 but could not be removed: %3")
                             .arg(Quoted(result.source), Quoted(result.target), original.errorString()));
            return;
        }
    }
    result.outcome = FileOutcome::Done;
}

QString FileActionJob::reserveTemporaryName(FileResult &result)
{
    QTemporaryFile file(QDir(m_targetFolder).filePath(QStringLiteral(".cdkorv-XXXXXX.part")));
    file.setAutoRemove(false);
    if (!file.open()) {
        Fail(result, problem(result, result.target, file.errorString()));
        return {};
    }
    return file.fileName();
}

bool FileActionJob::copyVerified(FileResult &result, const QString &copy)
{
    QFile in(result.source);
    if (!in.open(QIODevice::ReadOnly)) {
        Fail(result, problem(result, result.target, in.errorString()));
        return false;
    }
    // QSaveFile writes beside `copy` under a temporary name, flushes the data to the disk and renames
    // it over `copy` only when everything was written; otherwise it discards it.
    QSaveFile out(copy);
    if (!out.open(QIODevice::WriteOnly)) {
        Fail(result, problem(result, result.target, out.errorString()));
        return false;
    }
    QCryptographicHash written(QCryptographicHash::Md5);
    qint64 copied = 0;
    m_buffer.resize(BlockSize);
    for (;;) {
        if (m_stop)
            return false;
        const qint64 got = in.read(m_buffer.data(), BlockSize);
        if (got < 0) {
            Fail(result, problem(result, result.target, in.errorString()));
            return false;
        }
        if (got == 0)
            break;
        written.addData(QByteArrayView(m_buffer.constData(), got));
        if (out.write(m_buffer.constData(), got) != got) {
            Fail(result, problem(result, result.target, out.errorString()));
            return false;
        }
        copied += got;
        m_progress.bytesDone = m_fileStart + copied;
        publish();
    }
    // The date goes on after the last write, which would change it again. Either may be refused
    // (a FAT disk keeps no permissions); the copy is good all the same.
    if (!out.flush()) {
        Fail(result, problem(result, result.target, out.errorString()));
        return false;
    }
    out.setPermissions(in.permissions());
    out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    if (!out.commit()) {
        Fail(result, problem(result, result.target, out.errorString()));
        return false;
    }
    if (!ReadsBack(copy, copied, written.result())) {
        Fail(result,
             problem(result, result.target, QStringLiteral("the copy does not read back as written")));
        return false;
    }
    return true;
}

QString FileActionJob::verb() const
{
    return m_action == FileAction::Move ? QStringLiteral("move") : QStringLiteral("copy");
}

QString FileActionJob::problem(const FileResult &result, const QString &target, const QString &reason) const
{
    return QStringLiteral("Cannot %1 %2 to %3: %4")
        .arg(verb(), Quoted(result.source), Quoted(target), reason);
}

void FileActionJob::publish()
{
    if (m_observer)
        m_observer->progress(m_progress);
}

} // namespace cdk
