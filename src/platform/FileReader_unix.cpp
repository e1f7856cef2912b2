#include "platform/FileReader.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "platform/UniqueFd.h"


#include <cerrno>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {
namespace {

using Block = std::unique_ptr<std::uint8_t[]>;

// A scan reads millions of mostly small files, so each thread keeps its block between calls instead
// of paying for a fresh one per file. The block is taken out of the slot while in use: a nested call
// from inside `consume` finds the slot empty and gets a block of its own.
class BlockLease final
{
public:
    BlockLease() : m_block(std::move(t_spare))
    {
        if (!m_block)
            m_block = std::make_unique_for_overwrite<std::uint8_t[]>(kReadBlockSize);
    }
    ~BlockLease() { t_spare = std::move(m_block); }
    BlockLease(const BlockLease &) = delete;
    BlockLease &operator=(const BlockLease &) = delete;

    std::uint8_t *data() const { return m_block.get(); }

private:
    static thread_local Block t_spare;
    Block m_block;
};

thread_local Block BlockLease::t_spare;

thread_local const std::atomic<bool> *t_stop = nullptr;

[[noreturn]] void Fail(const char *what, const QString &path, int error)
{
    throw IoError(QStringLiteral("Cannot %1 %2: %3").arg(QLatin1String(what), path, qt_error_string(error)));
}


} // namespace

StopReadsWhen::StopReadsWhen(const std::atomic<bool> &stop) : m_outer(std::exchange(t_stop, &stop)) {}

StopReadsWhen::~StopReadsWhen()
{
    t_stop = m_outer;
}

void ReadFileBlocks(const QString &path, const std::function<void(const std::uint8_t *, std::size_t)> &consume,
                    std::int64_t knownSize)
{
    // Without O_NONBLOCK, opening a FIFO that was put in the file's place would wait for a writer
    // forever; with it, the open returns and the check below turns the FIFO away. On a regular
    // file the flag changes nothing.
    UniqueFd file(::open(ToNativeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0)
        Fail("open", path, errno);
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        Fail("read", path, errno);
    if (!S_ISREG(st.st_mode))
        throw IoError(QStringLiteral("Cannot read %1: it is no longer a regular file").arg(path));
    const BlockLease block;
    bool advised = false;
    std::int64_t total = 0;
    for (bool first = true;; first = false) {
        if (t_stop && t_stop->load(std::memory_order_relaxed))
            throw ReadStopped{};
        const ssize_t got = ::read(file.get(), block.data(), kReadBlockSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            Fail("read", path, errno);
        }
        if (got == 0)
            break;
        total += got;
        if (std::size_t(got) == kReadBlockSize && !advised) {
            // Only advice, and only worth its system call for a file that needs more than one read.
            ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            advised = true;
        }
        consume(block.data(), static_cast<std::size_t>(got));
        if (first && got == knownSize && std::size_t(got) < kReadBlockSize)
            break;
    }
    if (knownSize >= 0 && total != knownSize)
        throw IoError(
            QStringLiteral("Cannot read %1: its size changed while it was read (%2 bytes listed, %3 read)")
                .arg(path)
                .arg(knownSize)
                .arg(total));
    if (file.close() != 0)
        Fail("close", path, errno);
}

SequentialFile::SequentialFile(const QString &path)
    : m_path(path), m_fd(::open(ToNativeName(path).constData(), O_RDONLY | O_CLOEXEC))
{
    if (m_fd < 0)
        throw IoError(QStringLiteral("Cannot open %1: %2").arg(path, qt_error_string(errno)));
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

SequentialFile::~SequentialFile()
{
    ::close(m_fd);
}

std::size_t SequentialFile::fill(std::uint8_t *buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(m_fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(m_path, qt_error_string(errno)));
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

} // namespace cdk::platform
