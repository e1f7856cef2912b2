#include "scan/TreeWalk.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/Volumes.h"
#include "scan/Checksum.h"
#include "scan/ChecksumBatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace cdk {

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
    QString failure; // why the file could not be read
    // Until the file is read: how to open it. It holds the file's folder open.
    platform::ListedFile listed;
};
using Chunk = std::vector<Event>;

// A chunk of events on its way from the walking thread, through a reading thread, to the recording
// thread.
struct Slot
{
    enum class State { ToRead, Reading, Read };
    Chunk chunk;
    State state = State::ToRead;
    // The first event not to be recorded: a stop came before its file was read. All of them when none.
    std::size_t cut = std::numeric_limits<std::size_t>::max();
};

// Hands chunks from the walking thread to the reading threads, and on to the recording thread in
// the order they were walked, however the readings end. Bounded, so a walk that outruns the reading
// or the database waits instead of filling the memory.
class ChunkPipeline final
{
public:
    void push(Chunk &&chunk, bool anythingToRead)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [this] { return m_slots.size() < kMaxChunks && m_unread < kReadAhead; });
        m_slots.push_back(Slot{std::move(chunk), anythingToRead ? Slot::State::ToRead : Slot::State::Read});
        if (anythingToRead)
            ++m_unread;
        if (anythingToRead)
            m_toRead.notify_one();
        else
            m_read.notify_one();
    }

    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_toRead.notify_all();
        m_read.notify_one();
    }

    // Reading threads: the oldest chunk still to be read, or null once the pipeline is closed and
    // nothing is left to read. The slot stays where it is until finished() and the recording thread
    // take it (a deque keeps its elements in place as its ends change).
    Slot *toRead()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            for (Slot &slot : m_slots) {
                if (slot.state == Slot::State::ToRead) {
                    slot.state = Slot::State::Reading;
                    return &slot;
                }
            }
            if (m_closed)
                return nullptr;
            m_toRead.wait(lock);
        }
    }

    void finished(Slot &slot)
    {
        std::lock_guard lock(m_mutex);
        slot.state = Slot::State::Read;
        --m_unread;
        m_read.notify_one();
        m_room.notify_one();
    }

    enum class Popped { Chunk, Idle, Closed };

    // Recording thread: the next chunk in walk order once it is read; Idle when none was within `wait`,
    // Closed once the pipeline is closed and empty.
    Popped pop(Slot &slot, std::chrono::milliseconds wait)
    {
        std::unique_lock lock(m_mutex);
        const auto ready = [this] {
            return (!m_slots.empty() && m_slots.front().state == Slot::State::Read) ||
                   (m_closed && m_slots.empty());
        };
        if (!m_read.wait_for(lock, wait, ready))
            return Popped::Idle;
        if (m_slots.empty())
            return Popped::Closed;
        slot = std::move(m_slots.front());
        m_slots.pop_front();
        m_room.notify_one();
        return Popped::Chunk;
    }

    // Recording thread: a failure to read a file, for the walking thread to tell.
    void report(QString statusText, QString reason)
    {
        std::lock_guard lock(m_mutex);
        m_reports.emplace_back(std::move(statusText), std::move(reason));
    }

    // Walking thread: tells `reporter` what was reported so far.
    void tellReports(JobReporter &reporter)
    {
        std::vector<std::pair<QString, QString>> reports;
        {
            std::lock_guard lock(m_mutex);
            reports.swap(m_reports);
        }
        for (const auto &[statusText, reason] : reports)
            reporter.fileFailed(statusText, reason);
    }

private:
    static constexpr std::size_t kMaxChunks = 64;
    // The walk is never more than this many chunks ahead of the reading, so that what it has handed
    // on when a stop comes is soon read.
    static constexpr std::size_t kReadAhead = 4;
    std::mutex m_mutex;
    std::condition_variable m_toRead;
    std::condition_variable m_read;
    std::condition_variable m_room;
    std::deque<Slot> m_slots;
    std::vector<std::pair<QString, QString>> m_reports;
    std::size_t m_unread = 0; // chunks to read or being read
    bool m_closed = false;
};

// Thrown on the walking thread to end the walk once the recording side has failed.
struct RecordingFailed
{
};

// Thrown on the walking thread when a stop came before a file it met was to be read: the file is not
// handed on.
struct StoppedBeforeFile
{
};

