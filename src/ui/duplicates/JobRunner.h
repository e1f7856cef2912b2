#pragma once

#include "core/Job.h"

#include <functional>

namespace cdk::ui {

// A job for a worker thread: it publishes its progress and honours a stop request in `progress`, and
// tells each failure that does not end it to `reporter`.
using WorkerJob = std::function<void(JobProgress &progress, JobReporter &reporter)>;

// Runs `job` off the GUI thread about `folder` and returns when it has ended: 1 when it ran to its end,
// 2 when the user stopped it. The progress dialog of the program plugs in here.
using JobRunner = std::function<int(const QString &folder, const WorkerJob &job)>;

} // namespace cdk::ui
