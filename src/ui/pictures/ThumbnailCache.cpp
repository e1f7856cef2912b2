/*
 * Caches catalogue thumbnails as pixmaps, filling the cache lazily from one worker thread. On the
 * GUI thread, thumbnail() marks the file in m_pending and appends a request to m_wanted under the
 * mutex. The first request while no reader runs starts readWanted(), which takes batches from the
 * back of the list until it is empty. Each batch returns through a queued call to answered(),
 * which stores the pixmaps, clears the pending marks and emits ready. A generation number stamped
 * on each request lets clear() discard answers still in flight.
 */
#include "ui/pictures/ThumbnailCache.h"

#include "core/Error.h"
#include "store/ThumbnailStore.h"

#include <QFileInfo>

#include <memory>

namespace cdk::ui {

namespace {

// What the cache holds at most, in KiB of pixels: some thousand thumbnails, whatever the folder.
constexpr int kCacheKiB = 32 * 1024;
// Requests beyond this many are the oldest, scrolled past: they are dropped and asked again when
// their rows come back on screen.
constexpr std::size_t kMostWanted = 1024;
// Answers go to the GUI thread in batches of this many.
constexpr std::size_t kBatch = 16;

} // namespace

ThumbnailCache::ThumbnailCache(DirectorySource directory, int side, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_side(side), m_pixmaps(kCacheKiB)
{
    m_pool.setMaxThreadCount(1);
}

ThumbnailCache::~ThumbnailCache()
{
    {
        std::lock_guard lock(m_mutex);
        // Emptying the queue makes the running reader return after its current batch, so
        // waitForDone() waits for at most that batch.
        m_wanted.clear();
    }
    m_pool.waitForDone();
}

std::optional<QPixmap> ThumbnailCache::thumbnail(std::int64_t file, int tag)
{
    // A cache hit also marks the entry as recently used.
    if (const QPixmap *known = m_pixmaps.object(file))
        return *known;
    // A file already requested is not queued again; the caller waits for ready.
    if (m_pending.contains(file))
        return std::nullopt;
    const QString directory = m_directory();
    // Without a catalogue directory every file answers as having no thumbnail, and nothing is
    // cached, so the next call asks the source again.
    if (directory.isEmpty())
        return QPixmap();
    m_pending.insert(file);
    bool start = false;
    {
        std::lock_guard lock(m_mutex);
        m_wanted.push_back(Wanted{file, tag, m_generation, directory});
        // Trims the oldest requests from the front. With 1030 queued, the first 6 are erased and
        // their pending marks removed, so a later call for one of them queues it afresh.
        if (m_wanted.size() > kMostWanted) {
            const auto dropped = m_wanted.begin() + std::ptrdiff_t(m_wanted.size() - kMostWanted);
            for (auto it = m_wanted.begin(); it != dropped; ++it)
                m_pending.remove(it->file);
            m_wanted.erase(m_wanted.begin(), dropped);
        }
        // Only the call that turns m_reading on starts a reader. A running reader picks up this
        // request itself, because it clears the flag only under the same lock, on finding the list
        // empty.
        start = !m_reading;
        m_reading = true;
    }
    if (start)
        m_pool.start([this] { readWanted(); });
    return std::nullopt;
}

void ThumbnailCache::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted.clear();
    }
    // Requests already taken by the reader carry the old generation, so answered() ignores their
    // answers.
    ++m_generation;
    m_pixmaps.clear();
    m_pending.clear();
    m_failureTold = false;
}

void ThumbnailCache::readWanted()
{
    // One store while the requests name the same catalogue; a catalogue without thumbnails answers
    // "none" to everything.
    std::unique_ptr<ThumbnailStore> store;
    QString storeDirectory;
    QString storeError;
    for (;;) {
        std::vector<Answer> answers;
        {
            std::lock_guard lock(m_mutex);
            // The flag is cleared under the lock when the list is empty, so any request pushed
            // after this starts a new reader.
            if (m_wanted.empty()) {
                m_reading = false;
                return;
            }
            // The newest first: the rows on screen now.
            while (!m_wanted.empty() && answers.size() < kBatch) {
                answers.push_back(Answer{std::move(m_wanted.back()), {}});
                m_wanted.pop_back();
            }
        }
        QString error;
        for (Answer &answer : answers) {
            // One batch may name different directories after a catalogue change; the store is
            // reopened only when the directory differs from the previous request's.
            if (answer.wanted.directory != storeDirectory) {
                store.reset();
                storeError.clear();
                storeDirectory = answer.wanted.directory;
                // A missing thumbnail file leaves the store null and storeError empty, so each
                // file answers with a null image and no error.
                if (QFileInfo(ThumbnailFilePath(storeDirectory)).isFile()) {
                    try {
                        store = std::make_unique<ThumbnailStore>(storeDirectory,
                                                                 ThumbnailStore::OpenMode::Reading);
                    } catch (const Error &e) {
                        storeError = e.message();
                    }
                }
            }
            // An opening failure is remembered for the directory and becomes the batch error for
            // every request to it.
            if (!storeError.isEmpty())
                error = storeError;
            if (!store)
                continue;
            try {
                const QByteArray jpeg = store->thumbnail(answer.wanted.file);
                // An empty result leaves a null image, which becomes a null pixmap: the file has
                // no thumbnail.
                if (jpeg.isEmpty())
                    continue;
                answer.image = QImage::fromData(jpeg, "JPEG");
                // Larger thumbnails are shrunk to fit m_side square, e.g. 320x240 with a side of
                // 96 gives 96x72.
                if (answer.image.width() > m_side || answer.image.height() > m_side)
                    answer.image =
                        answer.image.scaled(m_side, m_side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            } catch (const Error &e) {
                error = e.message();
            }
        }
        // The answers are copied into the queued call, which runs answered() on this object's
        // thread.
        QMetaObject::invokeMethod(
            this, [this, answers, error] { answered(answers, error); }, Qt::QueuedConnection);
    }
}

void ThumbnailCache::answered(const std::vector<Answer> &answers, const QString &error)
{
    bool current = false;
    for (const Answer &answer : answers) {
        // Answers from before the last clear() are skipped; clear() already removed their pending
        // marks.
        if (answer.wanted.generation != m_generation)
            continue;
        current = true;
        m_pending.remove(answer.wanted.file);
        auto *pixmap = new QPixmap(QPixmap::fromImage(answer.image));
        // The cost is the image size in KiB, at least 1. A 96x72 image at 4 bytes per pixel is
        // 27,648 bytes, cost 27; a null image costs 1.
        m_pixmaps.insert(answer.wanted.file, pixmap, std::max(1, int(answer.image.sizeInBytes() / 1024)));
        emit ready(answer.wanted.file, answer.wanted.tag);
    }
    // An error from a batch that was wholly stale is not told, and only the first error after
    // clear() is emitted.
    if (current && !error.isEmpty() && !m_failureTold) {
        m_failureTold = true;
        emit failed(error);
    }
}

} // namespace cdk::ui