// Reads the files of a chunk that examine asked for; cuts the chunk where a stop came.
void ReadChunk(Slot &slot, const TreeRecorder &recorder, JobProgress &progress)
{
    std::vector<FileToSum> files;
    std::vector<std::size_t> events;
    for (std::size_t i = 0; i < slot.chunk.size(); ++i) {
        const Event &event = slot.chunk[i];
        if (event.kind != Event::File || !event.facts.read)
            continue;
        FileToSum &file = files.emplace_back();
        file.path = platform::JoinPath(event.folder, event.name);
        file.size = event.facts.size;
        file.listed = std::move(slot.chunk[i].listed);
        file.withMd5 = event.facts.withMd5;
        events.push_back(i);
    }
    const std::size_t done = ReadChecksumsOf(files);
    if (done < files.size())
        slot.cut = events[done];
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < done; ++i) {
        const FileToSum &file = files[i];
        FileFacts &facts = slot.chunk[events[i]].facts;
        facts.crc32 = file.crc32;
        facts.md5 = Md5ToStored(file.md5);
        facts.unread = file.unread;
        slot.chunk[events[i]].failure = file.failure;
        facts.withMd5 = facts.withMd5 && !file.unread;
        facts.bytesRead = file.unread ? 0 : file.size;
        bytes += facts.bytesRead;
        recorder.wasRead(facts);
    }
    progress.addBytes(bytes);
}

// The walking thread's half: examines each file and queues what is to be read and recorded.
class Walker final : public TreeVisitor
{
public:
    Walker(TreeRecorder &recorder, JobProgress &progress, ChunkPipeline &pipeline, JobReporter &reporter,
           const std::atomic<bool> &failed, ShownFolder shown)
        : m_recorder(recorder), m_progress(progress), m_pipeline(pipeline), m_reporter(reporter),
          m_failed(failed), m_shown(shown)
    {
    }

    void enterFolder(const QString &folder) override
    {
        add(Event{Event::Enter, folder, {}, {}, {}, {}});
        if (m_shown == ShownFolder::LastEntered)
            m_progress.setCurrentFolder(folder);
        m_folderChanged = true;
    }

    void file(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts = m_recorder.examine(folder, entry);
        if (facts.read) {
            if (m_progress.stopRequested())
                throw StoppedBeforeFile{};
            // A large file starts a chunk of its own, so that the files before it are recorded
            // while it is read.
            if (m_bytesToRead >= 0 && m_bytesToRead + facts.size > kChunkBytes)
                flush();
            m_bytesToRead = std::max<std::int64_t>(m_bytesToRead, 0) + facts.size;
            if (entry.listed.folder != m_lastFolderHeld) {
                m_lastFolderHeld = entry.listed.folder;
                ++m_foldersHeld;
            }
        }
        platform::ListedFile listed = facts.read ? entry.listed : platform::ListedFile{};
        add(Event{Event::File, folder, entry.name, std::move(facts), {}, std::move(listed)});
        // The folder of the last file changes only where the walk enters or leaves a folder.
        if (m_shown == ShownFolder::OfLastFile && m_folderChanged) {
            m_progress.setCurrentFolder(folder);
            m_folderChanged = false;
        }
    }

    void leaveFolder(const QString &) override
    {
        add(Event{Event::Leave, {}, {}, {}, {}, {}});
        m_folderChanged = true;
    }

    void flush()
    {
        m_foldersHeld = 0;
        m_lastFolderHeld.reset();
        if (!m_chunk.empty())
            m_pipeline.push(std::exchange(m_chunk, {}), std::exchange(m_bytesToRead, -1) >= 0);
        m_pipeline.tellReports(m_reporter);
    }

private:
    void add(Event &&event)
    {
        if (m_failed.load(std::memory_order_relaxed))
            throw RecordingFailed{};
        m_chunk.push_back(std::move(event));
        // Small chunks keep the threads close; the lock is taken once a chunk, not once a file. A chunk
        // ends early once it has enough to read that the other reading thread should take the next
        // files: two large files are then read at once.
        if (m_chunk.size() == 256 || m_bytesToRead >= kChunkBytes || m_foldersHeld == kFoldersHeld)
            flush();
    }

    static constexpr std::int64_t kChunkBytes = 4 * 1024 * 1024;
    // Each file to be read holds its folder open until it is read. A chunk holds at most this many
    // folders, so that the chunks waiting to be read hold a few hundred descriptors, whatever the
    // tree's shape, far below what a process may have open.
    static constexpr int kFoldersHeld = 32;

