#include "scan/TreeWalk.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/Volumes.h"
#include "scan/Checksum.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace cdk {

void ReadChecksums(const QString &path, std::int64_t size, bool withMd5, FileFacts &facts,
                   JobReporter &reporter, const QString &statusText)
{
    try {
        if (withMd5) {
            Md5Digest digest{};
            facts.crc32 = FileCrc32Md5(path, digest, size);
            facts.md5 = Md5ToStored(digest);
        } else {
            facts.crc32 = FileCrc32(path, size);
        }
        facts.bytesRead = size;
    } catch (const IoError &e) {
        facts.crc32 = 0;
        facts.md5 = {};
        facts.unread = true;
        reporter.fileFailed(statusText, e.message());
    }
}

void SkippedFolders::fileFailed(const QString &statusText, const QString &reason)
{
    m_next.fileFailed(statusText, reason);
}

void SkippedFolders::folderSkipped(const QString &folder, const QString &reason)
{
    m_folders.emplace_back(folder, reason);
    m_next.folderSkipped(folder, reason);
}

QStringList SkippedFolders::folders() const
{
    QStringList folders;
    for (const auto &skipped : m_folders)
        folders << skipped.first;
    return folders;
}

std::optional<QString> SkippedFolders::reasonFor(const QString &path) const
{
    for (const auto &[folder, reason] : m_folders) {
        if (platform::LiesWithin(path, folder))
            return reason;
    }
    return std::nullopt;
}

namespace {

// The trash folders desktops keep at the root of a mounted file system: what the user threw away, not
// what the volume holds. Every user's is left out, not only the walking user's.
bool isTrashFolder(const platform::DirEntry &entry)
{
    if (entry.kind != platform::EntryKind::Folder)
        return false;
    if (entry.name == QLatin1String(".Trash"))
        return true;
    static const QLatin1String kPrefix(".Trash-");
    if (!entry.name.startsWith(kPrefix) || entry.name.size() == kPrefix.size())
        return false;
    // A user id is ASCII digits; QChar::isDigit() would take any script's digits.
    return std::all_of(entry.name.begin() + kPrefix.size(), entry.name.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

void leaveOutTrash(const QString &path, std::vector<platform::DirEntry> &entries)
{
    // Asking whether the folder is a mount root costs a system call, so only where it matters.
    if (std::none_of(entries.begin(), entries.end(), isTrashFolder) || !platform::IsMountRoot(path))
        return;
    std::erase_if(entries, isTrashFolder);
}

struct Walk
{
    TreeVisitor &visitor;
    const JobProgress &progress;
    JobReporter &reporter;
    const EntryOrder &order;
    const FileMaskList &leaveOut;

    bool folder(const QString &path, bool isRoot)
    {
        std::vector<platform::DirEntry> entries;
        try {
            entries = platform::ListDirectory(path);
        } catch (const IoError &e) {
            if (isRoot)
                throw;
            reporter.folderSkipped(path, e.message());
            return !progress.stopRequested();
        }
        leaveOutTrash(path, entries);
        if (!leaveOut.isEmpty())
            std::erase_if(entries,
                          [this](const platform::DirEntry &entry) { return leaveOut.matches(entry.name); });
        if (order)
            order(path, entries);

        visitor.enterFolder(path);
        bool goOn = true;
        for (const platform::DirEntry &entry : entries) {
            if (entry.kind == platform::EntryKind::Folder && !entry.mountPoint)
                goOn = folder(platform::JoinPath(path, entry.name), false);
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
              const EntryOrder &order, const FileMaskList &leaveOut)
{
    Walk walk{visitor, progress, reporter, order, leaveOut};
    return walk.folder(root, true);
}

namespace {

struct Event
{
    enum Kind : unsigned char { Enter, File, Leave };
    Kind kind;
    QString folder;
    QString name;
    FileFacts facts;
};
using Chunk = std::vector<Event>;

// Hands chunks of events from the walking thread to the recording thread. Bounded, so a walk that
// outruns the database waits instead of filling the memory.
class EventQueue final
{
public:
    void push(Chunk &&chunk)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_chunks.size() < kMaxChunks; });
        m_chunks.push_back(std::move(chunk));
        m_ready.notify_one();
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_one();
    }

    enum class Popped { Chunk, Idle, Closed };

    // The next chunk; Idle when none came within `wait`, Closed once the queue is closed and empty.
    Popped pop(Chunk &chunk, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_chunks.empty() || m_closed; }))
            return Popped::Idle;
        if (m_chunks.empty())
            return Popped::Closed;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_room.notify_one();
        return Popped::Chunk;
    }

private:
    static constexpr std::size_t kMaxChunks = 64;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Chunk> m_chunks;
    bool m_closed = false;
};

// Thrown on the walking thread to end the walk once the recording side has failed.
struct RecordingFailed
{
};

// The walking thread's half: examines each file and queues what the recording thread writes.
class Walker final : public TreeVisitor
{
public:
    Walker(TreeRecorder &recorder, JobProgress &progress, EventQueue &queue, const std::atomic<bool> &failed,
           ShownFolder shown)
        : m_recorder(recorder), m_progress(progress), m_queue(queue), m_failed(failed), m_shown(shown)
    {
    }

