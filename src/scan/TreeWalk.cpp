#include "scan/TreeWalk.h"

#include "core/Error.h"

namespace cdk {

namespace {

struct Walk
{
    TreeVisitor &visitor;
    const JobProgress &progress;
    JobReporter &reporter;
    const EntryOrder &order;

    bool folder(const QString &path)
    {
        std::vector<platform::DirEntry> entries;
        try {
            entries = platform::ListDirectory(path);
        } catch (const IoError &e) {
            reporter.folderSkipped(path, e.message());
            return !progress.stopRequested();
        }
        if (order)
            order(path, entries);

        visitor.enterFolder(path);
        bool goOn = true;
        for (const platform::DirEntry &entry : entries) {
            if (entry.kind == platform::EntryKind::Folder && entry.sameFileSystem)
                goOn = folder(platform::JoinPath(path, entry.name));
            else if (entry.kind == platform::EntryKind::File)
                visitor.file(path, entry);
            if (!goOn || progress.stopRequested()) {
                goOn = false;
                break;
            }
        }
        visitor.leaveFolder(path);
        return goOn;
    }
};

} // namespace

bool WalkTree(const QString &root, TreeVisitor &visitor, const JobProgress &progress, JobReporter &reporter,
              const EntryOrder &order)
{
    Walk walk{visitor, progress, reporter, order};
    return walk.folder(root);
}

ScanOutcome RecordTree(db::Connection &db, const QString &root, RecordingVisitor &visitor,
                       const JobProgress &progress, JobReporter &reporter, const EntryOrder &order)
{
    ScanOutcome outcome;
    try {
        db::BatchTransaction batch(db, [&visitor] { visitor.storeCounts(); });
        visitor.m_batch = &batch;
        try {
            outcome.stopped = !WalkTree(root, visitor, progress, reporter, order);
        } catch (const Error &e) {
            outcome.failure = e.message();
        }
        batch.commit();
    } catch (const Error &e) {
        if (outcome.failure.isEmpty())
            outcome.failure = e.message();
    }
    visitor.m_batch = nullptr;
    return outcome;
}

} // namespace cdk
