#include "duplicates/JournalRecorder.h"

#include "platform/HeldFile.h"
#include "platform/Trash.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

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
    return JournalKind::Trash;
}

std::vector<JournalSource> JournalSources(const DuplicateActionPlan &plan, const std::vector<ChosenDuplicate> &chosen)
{
    std::vector<JournalSource> sources;
    sources.reserve(plan.acted.size());
    for (const std::size_t index : plan.acted) {
        const ChosenDuplicate &file = chosen[index];
        sources.push_back(JournalSource{file.path, file.size, file.checked.crc32, {}, file.twinVolumeNumber,
                                        file.twinVolumeName, file.twinPath, file.match});
    }
    return sources;
}

JournalRecorder::JournalRecorder(Catalogue &catalogue, FileAction action, const QString &folder,
                                 const QString &target, std::vector<JournalSource> sources, std::int64_t keep)
    : m_catalogue(catalogue), m_journal(catalogue), m_kind(action), m_sources(std::move(sources)), m_rows(m_sources.size(), 0),
      m_targets(m_sources.size())
{
    m_action = m_journal.startAction(JournalKindOf(action), folder, action == FileAction::Trash ? QString() : target,
                                     keep);
}

void JournalRecorder::starting(std::size_t index, const platform::FileStamp &file, const QString &target)
{
    if (index >= m_rows.size())
        return;
    m_targets[index] = target;
    db::Transaction transaction(m_catalogue.connection());
    writeFinish();
    if (m_rows[index] == 0)
        m_rows[index] = m_journal.addFile(m_action, m_sources[index], JournalIdentity{file.device, file.inode}, target);
    else
        m_journal.setTarget(m_rows[index], target);
    transaction.commit();
}

void JournalRecorder::finished(std::size_t index, const FileResult &result)
{
    if (index >= m_rows.size())
        return;
    // A file the job never came to has nothing to record; every other one has its row, also one that
    // failed before anything was touched, so the history counts it.
    if (m_rows[index] == 0 && result.outcome == FileOutcome::NotHandled)
        return;
    if (m_rows[index] == 0) {
        db::Transaction transaction(m_catalogue.connection());
        writeFinish();
        m_rows[index] = m_journal.addFile(m_action, m_sources[index], JournalIdentity{}, QString());
        transaction.commit();
    }
    JournalIdentity target;
    if (result.outcome == FileOutcome::Done) {
        // Who the file is now: in the trash, under the name its record has (info/NAME.trashinfo and
        // files/NAME), or at its new path.
        const QString now = m_kind == FileAction::Trash ? platform::TrashedFileOfRecord(m_targets[index]) : result.target;
        target = IdentityOf(platform::StampOfName(now));
    }
    m_waiting = Finish{m_rows[index], StateOf(result.outcome), target, result.copyMd5, result.error};
}

void JournalRecorder::ended()
{
    db::Transaction transaction(m_catalogue.connection());
    writeFinish();
    transaction.commit();
}

void JournalRecorder::writeFinish()
{
    if (!m_waiting)
        return;
    m_journal.finishFile(m_waiting->file, m_waiting->state, m_waiting->target, m_waiting->copyMd5, m_waiting->error);
    m_waiting.reset();
}

} // namespace cdk
