#pragma once

#include "duplicates/DuplicateActionPlan.h"
#include "duplicates/FileActions.h"
#include "store/ActionJournal.h"

#include <optional>
#include <vector>

namespace cdk {

class Catalogue;

// Keeps one action on record in the catalogue's journal as the file-action job takes it: each file's
// row is written and committed before the step that touches the file (with where it is to go: the
// new path, or the trash's record of it), so a kill at any moment leaves rows that tell what may have
// been done. How a step ended goes in with the next file's row, in the same commit, and with the
// job's end: one commit per file.
class JournalRecorder final : public FileActionRecorder
{
public:
    // Starts the action in the journal, which then keeps the newest `keep` actions. `sources` follows
    // the job's list of files: what the check knew of each.
    JournalRecorder(Catalogue &catalogue, FileAction action, const QString &folder, const QString &target,
                    std::vector<JournalSource> sources, std::int64_t keep);

    std::int64_t action() const { return m_action; }

    void starting(std::size_t index, const platform::FileStamp &file, const QString &target) override;
    void finished(std::size_t index, const FileResult &result) override;
    void ended() override;

private:
    struct Finish
    {
        std::int64_t file = 0;
        JournalState state = JournalState::Pending;
        JournalIdentity target;
        QByteArray copyMd5;
        QString error;
    };
    // Writes the end of the last step, if one waits.
    void writeFinish();

    Catalogue &m_catalogue;
    ActionJournal m_journal;
    std::optional<Finish> m_waiting;
    FileAction m_kind;
    std::int64_t m_action = 0;
    std::vector<JournalSource> m_sources;
    std::vector<std::int64_t> m_rows; // 0 until the file's row is written
    std::vector<QString> m_targets;   // the latest target each file was to get
};

JournalKind JournalKindOf(FileAction action);

// What the journal records of each file a plan acts on, in the plan's order.
std::vector<JournalSource> JournalSources(const DuplicateActionPlan &plan, const std::vector<ChosenDuplicate> &chosen);

} // namespace cdk
