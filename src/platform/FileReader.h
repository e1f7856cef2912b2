#pragma once

#include "platform/Directory.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace cdk::platform {

// The most ReadFileBlocks asks of one read. Each read costs a system call of about a microsecond, so
// on files in the page cache 16 KiB reads reach a third of the rate of 512 KiB ones; beyond 512 KiB
// nothing more is gained and the block starts to crowd the processor's second-level cache, where the
// checksums find it.
inline constexpr std::size_t kReadBlockSize = 512 * 1024;

// Thrown by ReadFileBlocks when a stop was asked for while the file was being read.
struct ReadStopped
{
};

// While it lives, ReadFileBlocks on the constructing thread looks at `stop` between two blocks and
// throws ReadStopped once it is set, so a stop asked for inside a file of many gigabytes is honoured
// within a block instead of at the end of the file. Scopes nest; the innermost one counts.
class StopReadsWhen final
{
public:
    explicit StopReadsWhen(const std::atomic<bool> &stop);
    ~StopReadsWhen();
    StopReadsWhen(const StopReadsWhen &) = delete;
    StopReadsWhen &operator=(const StopReadsWhen &) = delete;

private:
    const std::atomic<bool> *m_outer;
};

// Opens `path` read-only and hands the file's bytes in order to `consume`, in blocks of up to
// kReadBlockSize; a file larger than one block is announced to the system as read sequentially.
// Throws cdk::IoError, naming the path and the system's reason, when the file cannot be opened, read
// or closed, or is no longer a regular file (a FIFO put in its place after the listing is never
// waited on). The block is valid only during the call; each thread has its own, so any number of
// threads may read at once.
//
// `knownSize` is the size the caller saw in the folder listing, or -1. A scan reads mostly small
// files, and every system call counts there: a first read that returns exactly `knownSize` bytes,
// less than a block, has reached the end, so the read that would only confirm it is left out.
// A file whose length read differs from `knownSize` changed while it was read: its bytes are no
// checksum of the listed file, and that is an IoError too.
//
// `listed`, from the listing that gave `knownSize`, has the file opened by its name within its folder
// (`path` then only names it in messages). A plain file is then opened without following a link that
// took its place, and is asked what it is only when what was read does not fit the listing: opened
// without waiting and read no further than one byte past its listed size, whatever took its place
// is told apart by its length, and a regular file costs no more than its open, read and close.
void ReadFileBlocks(const QString &path, const std::function<void(const std::uint8_t *, std::size_t)> &consume,
                    std::int64_t knownSize = -1, const ListedFile &listed = {});

// Reads the whole of a file of `size` bytes, as the listing gave it, into `into`, which must have room
// for one byte more (so that a file that has grown is seen to have grown). For files small enough to
// be held whole: their bytes go straight where they are used, without passing through a block. Fails
// as ReadFileBlocks does.
void ReadWholeFile(const QString &path, const ListedFile &listed, std::uint8_t *into, std::size_t size);

// A file opened for reading from its start, one block after another, for a caller that reads two
// files side by side. Throws cdk::IoError, naming the path and the system's reason, when it cannot be
// opened or read.
class SequentialFile final
{
public:
    explicit SequentialFile(const QString &path);
    ~SequentialFile();
    SequentialFile(const SequentialFile &) = delete;
    SequentialFile &operator=(const SequentialFile &) = delete;

    // Fills `buffer` as far as the file allows; returns the bytes read, fewer only at its end.
    std::size_t fill(std::uint8_t *buffer, std::size_t count);

private:
    QString m_path;
    int m_fd;
};

} // namespace cdk::platform
