#pragma once

#include "core/Job.h"
#include "platform/HeldFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace cdk {

namespace platform {
class TrashService;
}

enum class FileAction { Trash, Move, Copy };

// What to do when a file's name is already taken in the target folder.
enum class ClashChoice {
    Replace,  // the new file takes the name; the old one stays until the new one is complete
    Skip,     // leave this file where it is and go on
    KeepBoth, // give the new file a free name such as "name (2).ext"
    Cancel,   // stop here: neither this file nor the ones after it are handled
};

// Asked once for every clash, on the thread that runs the job.
class ClashResolver
{
public:
    virtual ~ClashResolver() = default;
    virtual ClashChoice resolve(const QString &source, const QString &existing) = 0;
};

// The same answer to every clash: for scripts, and for "do this for all" in a dialog.
class FixedClashChoice final : public ClashResolver
{
public:
    explicit FixedClashChoice(ClashChoice choice) : m_choice(choice) {}
    ClashChoice resolve(const QString &, const QString &) override { return m_choice; }

private:
    ClashChoice m_choice;
};

// Asked just before each file is acted on, on the thread that runs the job. Between a check and the
// action a file can be rewritten or replaced, or a folder on its path swapped for a link; such a file
// is no longer the duplicate the user was shown, so it is left alone.
class FileGuard
{
public:
    virtual ~FileGuard() = default;
    // The file at `index` of the request, reached for the action while it is still the one that was
    // checked; else nothing, and `*change` says what changed.
    virtual std::optional<platform::HeldFile> reach(std::size_t index, const QString &path, QString *change) = 0;
};

// Told when a file starts, after every block copied and when a file is finished, on the thread that
// runs the job, with the job's progress (which it may ask to stop). It must be quick: it runs between
// the blocks of a copy.
class FileActionObserver
{
public:
    virtual ~FileActionObserver() = default;
    virtual void progress(JobProgress &progress) = 0;
};

enum class FileOutcome {
    Done,
    Skipped,    // the user chose to leave it at a name clash
    Changed,    // the file is no longer the one that was checked: left alone, FileResult::error says how
    Failed,     // FileResult::error says why
    NotHandled, // the job was cancelled or stopped before this file was finished
    AlreadyThere, // moved or copied onto itself: there was nothing to do
};

struct FileResult
{
    QString source;
    FileOutcome outcome = FileOutcome::NotHandled;
    QString target; // where a moved or copied file now is
    QString error;  // names the file and the reason
    // The MD5 of the copy this job wrote and read back (a copy, or a move to another file system),
    // else empty: what the copy must still hold for an undo to remove it.
    QByteArray copyMd5;
};

// A file the job is about to act on, and where it is likely to go.
struct PlannedStep
{
    std::optional<platform::FileStamp> file; // who it is now, when it is there
    QString target; // its new path, or for a trash the trash's record of it; empty when not known yet
};

// Told of each file's step as it is taken, on the thread that runs the job, so that a record of the
// action can tell, after a kill at any moment, what was done to which file. What it keeps must be
// kept by the time a call returns: the step follows at once.
class FileActionRecorder
{
public:
    virtual ~FileActionRecorder() = default;
    // The files at `first` and after of the request, one for each step, are acted on next, in turn,
    // before the job plans again: their steps can be kept all at once here, for each file where it
    // is likely to go. A file may still go elsewhere (starting() says where), or not be acted on at
    // all (the job is stopped first: it is never told of it again).
    virtual void planned(std::size_t first, const std::vector<PlannedStep> &steps) = 0;
    // The file at `index` of the request, who `file` says, is about to get the name `target`: its new
    // path, or for a trash the trash's record of it. Told again with another target when that name
    // turns out to be taken. Never told of a name the job does not make.
    virtual void starting(std::size_t index, const platform::FileStamp &file, const QString &target) = 0;
    // The file's step is over, whatever its outcome (also when it never started). What it keeps of
    // that may wait for the next file's start, or for ended(): a step whose end is not kept yet is
    // one whose outcome must be looked for, as after a kill.
    virtual void finished(std::size_t index, const FileResult &result) = 0;
    // The job is over (done, stopped or cancelled).
    virtual void ended() = 0;
};

// `stopped`: a Cancel at a clash or a stop request ended the job early. A job that runs ends as done
// or stopped; each file that could not be handled says why in its own result.
struct FileActionReport : JobResult
{
    std::vector<FileResult> files; // in the order of the request

    // Every file was handled, or already where it was to go. A skipped file was not, so a job with a
    // skip is no success.
    bool success() const;
    int count(FileOutcome outcome) const;
};

