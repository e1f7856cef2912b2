#include "duplicates/FileActions.h"

#include "core/NativeName.h"
#include "platform/Directory.h"
#include "platform/FileTransfer.h"
#include "platform/HeldFile.h"
#include "platform/Trash.h"

#include <QDir>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace cdk {
namespace {

using platform::ErrnoText;

// A run of "name (2)", "name (3)" ... long enough for any real folder, short enough to end.
constexpr int NumberedNames = 10000;

enum class Kind {
    Missing,
    Regular,
    Link,  // a symbolic link to a regular file
    Other, // a folder, a FIFO, a device, a dangling link ...
};

std::optional<platform::FileStamp> NameStamp(const QByteArray &path)
{
    return platform::StampOfName(FromNativeName(path));
}

std::optional<platform::FileStamp> TargetStamp(const QByteArray &path)
{
    return platform::StampOfTarget(FromNativeName(path));
}

Kind KindOf(const QByteArray &path)
{
    const std::optional<platform::FileStamp> name = NameStamp(path);
    if (!name)
        return Kind::Missing;
    if (name->isRegular)
        return Kind::Regular;
    if (name->isLink) {
        const std::optional<platform::FileStamp> target = TargetStamp(path);
        if (target && target->isRegular)
            return Kind::Link;
    }
    return Kind::Other;
}

// The bytes a file action moves: a link's own few bytes do not count.
qint64 SizeOf(const QByteArray &path)
{
    const std::optional<platform::FileStamp> name = NameStamp(path);
    return name && name->isRegular ? qint64(name->size) : 0;
}

// True for anything under that name, a dangling symbolic link included: a name that is taken.
bool Exists(const QByteArray &path)
{
    return NameStamp(path).has_value();
}

bool SameInode(const std::optional<platform::FileStamp> &first, const std::optional<platform::FileStamp> &second)
{
    return first && second && first->sameFile(*second);
}

// Two names that lead to one file, following links.
bool SameFile(const QByteArray &a, const QByteArray &b)
{
    return SameInode(TargetStamp(a), TargetStamp(b));
}

// Two names for one regular file: the same name, or hard links of one another. A link to the file
// is not: it would dangle once the file's name is gone.
bool SameRegularFile(const QByteArray &a, const QByteArray &b)
{
    const std::optional<platform::FileStamp> first = NameStamp(a);
    const std::optional<platform::FileStamp> second = NameStamp(b);
    return first && second && first->isRegular && second->isRegular && SameInode(first, second);
}

QByteArray FolderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArrayLiteral(".") : slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QString Quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

void Fail(FileResult &result, const QString &error)
{
    result.outcome = FileOutcome::Failed;
    result.error = error;
}

} // namespace

bool FileActionReport::success() const
{
    return count(FileOutcome::Done) + count(FileOutcome::AlreadyThere) == int(files.size());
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
    QSet<QByteArray> names;
    for (const QString &path : m_files) {
        const QByteArray folder = ToNativeName(targetFolderOf(path));
        const QByteArray native = ToNativeName(path);
        const Kind kind = KindOf(native);
        if (kind != Kind::Regular && kind != Kind::Link) {
            ++summary.unavailable;
            continue;
        }
        ++summary.files;
        summary.bytes += SizeOf(native);
        if (m_action == FileAction::Trash)
            continue;
        const QByteArray target = folder + '/' + NameOf(native);
        if (SameFile(FolderOf(native), folder)) {
            ++summary.alreadyThere;
        } else if (names.contains(target) || Exists(target)) {
            ++summary.clashes;
        }
        names.insert(target);
    }
    return summary;
}

