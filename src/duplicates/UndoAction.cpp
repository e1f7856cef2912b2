/*
 * Undoes one action of the journal, going through its files in reverse of the order the journal
 * lists them. Before anything is done, each row is checked against what is on disk. A file is
 * acted on only when its recorded identity matches, or, when none was recorded, its content does,
 * and a place already taken is left alone. Trashed files are restored, moved ones moved back, and
 * copies removed. Each outcome is written to its row at once, so a stopped undo can run again over
 * the rows still kept; the action is marked undone only when the loop was not stopped.
 */
#include "duplicates/UndoAction.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/FileTransfer.h"
#include "platform/HeldFile.h"
#include "platform/Trash.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>

namespace cdk {

namespace {

using platform::FileStamp;
using platform::HeldFile;

QString Quoted(const QString &path)
{
    // Paths in notes use the platform's separators and are put between double quotes.
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

QString FolderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/a/b" gives "/a"; "/b", and a path with no slash, give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool Is(const FileStamp &stamp, JournalIdentity identity)
{
    // An unknown identity never matches.
    return identity.known() && stamp.device == identity.device && stamp.inode == identity.inode;
}

// Whether the file reached holds what the journal knows of its content: the MD5 of the copy the
// action wrote, else the file's own MD5, else its CRC32. Read whole; a file that changes meanwhile
// holds nothing known.
bool HoldsRecordedContent(const HeldFile &file, const JournalFile &row)
{
    const FileStamp &reached = file.reached();
    // Only a regular file of exactly the recorded size is read at all.
    if (!reached.isRegular || reached.size != row.size)
        return false;
    const QByteArray md5 = row.copyMd5.isEmpty() ? row.md5 : row.copyMd5;
    // With neither an MD5 nor a CRC32 on record there is nothing to compare, so the content counts
    // as not held.
    if (md5.isEmpty() && !row.crc32)
        return false;
    Checksummer sums(!md5.isEmpty());
    try {
        // A read error counts as not held.
        platform::ReadFileBlocks(file.pathThroughFolder(),
                                 [&sums](const std::uint8_t *data, std::size_t count) { sums.update(data, count); });
    } catch (const IoError &) {
        return false;
    }
    // The stamp after reading must match the one taken when the file was reached; otherwise what
    // was read may not be one content.
    const std::optional<FileStamp> after = file.stamp();
    if (!after || !after->unchangedSince(reached))
        return false;
    if (md5.isEmpty())
        return sums.crc32() == *row.crc32;
    const Md5Digest digest = sums.md5();
    return QByteArray(reinterpret_cast<const char *>(digest.data()), qsizetype(digest.size())) == md5;
}

// The file the action acted on, or what it left: who the journal says it is (after the step, else
// before it, which a rename keeps), or failing that what it holds.
bool IsTheFile(const HeldFile &file, const JournalFile &row, JournalIdentity after)
{
    // A known identity after the step decides alone; the source identity and the content are only
    // consulted when none was recorded.
    if (after.known())
        return Is(file.reached(), after);
    return Is(file.reached(), row.sourceIdentity) || HoldsRecordedContent(file, row);
}

// The file at `path`, when there is one.
std::optional<HeldFile> Reach(const QString &path)
{
    return HeldFile::reach(path).file;
}

class Undoer final
{
public:
    // Keeps a reference to the action, which must outlive the Undoer; UndoAction passes
    // result.action, which does.
    explicit Undoer(const JournalAction &action) : m_action(action) {}

    UndoneFile undo(const JournalFile &row)
    {
        UndoneFile done{row, UndoOutcome::NothingToUndo, {}};
        // Failed, Left, or no target: the action did nothing to this file, so there is nothing to
        // undo.
        if (row.state == JournalState::Failed || row.state == JournalState::Left || row.target.isEmpty()) {
            done.note = QStringLiteral("%1 was not touched by the action").arg(Quoted(row.source));
            return done;
        }
        switch (m_action.kind) {
        case JournalKind::Trash:
            untrash(row, done);
            break;
        case JournalKind::Move:
            moveBack(row, done);
            break;
        case JournalKind::Copy:
            removeCopy(row, done);
            break;
        }
        return done;
    }

private:
    static void set(UndoneFile &done, UndoOutcome outcome, const QString &note)
    {
        done.outcome = outcome;
        done.note = note;
    }

    // Not at its old path: nothing or somebody else's file is there. At it: the file itself is back.
    bool backAlready(const JournalFile &row)
    {
        const std::optional<HeldFile> there = Reach(row.source);
        return there && IsTheFile(*there, row, row.targetIdentity);
    }

    void untrash(const JournalFile &row, UndoneFile &done)
    {
        const std::optional<platform::TrashedFile> entry = platform::ReadTrashRecord(row.target);
        // The record is this row's only when its original path names the row's source, compared as
        // native names.
        const bool ours = entry && ToNativeName(entry->originalPath) == ToNativeName(row.source);
        // A Pending row whose file is at its source again: the step ended before the file left, so
        // only a leftover record is cleaned up.
        if (row.state == JournalState::Pending && backAlready(row)) {
            // Killed before the file left: a record made for it leads nowhere and goes (only while
            // no file lies under its name), also one whose text was never written.
            if (ours)
                platform::ForgetEmptyTrashRecord(*entry);
            else if (const QString file = platform::TrashedFileOfRecord(row.target); !entry && !file.isEmpty())
                platform::ForgetEmptyTrashRecord(platform::TrashedFile{row.target, file, {}});
            set(done, UndoOutcome::NothingToUndo, QStringLiteral("%1 never went to the trash").arg(Quoted(row.source)));
            return;
        }
        // Checked after the Pending case: a finished row with no record is either back or lost.
        if (!entry) {
            // The record is gone: the desktop's trash tool put the file back, or the trash was emptied.
            if (backAlready(row))
                set(done, UndoOutcome::AlreadyBack, QStringLiteral("%1 is back already").arg(Quoted(row.source)));
            else
                set(done, UndoOutcome::Gone, QStringLiteral("%1 is no longer in the trash").arg(Quoted(row.source)));
            return;
        }
        if (!ours) {
            set(done, UndoOutcome::Changed,
                QStringLiteral("%1: its place in the trash holds another file now").arg(Quoted(row.source)));
            return;
        }
        // The record is ours, but the file it names may have been removed from the trash by other
        // means.
        const std::optional<HeldFile> trashed = Reach(entry->file);
        if (!trashed) {
            set(done, UndoOutcome::Gone, QStringLiteral("%1 is no longer in the trash").arg(Quoted(row.source)));
            return;
        }
        // Checked against the identity recorded after trashing, or else the source identity or
        // content.
        if (!IsTheFile(*trashed, row, row.targetIdentity)) {
            set(done, UndoOutcome::Changed,
                QStringLiteral("%1: its place in the trash holds another file now").arg(Quoted(row.source)));
            return;
        }
        QString reason;
        // Each restore outcome maps onto the undo outcome of the same name; the reason given by
        // the restore goes into the note.
        switch (platform::RestoreFromTrash(*entry, *trashed, &reason)) {
        case platform::RestoreOutcome::Restored:
            set(done, UndoOutcome::Undone, {});
            break;
        case platform::RestoreOutcome::Taken:
            set(done, UndoOutcome::Taken,
                QStringLiteral("%1 is taken by another file: left in the trash").arg(Quoted(row.source)));
            break;
        case platform::RestoreOutcome::Changed:
            set(done, UndoOutcome::Changed, QStringLiteral("%1: %2").arg(Quoted(row.source), reason));
            break;
        case platform::RestoreOutcome::Failed:
            set(done, UndoOutcome::Failed,
                QStringLiteral("Cannot restore %1 from the trash: %2").arg(Quoted(row.source), reason));
            break;
        }
    }

    void moveBack(const JournalFile &row, UndoneFile &done)
    {
        // For a move, the target is the file's new path.
        const std::optional<HeldFile> moved = Reach(row.target);
        if (!moved) {
            // Target missing: a Pending row whose file is at its source was never moved, a
            // finished one whose file is back was moved back by other means, and otherwise the
            // file is lost.
            if (row.state == JournalState::Pending && backAlready(row))
                set(done, UndoOutcome::NothingToUndo, QStringLiteral("%1 was never moved").arg(Quoted(row.source)));
            else if (backAlready(row))
                set(done, UndoOutcome::AlreadyBack, QStringLiteral("%1 is back already").arg(Quoted(row.source)));
            else
                set(done, UndoOutcome::Gone, QStringLiteral("%1 is no longer at %2").arg(Quoted(row.source), Quoted(row.target)));
            return;
        }
        if (!IsTheFile(*moved, row, row.targetIdentity)) {
            set(done, UndoOutcome::Changed,
                QStringLiteral("%1 is another file now: left as it is").arg(Quoted(row.target)));
            return;
        }
        // Any file at the source path stops the move beforehand; MoveNoReplace still reports Taken
        // if the place fills up in between.
        if (platform::StampOfName(row.source)) {
            set(done, UndoOutcome::Taken,
                QStringLiteral("%1 is taken by another file: %2 was left where it is")
                    .arg(Quoted(row.source), Quoted(row.target)));
            return;
        }
        // A nonzero errno from making the source's folder again ends with Failed.
        if (const int error = platform::MakeFolderPath(FolderOf(row.source))) {
            set(done, UndoOutcome::Failed,
                QStringLiteral("Cannot move %1 back: its folder cannot be made again: %2")
                    .arg(Quoted(row.target), platform::ErrnoText(error)));
            return;
        }
        QString reason;
        switch (platform::MoveNoReplace(*moved, ToNativeName(row.source), &reason)) {
        case platform::MoveOutcome::Done:
            set(done, UndoOutcome::Undone, {});
            // After a move back, folders it left empty are removed up to the action's target
            // folder.
            platform::RemoveEmptyFoldersUpTo(FolderOf(row.target), m_action.target);
            break;
        case platform::MoveOutcome::Taken:
            set(done, UndoOutcome::Taken,
                QStringLiteral("%1 is taken by another file: %2 was left where it is")
                    .arg(Quoted(row.source), Quoted(row.target)));
            break;
        case platform::MoveOutcome::Changed:
            set(done, UndoOutcome::Changed, QStringLiteral("%1: %2").arg(Quoted(row.target), reason));
            break;
        case platform::MoveOutcome::Failed:
            set(done, UndoOutcome::Failed,
                QStringLiteral("Cannot move %1 back to %2: %3").arg(Quoted(row.target), Quoted(row.source), reason));
            break;
        }
    }

    void removeCopy(const JournalFile &row, UndoneFile &done)
    {
        const std::optional<HeldFile> copy = Reach(row.target);
        // Missing copy: a Pending row may never have written it, a finished one had its copy
        // removed by other means.
        if (!copy) {
            // A step that never said how it ended may never have come to write its copy.
            if (row.state == JournalState::Pending)
                set(done, UndoOutcome::NothingToUndo, QStringLiteral("%1 was never copied").arg(Quoted(row.source)));
            else
                set(done, UndoOutcome::Gone, QStringLiteral("%1 is gone already").arg(Quoted(row.target)));
            return;
        }
        // With no identity recorded for the copy, the file found must at least not be the source
        // itself.
        const bool sameFile = row.targetIdentity.known() ? Is(copy->reached(), row.targetIdentity)
                                                         : !Is(copy->reached(), row.sourceIdentity);
        // A copy goes only while it holds exactly what was copied; a link made in its place, only while
        // it is that very link.
        const bool unchanged =
            sameFile && (copy->reached().isLink ? row.targetIdentity.known() : HoldsRecordedContent(*copy, row));
        if (!unchanged) {
            set(done, UndoOutcome::Changed,
                QStringLiteral("%1 is no longer what was copied: kept").arg(Quoted(row.target)));
            return;
        }
        // 0 means removed; ESTALE is reported as Changed, like a changed copy; any other errno is
        // a failure.
        const int error = copy->removeIfStillThere();
        if (error == 0) {
            set(done, UndoOutcome::Undone, {});
            platform::RemoveEmptyFoldersUpTo(FolderOf(row.target), m_action.target);
        } else if (error == ESTALE) {
            set(done, UndoOutcome::Changed,
                QStringLiteral("%1 is no longer what was copied: kept").arg(Quoted(row.target)));
        } else {
            set(done, UndoOutcome::Failed,
                QStringLiteral("Cannot remove the copy %1: %2").arg(Quoted(row.target), platform::ErrnoText(error)));
        }
    }

    const JournalAction &m_action;
};

JournalUndo Recorded(UndoOutcome outcome)
{
    // Undone is recorded as Undone, NothingToUndo and AlreadyBack as Skipped, and everything else
    // as Kept; a later undo takes up only the Kept rows again.
    switch (outcome) {
    case UndoOutcome::Undone:
        return JournalUndo::Undone;
    case UndoOutcome::NothingToUndo:
    case UndoOutcome::AlreadyBack:
        return JournalUndo::Skipped;
    case UndoOutcome::Taken:
    case UndoOutcome::Gone:
    case UndoOutcome::Changed:
    case UndoOutcome::Failed:
        break;
    }
    return JournalUndo::Kept;
}

} // namespace

int UndoResult::count(UndoOutcome outcome) const
{
    // Counts the files that ended with `outcome`; 0 when none did.
    return int(std::count_if(files.begin(), files.end(),
                             [outcome](const UndoneFile &file) { return file.outcome == outcome; }));
}

UndoResult UndoAction(Catalogue &catalogue, std::int64_t number, JobProgress &progress)
{
    ActionJournal journal(catalogue);
    UndoResult result;
    const std::optional<JournalAction> action = journal.action(number);
    if (!action)
        throw DbError(QStringLiteral("There is no action %1 in the history").arg(number));
    result.action = *action;
    std::vector<JournalFile> rows = journal.files(number);
    // A file settled by an earlier undo that was stopped stays as that undo left it.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const JournalFile &row) {
                                  return row.undo == JournalUndo::Undone || row.undo == JournalUndo::Skipped;
                              }),
               rows.end());
    // Rows are undone in reverse of the order journal.files gives them.
    std::reverse(rows.begin(), rows.end());
    std::int64_t bytesTotal = 0;
    for (const JournalFile &row : rows)
        bytesTotal += row.size;
    // The totals count only the rows still to be done.
    progress.setTotals(std::int64_t(rows.size()), bytesTotal);
    progress.setFiles(0);
    progress.setBytes(0);

    Undoer undoer(result.action);
    for (const JournalFile &row : rows) {
        // Checked before each file, so a stop never breaks off a file halfway.
        if (progress.stopRequested()) {
            result.stopped = true;
            break;
        }
        progress.setCurrentFolder(row.source);
        UndoneFile done = undoer.undo(row);
        // Written at once, row by row, so a stop or kill keeps what has been undone so far.
        journal.setUndo(row.number, Recorded(done.outcome), done.note);
        result.files.push_back(std::move(done));
        progress.setFiles(std::int64_t(result.files.size()));
        progress.addBytes(row.size);
    }
    // Only an undo that went through every remaining row marks the action undone; a stopped one
    // leaves the action open for another run.
    if (!result.stopped) {
        result.action.undoneAt = QDateTime::currentSecsSinceEpoch();
        journal.markUndone(number, result.action.undoneAt);
    }
    return result;
}

} // namespace cdk