// What a job is about to do, for the one confirmation the user is asked before it starts.
struct FileActionSummary
{
    int files = 0;       // files that will be acted on
    qint64 bytes = 0;    // their total size
    int unavailable = 0; // listed paths that are gone or are no regular files: they will fail
    int clashes = 0;     // files whose name is taken in the target folder, or repeats an earlier file's
    int alreadyThere = 0; // files that lie in the target folder already: nothing is done to them
};

// Trashes, moves or copies one list of files. Moved and copied files all land directly in the target
// folder, unless told to keep their folders. A failure never loses data: a half-written copy is removed and its original stays, and a
// moved file's original is removed only once its copy has been written out, flushed and read back.
// A name clash never replaces a file silently: the clash resolver decides, and without one the file
// is skipped. A file this job already put in the target folder is never replaced: without a
// resolver, and when the resolver says Replace, the later file keeps both under a numbered name.
// A symbolic link is moved and copied as the link, still leading to the same file.
//
// Each file is reached before it is touched (through the guard, else from its own folder) and its
// folder held until it is done: its original is removed or renamed only through that folder, only
// while the name still holds the file reached, and a copy counts only when the file did not change
// while it was read. Otherwise the copy goes, the original stays, and the file is reported changed.
class FileActionJob final
{
public:
    // `targetFolder` is used by Move and Copy only. `trash` must outlive the job.
    FileActionJob(FileAction action, QStringList files, QString targetFolder, platform::TrashService &trash);

    void setClashResolver(ClashResolver *resolver) { m_resolver = resolver; }
    void setObserver(FileActionObserver *observer) { m_observer = observer; }
    void setGuard(FileGuard *guard) { m_guard = guard; }
    void setRecorder(FileActionRecorder *recorder) { m_recorder = recorder; }
    // Moved and copied files land in the target folder under the folders they had below `sourceRoot`
    // (made where missing), instead of directly in it.
    void keepFoldersBelow(const QString &sourceRoot) { m_sourceRoot = sourceRoot; }

    FileActionSummary summary() const;
    // Publishes files done, bytes done and the file at hand into `progress`. Its stop request, safe
    // from any thread, takes effect before the next file or the next block of a copy; the file being
    // copied then counts as not handled and leaves nothing behind in the target folder.
    FileActionReport run(JobProgress &progress);

private:
    std::optional<platform::HeldFile> reach(std::size_t index, FileResult &result);
    void handle(FileResult &result, const platform::HeldFile &file);
    void place(FileResult &result, const platform::HeldFile &file);
    void transferFile(FileResult &result, const platform::HeldFile &file, const QByteArray &name, bool replace,
                      bool numbered);
    void transferLink(FileResult &result, const platform::HeldFile &file, const QByteArray &name, bool replace,
                      bool numbered);
    bool land(FileResult &result, const platform::HeldFile &file, const QByteArray &name, bool replace,
              bool numbered, const std::function<int(const QByteArray &target, bool replace)> &put);
    // Where the file at `path` is to land.
    QString targetFolderOf(const QString &path) const;
    void starting(const platform::HeldFile &file, const QByteArray &target);
    bool alreadyThere(FileResult &result, const platform::HeldFile &file, const QByteArray &leadsTo,
                      const QByteArray &name);
    // False when the target is on another file system, where a rename cannot go.
    bool moveByRename(FileResult &result, const platform::HeldFile &file, const QByteArray &name, bool replace,
                      bool numbered);
    // `copied`: the target is this job's copy, to be removed again when the original cannot go.
    void removeOriginal(FileResult &result, const platform::HeldFile &file, bool copied);
    bool keepGoing(qint64 copied);
    QString verb() const;
    QString problem(const FileResult &result, const QString &target, const QString &reason) const;
    void publish();
    // Tells the recorder of the next files from `first` on; returns the index after the last.
    std::size_t plan(std::size_t first);

    FileAction m_action;
    QStringList m_files;
    QString m_targetFolder;
    QString m_sourceRoot;     // empty: every file lands directly in the target folder
    QString m_fileTarget;     // the target folder of the file at hand
    std::size_t m_index = 0;  // the file at hand
    platform::TrashService &m_trash;
    ClashResolver *m_resolver = nullptr;
    FileActionObserver *m_observer = nullptr;
    FileGuard *m_guard = nullptr;
    FileActionRecorder *m_recorder = nullptr;
    JobProgress *m_progress = nullptr; // while the job runs
    qint64 m_fileStart = 0;            // bytes done when the current file started
    QSet<QByteArray> m_placed; // names this job gave files in the target folder
};

} // namespace cdk
