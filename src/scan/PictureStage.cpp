/*
 * Decoder threads started by the constructor take paths from the bounded queue that add() fills,
 * decode each through the codec, and gather the thumbnails into batches written to the thumbnail
 * store. The queue, the batch, the counts and the failures share m_mutex, while the store has its
 * own mutex, so one batch is written while decoding goes on. finish() runs once after the walk: it
 * drains or drops the queue, joins the threads, writes the last partial batch and reports the
 * failures. A store failure closes the queue, so later adds are dropped.
 */
#include "scan/PictureStage.h"

#include "core/Error.h"
#include "store/NumberedFiles.h"
#include "store/ThumbnailStore.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace cdk {

namespace {

// Enough for the decoding never to run dry while the walk reads a large file; a few hundred KB.
constexpr std::size_t kQueued = 2048;
// Thumbnails written per transaction.
constexpr std::size_t kBatch = 64;

} // namespace

PictureStage::PictureStage(const PictureCodec &codec, const QString &databaseDirectory, std::int64_t volume)
    : m_codec(codec), m_databaseDirectory(databaseDirectory), m_volume(volume)
{
    // The walk keeps one core reading and hashing; decoding takes the others.
    const unsigned decoders = std::clamp(std::thread::hardware_concurrency(), 2u, 9u) - 1;
    for (unsigned i = 0; i < decoders; ++i)
        m_decoders.emplace_back([this] { decode(true); });
}

PictureStage::~PictureStage()
{
    stopDecoding(true);
}

void PictureStage::stopDecoding(bool dropQueued)
{
    {
        std::lock_guard lock(m_mutex);
        // The decoders wait until the queue is non-empty or closed, so closing wakes them; when
        // the queue is not dropped, each keeps decoding until it is empty.
        if (dropQueued)
            m_queue.clear();
        m_closed = true;
    }
    m_changed.notify_all();
    for (std::thread &decoder : m_decoders)
        decoder.join();
    m_decoders.clear();
}

void PictureStage::add(std::int64_t file, const QString &path)
{
    if (!m_codec.mayBePicture(path)) {
        std::lock_guard lock(m_mutex);
        ++m_counts.notPictures;
        return;
    }
    std::unique_lock lock(m_mutex);
    // A walk far ahead of the decoding decodes the oldest picture itself rather than wait: the core
    // it walks on would stand idle meanwhile.
    while (m_queue.size() >= kQueued && !m_closed) {
        std::pair<std::int64_t, QString> oldest = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        decodeOne(oldest.first, oldest.second);
        lock.lock();
    }
    // After a failure of the store nothing more can be kept.
    if (m_closed)
        return;
    m_queue.emplace_back(file, path);
    lock.unlock();
    m_changed.notify_all();
}

PictureCounts PictureStage::finish(JobReporter &reporter, bool stopped)
{
    // The walk is over: its thread decodes beside the others until the queue is empty.
    if (!stopped)
        decode(false);
    stopDecoding(stopped);
    // The decoders are joined by now, so only this thread touches m_batch; the leftover batch of
    // fewer than kBatch pictures is written here, and resetting the store closes it.
    store(m_batch);
    m_store.reset();
    for (const auto &[path, why] : m_failures)
        reporter.fileFailed(QStringLiteral("Cannot decode picture: ") + path, why);
    m_failures.clear();
    return m_counts;
}

void PictureStage::decode(bool waitForMore)
{
    for (;;) {
        std::pair<std::int64_t, QString> next;
        {
            std::unique_lock lock(m_mutex);
            // The call from finish returns once the queue is empty instead of waiting for a close
            // that only comes after it returns.
            if (!waitForMore && m_queue.empty())
                return;
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
            if (m_queue.empty())
                return;
            next = std::move(m_queue.front());
            m_queue.pop_front();
        }
        m_changed.notify_all();
        decodeOne(next.first, next.second);
    }
}

void PictureStage::decodeOne(std::int64_t file, const QString &path)
{
    PictureFacts read = m_codec.read(path);
    std::vector<StoredPicture> full;
    {
        std::lock_guard lock(m_mutex);
        switch (read.outcome) {
        case PictureFacts::Outcome::Picture:
            ++m_counts.pictures;
            m_batch.push_back(
                StoredPicture{file, m_volume, std::move(read.thumbnail), read.hash, read.colour});
            break;
        case PictureFacts::Outcome::NotPicture:
            ++m_counts.notPictures;
            break;
        case PictureFacts::Outcome::Failed:
            ++m_counts.failed;
            m_failures.emplace_back(path, read.error);
            break;
        }
        // The full batch is swapped out under the lock and written outside it, so the other
        // decoders fill a fresh batch while the store writes.
        if (m_batch.size() >= kBatch)
            full.swap(m_batch);
    }
    store(full);
}

void PictureStage::store(std::vector<StoredPicture> &batch)
{
    if (batch.empty())
        return;
    try {
        std::lock_guard lock(m_storeMutex);
        if (!m_store)
            m_store.emplace(m_databaseDirectory);
        m_store->write(batch);
    } catch (const Error &e) {
        {
            std::lock_guard lock(m_mutex);
            // These pictures were counted when they were decoded; because the write failed, they
            // are taken back from the count.
            m_counts.pictures -= std::int64_t(batch.size());
            if (m_counts.failure.isEmpty())
                m_counts.failure = e.message();
            m_closed = true;
            m_queue.clear();
        }
        m_changed.notify_all();
    }
    batch.clear();
}

void DropStrayThumbnails(db::Connection &catalogue, const QString &databaseDirectory, std::int64_t volume)
{
    if (!QFileInfo::exists(ThumbnailFilePath(databaseDirectory)))
        return;
    ThumbnailStore store(databaseDirectory, ThumbnailStore::OpenMode::ExistingOnly);
    const std::vector<std::int64_t> stored = store.files(volume);
    const std::vector<std::int64_t> held = VolumeFileNumbers(catalogue, volume);
    std::vector<std::int64_t> stray;
    // std::set_difference needs both lists sorted ascending; the numbers stored but not held by
    // the catalogue are the stray ones.
    std::set_difference(stored.cbegin(), stored.cend(), held.cbegin(), held.cend(), std::back_inserter(stray));
    if (!stray.empty())
        store.deleteFiles(stray);
}

} // namespace cdk
