#pragma once

#include "scan/ScanJob.h"
#include "store/Database.h"

namespace cdk {

// What a walk does with the folders and files it meets.
class TreeVisitor
{
public:
    virtual ~TreeVisitor() = default;
    // The folder could be listed and its entries follow.
    virtual void enterFolder(const QString &folder) = 0;
    virtual void file(const QString &folder, const platform::DirEntry &entry) = 0;
    virtual void leaveFolder(const QString &folder) = 0;
};

// Walks `root` depth-first: each subfolder is walked the moment it is met in its parent's listing.
// Only regular files reach the visitor; links to folders are not followed and other file systems
// mounted below the root are not entered. A folder that cannot be listed is reported and left
// out with its subtree. The stop request is read after every entry. Returns false when stopped;
// an exception of the visitor ends the walk and goes on to the caller.
bool WalkTree(const QString &root, TreeVisitor &visitor, const JobProgress &progress, JobReporter &reporter,
              const EntryOrder &order = {});

// A visitor that writes rows for what it meets, in the batches of a BatchTransaction.
class RecordingVisitor : public TreeVisitor
{
public:
    // Writes the totals kept in memory (file counts) so that they match the rows written so far.
    virtual void storeCounts() = 0;

protected:
    // Counts one written row towards the current batch.
    void rowWritten() { m_batch->rowWritten(); }

private:
    friend ScanOutcome RecordTree(db::Connection &, const QString &, RecordingVisitor &, const JobProgress &,
                                  JobReporter &, const EntryOrder &);
    db::BatchTransaction *m_batch = nullptr;
};

// Walks `root` with `visitor` inside a batch transaction. Stopped or failed, what was recorded is
// committed with its counts; a failure is said in the outcome, never thrown. Files and folders
// in the outcome are for the caller to fill in.
ScanOutcome RecordTree(db::Connection &db, const QString &root, RecordingVisitor &visitor,
                       const JobProgress &progress, JobReporter &reporter, const EntryOrder &order);

} // namespace cdk