    TreeRecorder &m_recorder;
    JobProgress &m_progress;
    ChunkPipeline &m_pipeline;
    JobReporter &m_reporter;
    const std::atomic<bool> &m_failed;
    const ShownFolder m_shown;
    Chunk m_chunk;
    // What the files of the chunk that are to be read hold; -1 while none is.
    std::int64_t m_bytesToRead = -1;
    bool m_folderChanged = true;
    std::shared_ptr<const platform::OpenFolder> m_lastFolderHeld;
    int m_foldersHeld = 0;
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
    ChunkPipeline pipeline;
    std::atomic<bool> failed{false};
    std::atomic<bool> cut{false};
    std::mutex failureMutex;
    QString failure; // of the reading or the recording side
    const auto fail = [&](const QString &why) {
        std::lock_guard guard(failureMutex);
        if (failure.isEmpty())
            failure = why;
        failed.store(true);
    };
    db::BatchTransaction batch(
        db, [&recorder] { recorder.storeCounts(); }, lock);

    const auto reading = [&] {
        const platform::StopReadsWhen stopReads(progress.stopFlag());
        while (Slot *slot = pipeline.toRead()) {
            try {
                if (!failed.load())
                    ReadChunk(*slot, recorder, progress);
            } catch (const Error &e) {
                fail(e.message());
            } catch (const std::exception &e) {
                fail(QString::fromLocal8Bit(e.what()));
            }
            pipeline.finished(*slot);
        }
    };
    std::thread readers[] = {std::thread(reading), std::thread(reading)};

    std::thread recording([&] {
        // A quiet spell means the walk is busy reading (large files, a slow disk): the batch is
        // committed then, so that no other writer waits on it meanwhile.
        constexpr std::chrono::milliseconds kIdle(200);
        std::int64_t files = 0;
        Slot slot;
        for (;;) {
            const ChunkPipeline::Popped popped = pipeline.pop(slot, kIdle);
            if (popped == ChunkPipeline::Popped::Closed)
                break;
            // After a stop cut the walk short, nothing later is recorded; the chunks are still taken so
            // the walk is never left waiting.
            if (failed.load() || cut.load())
                continue;
            try {
                if (popped == ChunkPipeline::Popped::Idle) {
                    batch.commit();
                    continue;
                }
                const std::size_t end = std::min(slot.cut, slot.chunk.size());
                for (std::size_t i = 0; i < end; ++i) {
                    const Event &event = slot.chunk[i];
                    batch.aboutToWrite();
                    switch (event.kind) {
                    case Event::Enter:
                        recorder.enterFolder(event.folder);
                        break;
                    case Event::File:
                        recorder.record(event.folder, event.name, event.facts);
                        batch.rowWritten();
                        if (event.facts.unread)
                            pipeline.report(recorder.readFailureText(event.name), event.failure);
                        progress.setFiles(++files);
                        // An estimate the walk has passed is no longer one: the share done never
                        // goes beyond all.
                        if (files > progress.filesTotal() && progress.filesTotal() > 0)
                            progress.setTotals(files, progress.bytesTotal());
                        if (progress.bytes() > progress.bytesTotal() && progress.bytesTotal() > 0)
                            progress.setTotals(progress.filesTotal(), progress.bytes());
                        break;
                    case Event::Leave:
                        recorder.leaveFolder();
                        break;
                    }
                }
                if (end < slot.chunk.size())
                    cut.store(true);
                batch.commitIfDue();
            } catch (const Error &e) {
                fail(e.message());
            }
        }
    });

    Walker walker(recorder, progress, pipeline, reporter, failed, shown);
    try {
        outcome.stopped = !WalkTree(root, walker, progress, reporter, order, leaveOut);
    } catch (const Error &e) {
        outcome.failure = e.message();
    } catch (const StoppedBeforeFile &) {
        outcome.stopped = true;
    } catch (const RecordingFailed &) {
    }
    // Whatever ended the walk, what it examined is read and recorded.
    walker.flush();
    pipeline.close();
    for (std::thread &reader : readers)
        reader.join();
    recording.join();
    pipeline.tellReports(reporter);
    if (cut)
        outcome.stopped = true;
    if (failed)
        outcome.failure = failure;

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