FileActionReport FileActionJob::run(JobProgress &progress)
{
    m_progress = &progress;
    FileActionReport report;
    std::vector<qint64> sizes;
    qint64 bytesTotal = 0;
    m_placed.clear();
    for (const QString &path : m_files) {
        sizes.push_back(SizeOf(ToNativeName(path)));
        bytesTotal += sizes.back();
        report.files.push_back(FileResult{path, FileOutcome::NotHandled, {}, {}, {}});
    }
    progress.setFiles(0);
    progress.setBytes(0);
    progress.setTotals(m_files.size(), bytesTotal);

    qint64 bytesDone = 0;
    std::size_t planned = 0; // files before this one are known to the recorder
    for (std::size_t i = 0; i < report.files.size(); ++i) {
        FileResult &result = report.files[i];
        if (progress.stopRequested()) {
            report.stopped = true;
            break;
        }
        if (m_recorder && i == planned)
            planned = plan(i);
        progress.setCurrentFolder(result.source);
        m_fileStart = bytesDone;
        m_index = i;
        m_fileTarget = targetFolderOf(result.source);
        publish();
        // The folder stays held until the file is done with.
        if (const std::optional<platform::HeldFile> file = reach(i, result))
            handle(result, *file);
        if (m_recorder)
            m_recorder->finished(i, result);
        if (result.outcome == FileOutcome::NotHandled) {
            report.stopped = true;
            break;
        }
        bytesDone = m_fileStart + sizes[i];
        progress.setFiles(std::int64_t(i) + 1);
        progress.setBytes(bytesDone);
        publish();
    }
    if (m_recorder)
        m_recorder->ended();
    m_progress = nullptr;
    return report;
}

std::size_t FileActionJob::plan(std::size_t first)
{
    // A record kept once for many files costs what keeping it for one does; the outcomes of a plan's
    // files wait until the next one is kept, so a kill leaves at most this many to be looked for.
    constexpr std::size_t PlannedFiles = 256;
    const std::size_t end = std::min(std::size_t(m_files.size()), first + PlannedFiles);
    const QStringList paths = m_files.mid(qsizetype(first), qsizetype(end - first));
    std::vector<PlannedStep> steps;
    steps.reserve(paths.size());
    const std::vector<QString> records =
        m_action == FileAction::Trash ? m_trash.likelyRecords(paths) : std::vector<QString>();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        PlannedStep step{platform::StampOfName(paths[i]), {}};
        if (m_action == FileAction::Trash) {
            step.target = records[std::size_t(i)];
        } else {
            // Only a free name is likely: one that is taken leads to a question or another name, and
            // a record naming it would point at a file this job never made.
            const QByteArray target = ToNativeName(targetFolderOf(paths[i])) + '/' + NameOf(ToNativeName(paths[i]));
            if (!Exists(target))
                step.target = FromNativeName(target);
        }
        steps.push_back(std::move(step));
    }
    m_recorder->planned(first, steps);
    return end;
}

std::optional<platform::HeldFile> FileActionJob::reach(std::size_t index, FileResult &result)
{
    if (m_guard) {
        QString change;
        std::optional<platform::HeldFile> file = m_guard->reach(index, result.source, &change);
        if (!file) {
            result.outcome = FileOutcome::Changed;
            result.error = change;
        }
        return file;
    }
    platform::HeldFile::Reached reached = platform::HeldFile::reach(result.source);
    if (!reached.file)
        Fail(result, reached.failure == platform::HeldFile::Failure::Missing
                         ? QStringLiteral("%1 no longer exists").arg(Quoted(result.source))
                         : QStringLiteral("Cannot reach %1: %2")
                               .arg(Quoted(result.source), ErrnoText(reached.error ? reached.error : ENOENT)));
    return std::move(reached.file);
}

bool FileActionJob::keepGoing(qint64 copied)
{
    m_progress->setBytes(m_fileStart + copied);
    publish();
    return !m_progress->stopRequested();
}

