/*
 * Turns a job's counts into a share done, by bytes before items and capped at 1, then extrapolates
 * the time left from that share and the time elapsed.
 */
#include "core/JobEstimate.h"

#include <algorithm>

namespace cdk {

std::optional<double> ShareDone(const JobProgress &progress)
{
    if (const std::int64_t bytesTotal = progress.bytesTotal(); bytesTotal > 0)
        return std::min(1.0, double(progress.bytes()) / double(bytesTotal));
    if (const std::int64_t filesTotal = progress.filesTotal(); filesTotal > 0)
        return std::min(1.0, double(progress.files()) / double(filesTotal));
    return std::nullopt;
}

std::optional<std::int64_t> SecondsLeft(const JobProgress &progress, double elapsedSeconds)
{
    const std::optional<double> part = ShareDone(progress);
    if (!part || *part <= 0.001 || elapsedSeconds < 2)
        return std::nullopt;
    // Elapsed time scaled by the undone share over the done share, truncated: 10 s at 0.25 done
    // gives 10 × 0.75 / 0.25 = 30 s.
    return std::int64_t(elapsedSeconds * (1 - *part) / *part);
}

} // namespace cdk
