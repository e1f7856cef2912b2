#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace cdk {

// Every long task of the program (adding a volume, checking a folder, importing, exporting,
// deleting a volume, clearing the catalogue, acting on files, a wildcard search) is a job of one
// shape: it takes its parameters, runs on a worker thread, publishes its progress here, tells each
// failure that does not end it to a JobReporter, honours a stop request within a second, and
// returns its result. Whoever shows it, a dialog or a terminal line, reads the newest values here
// at its own pace, so showing progress never slows the work; the values are exact once the job
// has ended. A job that must ask the user in the middle (a name clash) does so through an
// interface of its own that the caller answers on its thread.
class JobProgress final
{
public:
    // Items done: files recorded or read, lines imported, hits found, files acted on.
    std::int64_t files() const { return m_files.load(std::memory_order_relaxed); }
    // Bytes read or written so far, where the job handles file contents.
    std::int64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    // How many items and bytes the whole job has, where it knows beforehand; 0 when it does not.
    std::int64_t filesTotal() const { return m_filesTotal.load(std::memory_order_relaxed); }
    std::int64_t bytesTotal() const { return m_bytesTotal.load(std::memory_order_relaxed); }
    // The folder or file at hand.
    QString currentFolder() const;

    void requestStop() { m_stop.store(true, std::memory_order_relaxed); }
    bool stopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    // For reads that look at the request between blocks (platform::StopReadsWhen).
    const std::atomic<bool> &stopFlag() const { return m_stop; }

    // Called by the job.
    void setFiles(std::int64_t files) { m_files.store(files, std::memory_order_relaxed); }
    void addBytes(std::int64_t bytes) { m_bytes.fetch_add(bytes, std::memory_order_relaxed); }
    void setBytes(std::int64_t bytes) { m_bytes.store(bytes, std::memory_order_relaxed); }
    void setTotals(std::int64_t files, std::int64_t bytes)
    {
        m_filesTotal.store(files, std::memory_order_relaxed);
        m_bytesTotal.store(bytes, std::memory_order_relaxed);
    }
    void setCurrentFolder(const QString &folder);

    // The job waits for another program to finish its writing to the catalogue: told again and again
    // while it waits, so whoever shows the job shows it for as long as that lasts.
    void noteWaitingForWriter()
    {
        m_waitNoted.store(Now(), std::memory_order_relaxed);
    }
    bool waitingForWriter() const
    {
        const std::int64_t noted = m_waitNoted.load(std::memory_order_relaxed);
        return noted != 0 && Now() - noted < 1000;
    }

private:
    static std::int64_t Now()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    std::atomic<std::int64_t> m_files{0};
    std::atomic<std::int64_t> m_bytes{0};
    std::atomic<std::int64_t> m_filesTotal{0};
    std::atomic<std::int64_t> m_bytesTotal{0};
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_waitNoted{0}; // steady clock, milliseconds
    mutable QMutex m_mutex;
    QString m_folder = QStringLiteral("\\");
};

// What a job shows while it waits for another writer of the catalogue.
inline QString WaitingForWriterText()
{
    return QStringLiteral("Waiting for another program that is writing to the catalogue\u2026");
}

// How a job ended.
enum class JobOutcome {
    Done,    // it ran to its end
    Stopped, // a stop request ended it; what it did before is kept, and its result says what that is
    Failed,  // something ended it early; what it did before is kept, and `failure` says why
};

// What every job's result says besides its own figures: how it ended, and the words for that.
struct JobResult
{
    bool stopped = false;
    QString failure; // empty unless it failed

    JobOutcome outcome() const
    {
        return !failure.isEmpty() ? JobOutcome::Failed : stopped ? JobOutcome::Stopped : JobOutcome::Done;
    }
    // "Done", "Stopped", or "Failed: " and why.
    QString outcomeText() const;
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

} // namespace cdk