void FileActionJob::handle(FileResult &result, const platform::HeldFile &file)
{
    const QString &source = result.source;
    // Anything but a regular file, or a link to one, is refused before it is opened: reading a FIFO
    // would never end, and a dangling link is no duplicate of anything.
    const platform::FileStamp &reached = file.reached();
    const std::optional<platform::FileStamp> leadsTo =
        reached.isLink ? platform::StampOfTarget(file.pathThroughFolder()) : std::nullopt;
    if (!reached.isRegular && !(leadsTo && leadsTo->isRegular)) {
        Fail(result, QStringLiteral("%1 is not a regular file").arg(Quoted(source)));
        return;
    }
    if (m_action == FileAction::Trash) {
        QString reason;
        platform::TrashSteps steps;
        steps.keepGoing = [this](qint64 copied) { return keepGoing(copied); };
        if (m_recorder)
            steps.recorded = [&](const QString &record) { m_recorder->starting(m_index, file.reached(), record); };
        switch (m_trash.moveToTrash(file, steps, &reason)) {
        case platform::TrashOutcome::Done:
            result.outcome = FileOutcome::Done;
            break;
        case platform::TrashOutcome::Changed:
            result.outcome = FileOutcome::Changed;
            result.error = QStringLiteral("%1 was left where it is: %2").arg(Quoted(source), reason);
            break;
        case platform::TrashOutcome::Stopped:
            break;
        case platform::TrashOutcome::Failed:
            Fail(result, QStringLiteral("Cannot move %1 to the trash: %2").arg(Quoted(source), reason));
            break;
        }
        return;
    }
    if (!m_sourceRoot.isEmpty() && m_fileTarget != m_targetFolder &&
        platform::KindOfPath(m_targetFolder) != platform::PathKind::Missing) {
        if (const int error = platform::MakeFolderPath(m_fileTarget)) {
            Fail(result, problem(result, m_fileTarget, ErrnoText(error)));
            return;
        }
    }
    if (platform::KindOfPath(m_fileTarget) != platform::PathKind::Folder) {
        Fail(result, QStringLiteral("Cannot %1 %2: %3 is not a folder")
                         .arg(verb(), Quoted(source), Quoted(m_fileTarget)));
        return;
    }
    place(result, file);
}

void FileActionJob::place(FileResult &result, const platform::HeldFile &file)
{
    const QByteArray &name = file.name();
    const QByteArray target = ToNativeName(m_fileTarget) + '/' + name;
    // Onto itself: the same name in the same folder. Nothing to ask and nothing to do.
    const std::optional<platform::FileStamp> there = platform::StampOfName(FromNativeName(target));
    const std::optional<platform::FileStamp> ownFolder = file.folderStamp();
    const std::optional<platform::FileStamp> targetFolder = platform::StampOfTarget(m_fileTarget);
    if (there && there->sameFile(file.reached()) && ownFolder && targetFolder && ownFolder->sameFile(*targetFolder)) {
        result.outcome = FileOutcome::AlreadyThere;
        result.target = result.source;
        result.error = QStringLiteral("%1 is already there").arg(Quoted(result.source));
        return;
    }
    bool replace = false;
    bool numbered = false;
    if (there) {
        // A file this job put there is the only copy left of a moved file: it is never replaced.
        const bool placedByThisJob = m_placed.contains(target);
        ClashChoice choice = placedByThisJob ? ClashChoice::KeepBoth : ClashChoice::Skip;
        if (m_resolver)
            choice = m_resolver->resolve(result.source, FromNativeName(target));
        if (placedByThisJob && choice == ClashChoice::Replace)
            choice = ClashChoice::KeepBoth;
        switch (choice) {
        case ClashChoice::Skip:
            result.outcome = FileOutcome::Skipped;
            return;
        case ClashChoice::Cancel:
            return;
        case ClashChoice::Replace:
            replace = true;
            break;
        case ClashChoice::KeepBoth:
            numbered = true;
            break;
        }
    }
    if (file.reached().isLink)
        transferLink(result, file, name, replace, numbered);
    else
        transferFile(result, file, name, replace, numbered);
    if (result.outcome == FileOutcome::Done)
        m_placed.insert(ToNativeName(result.target));
}

QString FileActionJob::targetFolderOf(const QString &path) const
{
    if (m_sourceRoot.isEmpty())
        return m_targetFolder;
    const QString folder = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
    const QString root = m_sourceRoot.endsWith(QLatin1Char('/')) ? m_sourceRoot.chopped(1) : m_sourceRoot;
    if (!folder.startsWith(root + QLatin1Char('/')))
        return m_targetFolder;
    return platform::JoinPath(m_targetFolder, folder.mid(root.size() + 1));
}

