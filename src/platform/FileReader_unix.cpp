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

namespace {

// A file opened to be read, and whether it was seen to be a regular file.
struct OpenedFile
{
    UniqueFd fd;
    bool checked = false;
};

[[noreturn]] void FailNotRegular(const QString &path)
{
    throw IoError(QStringLiteral("Cannot read %1: it is no longer a regular file").arg(path));
}

void CheckRegular(int fd, const QString &path)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        Fail("read", path, errno);
    if (!S_ISREG(st.st_mode))
        FailNotRegular(path);
}

// Without O_NONBLOCK, opening a FIFO that was put in the file's place would wait for a writer forever;
// with it, the open returns and the FIFO is turned away. On a regular file the flag changes nothing.
// A plain file of known size, opened through its listed folder, is not asked what it is here (one
// system call less per file, which is much of the work on small files): it is opened without following
// a link, and a FIFO or device in its place gives itself away by its length (see FailOnLength).
OpenedFile OpenToRead(const QString &path, const ListedFile &listed, std::int64_t knownSize)
{
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    OpenedFile file;
    if (listed.folder) {
        const int flags = kFlags | (listed.viaLink ? 0 : O_NOFOLLOW);
        int fd = -1;
        if (listed.owned)
            fd = ::openat(listed.folder->fd(), listed.name.constData(), flags | O_NOATIME);
        // Not owned after all (given away since the listing): read it as anyone may.
        if (!listed.owned || (fd < 0 && errno == EPERM))
            fd = ::openat(listed.folder->fd(), listed.name.constData(), flags);
        if (fd < 0 && errno == ELOOP && !listed.viaLink)
            FailNotRegular(path); // a link put in the file's place
        file.fd = UniqueFd(fd);
    } else {
        file.fd = UniqueFd(::open(ToNativeName(path).constData(), kFlags));
    }
    if (file.fd.get() < 0)
        Fail("open", path, errno);
    if (!listed.folder || listed.viaLink || knownSize <= 0) {
        CheckRegular(file.fd.get(), path);
        file.checked = true;
    }
    return file;
}

// What was read does not fit the listing: the file changed, or is no longer a regular file at all.
[[noreturn]] void FailOnLength(const OpenedFile &file, const QString &path, std::int64_t knownSize,
                               std::int64_t total)
{
    if (!file.checked)
        CheckRegular(file.fd.get(), path);
    throw IoError(QStringLiteral("Cannot read %1: its size changed while it was read (%2 bytes listed, %3 read)")
                      .arg(path)
                      .arg(knownSize)
                      .arg(total));
}

// A read that failed on a file not yet asked what it is: a directory or a device in its place says
// so more plainly than the read's own error.
[[noreturn]] void FailOnRead(const OpenedFile &file, const QString &path, int error)
{
    if (!file.checked)
        CheckRegular(file.fd.get(), path);
    Fail("read", path, error);
}

// Reads up to `count` bytes; 0 at the end of the file.
std::size_t ReadSome(const OpenedFile &file, const QString &path, std::uint8_t *into, std::size_t count)
{
    for (;;) {
        const ssize_t got = ::read(file.fd.get(), into, count);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            FailOnRead(file, path, errno);
    }
}

// The whole file was read: it must have held what the listing said, and close cleanly.
void Finish(OpenedFile &file, const QString &path, std::int64_t knownSize, std::int64_t total)
{
    if (knownSize >= 0 && total != knownSize)
        FailOnLength(file, path, knownSize, total);
    if (file.fd.close() != 0)
        Fail("close", path, errno);
}

} // namespace

void ReadFileBlocks(const QString &path, const std::function<void(const std::uint8_t *, std::size_t)> &consume,
                    std::int64_t knownSize, const ListedFile &listed)
{
    OpenedFile file = OpenToRead(path, listed, knownSize);
    const BlockLease block;
    bool advised = false;
    std::int64_t total = 0;
    for (bool first = true;; first = false) {
        if (t_stop && t_stop->load(std::memory_order_relaxed))
            throw ReadStopped{};
        const std::size_t got = ReadSome(file, path, block.data(), kReadBlockSize);
        if (got == 0)
            break;
        total += std::int64_t(got);
        if (got == kReadBlockSize && !advised) {
            // Only advice, and only worth its system call for a file that needs more than one read.
            ::posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
            advised = true;
        }
        // Nothing but a regular file is handed on unchecked: a stream in a file's place could go
        // on for ever.
        if (!file.checked && total > knownSize)
            FailOnLength(file, path, knownSize, total);
        consume(block.data(), got);
        if (first && std::int64_t(got) == knownSize && got < kReadBlockSize)
            break;
    }
    Finish(file, path, knownSize, total);
}

void ReadWholeFile(const QString &path, const ListedFile &listed, std::uint8_t *into, std::size_t size)
{
    OpenedFile file = OpenToRead(path, listed, std::int64_t(size));
    // One byte more than listed: a file that has grown shows it in the same read.
    const std::size_t room = size + 1;
    std::size_t total = 0;
    for (bool first = true; total < room; first = false) {
        const std::size_t got = ReadSome(file, path, into + total, room - total);
        if (got == 0)
            break;
        total += got;
        // A regular file's first read comes short of what was asked only at its end: the read that
        // would confirm it is left out, as in ReadFileBlocks.
        if (first && total == size)
            break;
    }
    Finish(file, path, std::int64_t(size), std::int64_t(total));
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
