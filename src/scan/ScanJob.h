#pragma once

#include "core/Job.h"
#include "platform/Directory.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace cdk {

// The order in which a folder's entries are walked: the system's listing order unless the
// caller imposes another (tests do, to walk a tree in a known order).
using EntryOrder = std::function<void(const QString &folder, std::vector<platform::DirEntry> &entries)>;

// How a scan ended, and what it had recorded or read by then.
struct ScanOutcome : JobResult
{
    std::int64_t files = 0;
    std::int64_t folders = 0;
};

} // namespace cdk