void FileActionJob::starting(const platform::HeldFile &file, const QByteArray &target)
{
    if (m_recorder)
        m_recorder->starting(m_index, file.reached(), FromNativeName(target));
}

bool FileActionJob::land(FileResult &result, const platform::HeldFile &file, const QByteArray &name, bool replace,
                         bool numbered, const std::function<int(const QByteArray &, bool)> &put)
{
    // Without `replace` a name is only ever taken when it is free, checked by the system in the
    // same step; one that another program takes meanwhile leads on to the next numbered name.
    const QByteArray folder = ToNativeName(m_fileTarget) + '/';
    int error = EEXIST;
    QByteArray target;
    for (int number = numbered ? 2 : 1; error == EEXIST && number <= NumberedNames; ++number) {
        target = folder + platform::NumberedName(name, number);
        starting(file, target);
        error = put(target, replace);
        if (replace)
            break;
    }
    result.target = FromNativeName(target);
    if (error == 0)
        return true;
    if (error == ESTALE) {
        result.outcome = FileOutcome::Changed;
        result.error = QStringLiteral("%1 was left where it is: another file has taken its name")
                           .arg(Quoted(result.source));
    } else if (error != EXDEV) {
        Fail(result, problem(result, result.target, ErrnoText(error)));
    }
    return false;
}

bool FileActionJob::moveByRename(FileResult &result, const platform::HeldFile &file, const QByteArray &name,
                                 bool replace, bool numbered)
{
    const bool renamed = land(result, file, name, replace, numbered,
                              [&](const QByteArray &to, bool over) { return file.renameTo(to, over); });
    if (renamed)
        result.outcome = FileOutcome::Done;
    return renamed || result.outcome != FileOutcome::NotHandled;
}

bool FileActionJob::alreadyThere(FileResult &result, const platform::HeldFile &file, const QByteArray &leadsTo,
                                 const QByteArray &name)
{
    // The name to be replaced already is the very file (a hard link of the source, or what the
    // source link leads to): a copy has nothing to write, and a move only has to let go of the old
    // name. A rename would do nothing at all, or put a link in place of its own file.
    const QByteArray target = ToNativeName(m_fileTarget) + '/' + name;
    if (!SameRegularFile(leadsTo, target))
        return false;
    result.target = FromNativeName(target);
    if (m_action == FileAction::Move) {
        starting(file, target);
        removeOriginal(result, file, false);
    }
    else
        result.outcome = FileOutcome::Done;
    return true;
}

void FileActionJob::transferFile(FileResult &result, const platform::HeldFile &file, const QByteArray &name,
                                 bool replace, bool numbered)
{
    const QByteArray source = ToNativeName(file.pathThroughFolder());
    const QByteArray folder = ToNativeName(m_fileTarget);
    if (replace && alreadyThere(result, file, source, name))
        return;
    if (m_action == FileAction::Move) {
        if (moveByRename(result, file, name, replace, numbered))
            return;
        // Another file system: copy, check, and only then remove the original.
    }
    const platform::UniqueFd input(file.openForReading());
    const std::optional<platform::FileStamp> opened =
        input.get() < 0 ? std::nullopt : platform::StampOfOpen(input.get());
    if (!opened) {
        Fail(result, problem(result, FromNativeName(folder + '/' + name), ErrnoText(errno)));
        return;
    }
    const auto changed = [&] {
        result.outcome = FileOutcome::Changed;
        result.error = QStringLiteral("%1 was left where it is: it changed while it was copied").arg(Quoted(result.source));
    };
    if (!opened->unchangedSince(file.reached()))
        return changed();
    platform::PendingCopy copy;
    QString reason;
    switch (copy.write(input.get(), folder, [this](qint64 copied) { return keepGoing(copied); }, &reason)) {
    case platform::PendingCopy::Result::Stopped:
        return;
    case platform::PendingCopy::Result::Failed:
        Fail(result, problem(result, FromNativeName(folder + '/' + name), reason));
        return;
    case platform::PendingCopy::Result::Written:
        break;
    }
    // Written to while it was read, or its name given to another file: the copy is of no one file
    // the user was shown, and never gets a name.
    const std::optional<platform::FileStamp> copied = platform::StampOfOpen(input.get());
    const std::optional<platform::FileStamp> named = file.stamp();
    if (!copied || !copied->unchangedSince(file.reached()) || !named || !named->sameFile(file.reached()))
        return changed();
    result.copyMd5 = copy.md5();
    if (!land(result, file, name, replace, numbered,
              [&](const QByteArray &to, bool over) { return copy.publish(to, over); })) {
        if (result.outcome == FileOutcome::NotHandled)
            Fail(result, problem(result, result.target, ErrnoText(EXDEV)));
        return;
    }
    if (m_action == FileAction::Move)
        removeOriginal(result, file, true);
    else
        result.outcome = FileOutcome::Done;
}

