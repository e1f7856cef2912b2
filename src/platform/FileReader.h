#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cdk::platform {

// The most ReadFileBlocks asks of one read. Each read costs a system call of about a microsecond, so
// on files in the page cache 16 KiB reads reach a third of the rate of 512 KiB ones; beyond 512 KiB
// nothing more is gained and the block starts to crowd the processor's second-level cache, where the
// checksums find it.
inline constexpr std::size_t kReadBlockSize = 512 * 1024;

// Opens `path` read-only and hands the file's bytes in order to `consume`, in blocks of up to
// kReadBlockSize; a file larger than one block is announced to the system as read sequentially.
// Throws cdk::IoError, naming the path and the system's reason, when the file cannot be opened, read
// or closed. The block is valid only during the call; each thread has its own, so any number of
// threads may read at once.
//
// `knownSize` is the size the caller saw in the folder listing, or -1. A scan reads mostly small
// files, and every system call counts there: a first read that returns exactly `knownSize` bytes,
// less than a block, has reached the end, so the read that would only confirm it is left out.
void ReadFileBlocks(const QString &path, const std::function<void(const std::uint8_t *, std::size_t)> &consume,
                    std::int64_t knownSize = -1);

} // namespace cdk::platform
