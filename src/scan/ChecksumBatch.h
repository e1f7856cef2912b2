#pragma once

#include "platform/Directory.h"
#include "scan/Md5.h"

#include <QString>

#include <cstdint>
#include <span>

namespace cdk {

// One file of a batch whose checksums are to be read, and what was found.
struct FileToSum
{
    QString path;
    std::int64_t size = 0; // as the folder listing gave it
    // From that listing, to open the file by its name within its folder; empty: opened by its path.
    platform::ListedFile listed;
    bool withMd5 = false;

    std::int32_t crc32 = 0; // stored form
    Md5Digest md5{};        // all 0 without MD5
    // The file could not be read: crc32 and md5 are 0 and `failure` says why.
    bool unread = false;
    QString failure;
};

// Reads the CRC32 of each file of `files` in order, and the MD5 where asked. Small files that want an
// MD5 are read whole and hashed together through the MD5 lanes, where one core runs many digests at
// the cost of about one; the others go block by block through the scalar sums. A file that cannot be
// read, or whose size changed while it was read, is marked unread and the batch goes on.
//
// Returns how many files from the front are done: all of them, unless a stop (platform::StopReadsWhen)
// came inside a file of more than one read block, in which case the files before the returned index
// are done and no later one is. A smaller file is read to its end whatever the stop says.
std::size_t ReadChecksumsOf(std::span<FileToSum> files);

} // namespace cdk