void FileActionJob::transferLink(FileResult &result, const platform::HeldFile &file, const QByteArray &name,
                                 bool replace, bool numbered)
{
    const QByteArray source = ToNativeName(result.source);
    const QByteArray folder = ToNativeName(m_fileTarget);
    const QString real = platform::RealPath(file.pathThroughFolder());
    int error = real.isEmpty() ? errno : 0;
    const QByteArray leadsTo = ToNativeName(real);
    QByteArray linkText;
    if (error == 0)
        error = platform::ReadLink(ToNativeName(file.pathThroughFolder()), &linkText);
    if (error != 0) {
        Fail(result, problem(result, FromNativeName(folder + '/' + name), ErrnoText(error)));
        return;
    }
    if (replace && alreadyThere(result, file, leadsTo, name))
        return;
    const bool sameFolder = SameFile(FolderOf(source), folder);
    // A relative link read from another folder would lead nowhere: it gets the full path of what it
    // led to.
    const bool relative = !linkText.startsWith('/');
    const QByteArray newText = relative && !sameFolder ? FolderOf(source) + '/' + linkText : linkText;

    if (m_action == FileAction::Move && (!relative || sameFolder)) {
        if (moveByRename(result, file, name, replace, numbered))
            return;
    }
    const auto makeLink = [&](const QByteArray &to, bool over) {
        if (!over)
            return platform::MakeLink(newText, to);
        // The new link is made under a hidden name of its own, then renamed over the old name.
        QByteArray hidden;
        int error = EEXIST;
        for (int attempt = 0; error == EEXIST && attempt < 64; ++attempt) {
            hidden = folder + "/.cdkorv-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                     ".link";
            error = platform::MakeLink(newText, hidden);
        }
        if (error)
            return error;
        error = platform::RenameReplacing(hidden, to);
        if (error)
            platform::RemoveName(hidden);
        return error;
    };
    if (!land(result, file, name, replace, numbered, makeLink))
        return;
    if (!SameFile(ToNativeName(result.target), leadsTo)) {
        platform::RemoveName(ToNativeName(result.target));
        Fail(result, problem(result, result.target, QStringLiteral("the link would not lead to its file")));
        return;
    }
    if (m_action == FileAction::Move)
        removeOriginal(result, file, true);
    else
        result.outcome = FileOutcome::Done;
}

void FileActionJob::removeOriginal(FileResult &result, const platform::HeldFile &file, bool copied)
{
    const int error = file.removeIfStillThere();
    if (error == 0) {
        result.outcome = FileOutcome::Done;
        return;
    }
    if (error == ESTALE) {
        // Another file took the name while this one was copied: it is not what the user chose.
        if (copied) {
            platform::RemoveName(ToNativeName(result.target));
            m_placed.remove(ToNativeName(result.target));
        }
        result.outcome = FileOutcome::Changed;
        result.error = QStringLiteral("%1 was left where it is: another file took its name while it was copied;"
                                      " the copy was removed")
                           .arg(Quoted(result.source));
        return;
    }
    Fail(result, QStringLiteral("%1 was copied to %2 but could not be removed: %3")
                     .arg(Quoted(result.source), Quoted(result.target), ErrnoText(error)));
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
        m_observer->progress(*m_progress);
}

} // namespace cdk
