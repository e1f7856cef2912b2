#pragma once

#include "core/Job.h"

#include <optional>

namespace cdk {

// How much of a job is done, from 0 to 1, by its bytes where it knows their total (what takes the
// time), else by its items; nothing when it knows neither total.
std::optional<double> ShareDone(const JobProgress &progress);

// The seconds a job has left at the pace it has kept for `elapsedSeconds`; nothing until it has run
// for two seconds and done a thousandth, before which any guess would jump about.
std::optional<std::int64_t> SecondsLeft(const JobProgress &progress, double elapsedSeconds);

} // namespace cdk
