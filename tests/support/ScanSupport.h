#pragma once

#include "duplicates/FileActions.h"
#include "scan/ScanJob.h"
#include "scan/VolumeCataloguer.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace cdk::test {

// Keeps every report of a job for the test to look at.
class RecordingReporter final : public JobReporter
{
public:
    void fileFailed(const QString &statusText, const QString &reason) override
    {
        statusTexts << statusText;
        reasons << reason;
    }
    void folderSkipped(const QString &folder, const QString &reason) override
    {
        skippedFolders << folder;
        reasons << reason;
    }

    QStringList statusTexts;
    QStringList skippedFolders;
    QStringList reasons;
};

// A listing order given folder by folder as entry names (relative to the walk's root, "" for the
// root itself); folders not named keep the system's order. `onList` runs when a folder is listed,
// before its entries are walked.
struct FixedOrder
{
    QString root;
    std::map<QString, QStringList> names;
    std::function<void(const QString &relative)> onList;

    EntryOrder order() const
    {
        return [this](const QString &folder, std::vector<platform::DirEntry> &entries) {
            const QString relative = folder == root ? QString() : folder.mid(root.size() + 1);
            if (onList)
                onList(relative);
            const auto it = names.find(relative);
            if (it == names.end())
                return;
            const QStringList &wanted = it->second;
            std::stable_sort(entries.begin(), entries.end(), [&wanted](const auto &a, const auto &b) {
                return wanted.indexOf(a.name) < wanted.indexOf(b.name);
            });
        };
    }
};

// Catalogues `root` as a new volume of the catalogue in `databaseDirectory`, for a test's fixture;
// its number, or 0 when the walk failed.
inline std::int64_t AddFixtureVolume(const QString &databaseDirectory, const QString &root,
                                     const QString &name, bool withMd5 = false)
{
    JobProgress progress;
    RecordingReporter reporter;
    const AddVolumeResult added =
        AddVolume({databaseDirectory, root, name, withMd5, {}, {}}, progress, reporter);
    return added.failure.isEmpty() ? added.mediaNum : 0;
}

// Runs a file action whose progress nobody watches.
inline FileActionReport RunUnwatched(FileActionJob &&job)
{
    JobProgress progress;
    return job.run(progress);
}
inline FileActionReport RunUnwatched(FileActionJob &job)
{
    return RunUnwatched(std::move(job));
}

} // namespace cdk::test
