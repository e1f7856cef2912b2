#pragma once

#include "platform/Directory.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace cdk {

// What a running scan publishes for whoever shows it, and the stop request it honours.
// The job only stores values here; a dialog or a terminal line reads the newest ones at its own
// pace, so showing progress never slows the work. The values are exact once the job has ended.
class JobProgress final
{
public:
    std::int64_t files() const { return m_files.load(std::memory_order_relaxed); }
    QString currentFolder() const;

    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    // For reads that look at the request between blocks (platform::StopReadsWhen).
    const std::atomic<bool> &stopFlag() const { return m_stop; }

    // Called by the job.
    void setFiles(std::int64_t files) { m_files.store(files, std::memory_order_relaxed); }
    void setCurrentFolder(const QString &folder);

private:
    std::atomic<std::int64_t> m_files{0};
    std::atomic<bool> m_stop{false};
    mutable QMutex m_mutex;
    QString m_folder = QStringLiteral("\\");
};

// Hears of each failure that does not end the job. Called on the job's thread.
class JobReporter
{
public:
    virtual ~JobReporter() = default;
    // `statusText` is the line for the status bar ("Error in file: a.txt"); `reason` says why.
    virtual void fileFailed(const QString &statusText, const QString &reason) = 0;
    // A folder that could not be read was left out with everything below it.
    virtual void folderSkipped(const QString &folder, const QString &reason) = 0;
};

// The order in which a folder's entries are walked: the system's listing order unless the
// caller imposes another (tests do, to walk a tree in a known order).
using EntryOrder = std::function<void(const QString &folder, std::vector<platform::DirEntry> &entries)>;

// How a scan ended.
struct ScanOutcome
{
    std::int64_t files = 0;
    std::int64_t folders = 0;
    bool stopped = false;
    // Empty when the walk ran to its end or was stopped; else what ended it early.
    QString failure;
};

} // namespace cdk