    void enterFolder(const QString &folder) override
    {
        add(Event{Event::Enter, folder, {}, {}});
        if (m_shown == ShownFolder::LastEntered)
            m_progress.setCurrentFolder(folder);
        m_folderChanged = true;
    }

    void file(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts = m_recorder.examine(folder, entry);
        m_progress.addBytes(facts.bytesRead);
        add(Event{Event::File, folder, entry.name, std::move(facts)});
        m_progress.setFiles(++m_files);
        // An estimate the walk has passed is no longer one: the share done never goes beyond all.
        const std::int64_t bytes = m_progress.bytes();
        if (m_files > m_progress.filesTotal() && m_progress.filesTotal() > 0)
            m_progress.setTotals(m_files, m_progress.bytesTotal());
        if (bytes > m_progress.bytesTotal() && m_progress.bytesTotal() > 0)
            m_progress.setTotals(m_progress.filesTotal(), bytes);
        // The folder of the last file changes only where the walk enters or leaves a folder.
        if (m_shown == ShownFolder::OfLastFile && m_folderChanged) {
            m_progress.setCurrentFolder(folder);
            m_folderChanged = false;
        }
    }

    void leaveFolder(const QString &) override
    {
        add(Event{Event::Leave, {}, {}, {}});
        m_folderChanged = true;
    }

    void flush()
    {
        if (!m_chunk.empty())
            m_queue.push(std::exchange(m_chunk, {}));
    }

private:
    void add(Event &&event)
    {
        if (m_failed.load(std::memory_order_relaxed))
            throw RecordingFailed{};
        m_chunk.push_back(std::move(event));
        // Small chunks keep the two threads close; the lock is taken once a chunk, not once a file.
        if (m_chunk.size() == 256)
            flush();
    }

    TreeRecorder &m_recorder;
    JobProgress &m_progress;
    EventQueue &m_queue;
    const std::atomic<bool> &m_failed;
    const ShownFolder m_shown;
    Chunk m_chunk;
    std::int64_t m_files = 0;
    bool m_folderChanged = true;
};

} // namespace

void EstimateTotalsOfMount(const QString &root, bool readsEveryFile, JobProgress &progress)
{
    if (!platform::IsMountRoot(root))
        return;
    if (const std::optional<platform::FileSystemFacts> fileSystem = platform::FileSystemOf(root))
        progress.setTotals(fileSystem->usedFiles, readsEveryFile ? fileSystem->usedBytes : 0);
}

ScanOutcome RecordTree(db::Connection &db, const QString &root, TreeRecorder &recorder, JobProgress &progress,
                       JobReporter &reporter, const EntryOrder &order, ShownFolder shown, db::Lock lock,
                       const FileMaskList &leaveOut)
{
    ScanOutcome outcome;
    EventQueue queue;
    std::atomic<bool> failed{false};
    QString recordingFailure;
    db::BatchTransaction batch(
        db, [&recorder] { recorder.storeCounts(); }, lock);

    std::thread recording([&] {
        // A quiet spell means the walk is busy reading (one large file, a slow disk): the batch is
        // committed then, so that no other writer waits on it meanwhile.
        constexpr std::chrono::milliseconds kIdle(200);
        Chunk chunk;
        for (;;) {
            const EventQueue::Popped popped = queue.pop(chunk, kIdle);
            if (popped == EventQueue::Popped::Closed)
                break;
            if (failed.load())
                continue; // keep taking chunks so the walk is never left waiting
            try {
                if (popped == EventQueue::Popped::Idle) {
                    batch.commit();
                    continue;
                }
                for (const Event &event : chunk) {
                    batch.aboutToWrite();
                    switch (event.kind) {
                    case Event::Enter:
                        recorder.enterFolder(event.folder);
                        break;
                    case Event::File:
                        recorder.record(event.folder, event.name, event.facts);
                        batch.rowWritten();
                        break;
                    case Event::Leave:
                        recorder.leaveFolder();
                        break;
                    }
                }
                batch.commitIfDue();
            } catch (const Error &e) {
                recordingFailure = e.message();
                failed.store(true);
            }
        }
    });

    Walker walker(recorder, progress, queue, failed, shown);
    try {
        const platform::StopReadsWhen stopReads(progress.stopFlag());
        outcome.stopped = !WalkTree(root, walker, progress, reporter, order, leaveOut);
    } catch (const Error &e) {
        outcome.failure = e.message();
    } catch (const platform::ReadStopped &) {
        outcome.stopped = true;
    } catch (const RecordingFailed &) {
    }
    // Whatever ended the walk, what it examined is recorded.
    walker.flush();
    queue.close();
    recording.join();
    if (failed)
        outcome.failure = recordingFailure;

    try {
        // After a failure too: what was written before it is kept, with counts that match it.
        batch.commit();
    } catch (const Error &e) {
        if (outcome.failure.isEmpty())
            outcome.failure = e.message();
    }
    return outcome;
}

} // namespace cdk
