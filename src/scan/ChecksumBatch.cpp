#include "scan/ChecksumBatch.h"

#include "core/Error.h"
#include "platform/FileReader.h"
#include "scan/Checksum.h"
#include "scan/Md5Lanes.h"

#include <memory>
#include <vector>

namespace cdk {
namespace {

// Beyond this a file's own blocks keep one core busy long enough that hashing it beside others
// gains little, and holding it whole would cost its size in memory.
constexpr std::int64_t kLaneFileLimit = 64 * 1024;
// The most the small files waiting for the lanes hold; then they are hashed, and the memory used again.
constexpr std::size_t kHeldBytes = 4 * 1024 * 1024;

// The small files read whole so far, waiting to be hashed together.
class LaneGroup final
{
public:
    // Room for what is held before hashing, one more file, and the byte that shows a file has grown.
    LaneGroup() : m_bytes(std::make_unique_for_overwrite<std::uint8_t[]>(kHeldBytes + kLaneFileLimit + 1)) {}

    // Reads `file` whole; the file is not held when that fails (the exception goes on to the caller).
    void read(FileToSum &file)
    {
        const std::size_t size = std::size_t(file.size);
        platform::ReadWholeFile(file.path, file.listed, m_bytes.get() + m_used, size);
        m_held.push_back(Held{&file, m_used, size});
        m_used += size;
        if (m_used >= kHeldBytes)
            hash();
    }

    void hash()
    {
        if (m_held.empty())
            return;
        std::vector<std::span<const std::uint8_t>> messages;
        messages.reserve(m_held.size());
        for (const Held &held : m_held) {
            const std::span<const std::uint8_t> bytes(m_bytes.get() + held.start, held.count);
            Checksummer crc(false);
            crc.update(bytes.data(), bytes.size());
            held.file->crc32 = crc.crc32();
            messages.push_back(bytes);
        }
        std::vector<Md5Digest> digests(messages.size());
        Md5Messages(messages, digests);
        for (std::size_t i = 0; i < m_held.size(); ++i)
            m_held[i].file->md5 = digests[i];
        drop();
    }

    // Forgets what is held, unhashed.
    void drop()
    {
        m_held.clear();
        m_used = 0;
    }

private:
    struct Held
    {
        FileToSum *file;
        std::size_t start;
        std::size_t count;
    };

    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_used = 0;
    std::vector<Held> m_held;
};

void Sum(FileToSum &file)
{
    Checksummer sums(file.withMd5);
    platform::ReadFileBlocks(
        file.path, [&sums](const std::uint8_t *data, std::size_t count) { sums.update(data, count); }, file.size,
        file.listed);
    file.crc32 = sums.crc32();
    file.md5 = sums.md5();
}

} // namespace

std::size_t ReadChecksumsOf(std::span<FileToSum> files)
{
    // One group for the thread's life: the memory of its bytes is taken once, not once a batch.
    thread_local LaneGroup group;
    const auto readOne = [](FileToSum &file) {
        if (file.withMd5 && file.size <= kLaneFileLimit)
            group.read(file);
        else
            Sum(file);
    };
    // The walk looks at a stop between files: a file it handed on is read unless it is large enough
    // for the stop to be worth honouring inside it.
    static const std::atomic<bool> kNever{false};
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileToSum &file = files[i];
        try {
            if (file.size < std::int64_t(platform::kReadBlockSize)) {
                const platform::StopReadsWhen wholeFile(kNever);
                readOne(file);
            } else {
                readOne(file);
            }
        } catch (const IoError &e) {
            file.crc32 = 0;
            file.md5 = {};
            file.unread = true;
            file.failure = e.message();
        } catch (const platform::ReadStopped &) {
            group.hash();
            return i;
        } catch (...) {
            // The group must not keep pointers into a batch that is gone.
            group.drop();
            throw;
        }
    }
    group.hash();
    return files.size();
}

} // namespace cdk
