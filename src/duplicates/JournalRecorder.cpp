/*
 * Records a file-action job in the catalogue's action journal, as the recorder the job calls while
 * it works. The job calls planned before a batch of steps, starting before each step, finished
 * after it, and ended once at the end. m_kept holds, for each file of the job's list, its journal
 * row and what was last written to it; m_finished queues outcomes until the next transaction. Each
 * of planned, starting and ended first writes the queued outcomes in its own transaction, so
 * outcomes share a commit with the rows that follow. JournalSources builds, in the plan's order,
 * the source list the constructor takes.
 */
#include "duplicates/JournalRecorder.h"

#include "platform/HeldFile.h"
#include "platform/Trash.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

// Only Done and Failed are recorded as such; every other outcome, Changed and AlreadyThere
// included, is recorded as Left.
JournalState StateOf(FileOutcome outcome)
{
    switch (outcome) {
    case FileOutcome::Done:
        return JournalState::Done;
    case FileOutcome::Failed:
        return JournalState::Failed;
    case FileOutcome::Skipped:
    case FileOutcome::Changed:
    case FileOutcome::NotHandled:
    case FileOutcome::AlreadyThere:
        break;
    }
    return JournalState::Left;
}

JournalIdentity IdentityOf(const std::optional<platform::FileStamp> &stamp)
{
    // A missing stamp gives a default-built identity.
    return stamp ? JournalIdentity{stamp->device, stamp->inode} : JournalIdentity{};
}

} // namespace

JournalKind JournalKindOf(FileAction action)
{
    switch (action) {
    case FileAction::Trash:
        return JournalKind::Trash;
    case FileAction::Move:
        return JournalKind::Move;
    case FileAction::Copy:
        return JournalKind::Copy;
    }
    // A value outside the three listed falls back to Trash.
    return JournalKind::Trash;
}

std::vector<JournalSource> JournalSources(const DuplicateActionPlan &plan, const std::vector<ChosenDuplicate> &chosen)
{
    std::vector<JournalSource> sources;
    sources.reserve(plan.acted.size());
    // Each index of plan.acted is used unchecked on `chosen`, so it must be in range; the fourth
    // field of each source is left empty here.
    for (const std::size_t index : plan.acted) {
        const ChosenDuplicate &file = chosen[index];
        sources.push_back(JournalSource{file.path, file.size, file.checked.crc32, {}, file.twinVolumeNumber,
                                        file.twinVolumeName, file.twinPath, file.match});
    }
    return sources;
}

JournalRecorder::JournalRecorder(Catalogue &catalogue, FileAction action, const QString &folder,
                                 const QString &target, std::vector<JournalSource> sources, std::int64_t keep)
    : m_catalogue(catalogue), m_journal(catalogue), m_kind(action), m_sources(std::move(sources)),
      m_kept(m_sources.size())
{
    // A trash action records no target folder, whatever `target` is passed.
    m_action = m_journal.startAction(JournalKindOf(action), folder, action == FileAction::Trash ? QString() : target,
                                     keep);
}

void JournalRecorder::planned(std::size_t first, const std::vector<PlannedStep> &steps)
{
    db::Transaction transaction(m_catalogue.connection());
    // Outcomes queued since the last commit go into this same transaction.
    writeFinished();
    // Steps that would run past the end of the list are dropped: with 10 files, first = 8 and 4
    // steps, only files 8 and 9 are written.
    for (std::size_t step = 0; step < steps.size() && first + step < m_kept.size(); ++step) {
        Kept &kept = m_kept[first + step];
        kept.target = steps[step].target;
        kept.identity = IdentityOf(steps[step].file);
        // A file without a row gets one; a file planned again has its row's target and identity
        // replaced.
        if (kept.row == 0)
            kept.row = m_journal.addFile(m_action, m_sources[first + step], kept.identity, kept.target);
        else
            m_journal.setTarget(kept.row, kept.identity, kept.target);
    }
    transaction.commit();
}

void JournalRecorder::starting(std::size_t index, const platform::FileStamp &file, const QString &target)
{
    // An index outside the job's list is ignored.
    if (index >= m_kept.size())
        return;
    Kept &kept = m_kept[index];
    // Set before any check, so writeFinished and ended treat the file as possibly touched even
    // when its row already matched.
    kept.started = true;
    const JournalIdentity identity{file.device, file.inode};
    // As planned: the row on record says so already.
    if (kept.row != 0 && kept.target == target && kept.identity.device == identity.device &&
        kept.identity.inode == identity.inode)
        return;
    // The file goes elsewhere than planned, or is another file. Its row is set right and committed
    // before the step goes on, so a kill after this leaves a row naming where it may be.
    kept.target = target;
    kept.identity = identity;
    db::Transaction transaction(m_catalogue.connection());
    writeFinished();
    if (kept.row == 0)
        kept.row = m_journal.addFile(m_action, m_sources[index], identity, target);
    else
        m_journal.setTarget(kept.row, identity, target);
    transaction.commit();
}

void JournalRecorder::finished(std::size_t index, const FileResult &result)
{
    // An index outside the job's list is ignored.
    if (index >= m_kept.size())
        return;
    Kept &kept = m_kept[index];
    // A file the job never came to has nothing to record: its planned row goes at the end. Every
    // other one keeps its row, also one that failed before anything was touched, so the history
    // counts it.
    if (!kept.started && result.outcome == FileOutcome::NotHandled)
        return;
    // From here the file counts as finished, so ended keeps its row.
    kept.finished = true;
    JournalIdentity target;
    // Only a Done step has a new place to read; for any other outcome the target identity stays
    // default.
    if (result.outcome == FileOutcome::Done) {
        // Who the file is now: in the trash, under the name its record has (info/NAME.trashinfo and
        // files/NAME), or at its new path.
        const QString now = m_kind == FileAction::Trash ? platform::TrashedFileOfRecord(kept.target) : result.target;
        // For a trash action, kept.target is the trash record, so the file's own name is derived
        // from it. If nothing is found there, the identity stays default.
        target = IdentityOf(platform::StampOfName(now));
    }
    // Queued, not written: it goes in with the commit of the next planned, starting or ended call.
    m_finished.push_back(Finish{index, StateOf(result.outcome), target, result.copyMd5, result.error});
}

void JournalRecorder::ended()
{
    db::Transaction transaction(m_catalogue.connection());
    writeFinished();
    // After the queue is written, rows of files that were planned but neither started nor finished
    // are deleted, so the journal keeps only files the job came to.
    for (Kept &kept : m_kept) {
        if (kept.row != 0 && !kept.started && !kept.finished) {
            m_journal.forgetFile(kept.row);
            kept.row = 0;
        }
    }
    transaction.commit();
}

void JournalRecorder::writeFinished()
{
    for (const Finish &finish : m_finished) {
        Kept &kept = m_kept[finish.index];
        // A file that finished without having been planned or started gets its row here, with no
        // target.
        if (kept.row == 0)
            kept.row = m_journal.addFile(m_action, m_sources[finish.index], kept.identity, QString());
        else if (!kept.started && !kept.target.isEmpty())
            m_journal.setTarget(kept.row, kept.identity, QString()); // it never went where it was to go
        // Then its state, new identity, copy MD5 and error are written to the row.
        m_journal.finishFile(kept.row, finish.state, finish.target, finish.copyMd5, finish.error);
    }
    // Clearing makes each queued outcome get written once only.
    m_finished.clear();
}

} // namespace cdk
