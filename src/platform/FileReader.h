#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace cdk::platform {

// The size of the blocks ReadFileBlocks hands on (the last one may be shorter).
inline constexpr std::size_t kReadBlockSize = 512 * 1024;

// Opens `path` read-only, tells the system the reading is sequential and hands the file's bytes in
// order to `consume`, in blocks of kReadBlockSize. Throws cdk::IoError, naming the path and the
// system's reason, when the file cannot be opened, read or closed. The block is valid only during the
// call; each thread has its own, so any number of threads may read at once.
void ReadFileBlocks(const QString &path, const std::function<void(const std::uint8_t *, std::size_t)> &consume);

} // namespace cdk::platform
