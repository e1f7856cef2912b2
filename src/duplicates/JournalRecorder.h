#pragma once

#include "duplicates/DuplicateActionPlan.h"
#include "duplicates/FileActions.h"
#include "store/ActionJournal.h"

#include <vector>

namespace cdk {

class Catalogue;

// Keeps one action on record in the catalogue's journal as the file-action job takes it. The rows of
// the files the job plans to act on next are written and committed together before the first of them
// is touched, each with where its file is likely to go (its new path, or the trash's record of it); a
// file that then goes elsewhere has its row set right, and committed, before its step. So a kill at
// any moment leaves rows that tell what may have been done, and a row still pending after a kill is
// told done or not by what is on disk. How the steps ended goes in with the next plan's rows, in the
// same commit, and with the job's end: a commit for many files, not one for each.
class JournalRecorder final : public FileActionRecorder
{
public:
    // Starts the action in the journal, which then keeps the newest `keep` actions. `sources` follows
    // the job's list of files: what the check knew of each.
    JournalRecorder(Catalogue &catalogue, FileAction action, const QString &folder, const QString &target,
                    std::vector<JournalSource> sources, std::int64_t keep);

    std::int64_t action() const { return m_action; }

    void planned(std::size_t first, const std::vector<PlannedStep> &steps) override;
    void starting(std::size_t index, const platform::FileStamp &file, const QString &target) override;
    void finished(std::size_t index, const FileResult &result) override;
    void ended() override;

private:
    // What the journal holds of one file of the job's list.
    struct Kept
    {
        std::int64_t row = 0; // 0 until written
        QString target;
        JournalIdentity identity;
        bool started = false;  // its step may have touched it
        bool finished = false; // how it ended is known (waiting or written)
    };
    struct Finish
    {
        std::size_t index = 0;
        JournalState state = JournalState::Pending;
        JournalIdentity target;
        QByteArray copyMd5;
        QString error;
    };
    // Writes how the steps that ended since the last commit ended.
    void writeFinished();

    Catalogue &m_catalogue;
    ActionJournal m_journal;
    FileAction m_kind;
    std::int64_t m_action = 0;
    std::vector<JournalSource> m_sources;
    std::vector<Kept> m_kept;
    std::vector<Finish> m_finished; // not written yet
};

JournalKind JournalKindOf(FileAction action);

// What the journal records of each file a plan acts on, in the plan's order.
std::vector<JournalSource> JournalSources(const DuplicateActionPlan &plan, const std::vector<ChosenDuplicate> &chosen);

} // namespace cdk
