#pragma once

#include "core/Job.h"
#include "scan/PictureCodec.h"
#include "store/ThumbnailStore.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cdk {

// What storing the thumbnails of a walk's files came to.
struct PictureCounts
{
    std::int64_t pictures = 0;    // stored with their thumbnails
    std::int64_t notPictures = 0; // files no image plugin reads: passed over, no failure
    std::int64_t failed = 0;      // pictures that could not be decoded, each reported
    // The thumbnail store itself failed (it could not be opened or written): what was stored before stays.
    QString failure;
};

// Stores the thumbnail and signature of each picture a walk records, in thumbnails.db, keyed by the
// file's number and its volume. It decodes on threads of its own (one per core but the walk's), so
// that a walk that hands it each recorded file as soon as the file has its number reads and hashes on
// while the pictures are decoded. The queue is bounded: a walk far ahead of the decoding decodes the
// oldest queued picture itself rather than hold every path in memory, and once the walk is over its
// thread decodes beside the others. Thumbnails are written in batches, each in one transaction.
class PictureStage final
{
public:
    PictureStage(const PictureCodec &codec, const QString &databaseDirectory, std::int64_t volume);
    // Drops what is still queued and waits for the pictures at hand.
    ~PictureStage();
    PictureStage(const PictureStage &) = delete;
    PictureStage &operator=(const PictureStage &) = delete;

    // The recording thread: the file numbered `file` lies at `path`.
    void add(std::int64_t file, const QString &path);
    // The job's thread, once the walk is over: decodes and stores what is queued (or, when `stopped`,
    // only the pictures at hand), then tells `reporter` of each picture that failed.
    PictureCounts finish(JobReporter &reporter, bool stopped);

private:
    // Decodes queued pictures until the queue is closed and empty, or only until it is empty.
    void decode(bool waitForMore);
    void decodeOne(std::int64_t file, const QString &path);
    void store(std::vector<StoredPicture> &batch);
    void stopDecoding(bool dropQueued);

    const PictureCodec &m_codec;
    const QString m_databaseDirectory;
    const std::int64_t m_volume;
    std::mutex m_mutex; // guards everything below but the store
    std::condition_variable m_changed;
    std::deque<std::pair<std::int64_t, QString>> m_queue;
    bool m_closed = false;
    std::vector<StoredPicture> m_batch;
    PictureCounts m_counts;
    std::vector<std::pair<QString, QString>> m_failures; // path, why
    std::mutex m_storeMutex;                             // one writer at a time
    std::optional<ThumbnailStore> m_store;
    std::vector<std::thread> m_decoders;
};

// Removes the stored thumbnails of the volume's files that the catalogue no longer holds (removed by
// an update, or rows a failed walk never committed). Throws DbError.
void DropStrayThumbnails(db::Connection &catalogue, const QString &databaseDirectory, std::int64_t volume);

} // namespace cdk
