// What every job shares: the one runner, which runs the job on a thread of its own, tells its end
// and keeps what the job threw as the failure of its result; the words for how a job ended; and the
// share done and time left shown for a job that knows its totals.

#include "core/Error.h"
#include "core/Job.h"
#include "core/JobEstimate.h"
#include "core/JobThread.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

TEST(JobThread, RunsTheJobOnItsOwnThreadAndTellsItsEndOnlyAfterItReturned)
{
    // Holds the job until the test lets it go, so the test knows it is still running.
    cdk::test::Gate gate;
    std::thread::id jobThread;
    int result = 0;
    std::atomic<int> endsTold{0};
    std::atomic<int> resultSeenAtEnd{-1};
    cdk::JobThread worker(
        [&] {
            jobThread = std::this_thread::get_id();
            gate.wait();
            result = 42;
        },
        [&] {
            resultSeenAtEnd = result;
            ++endsTold;
        });
    // The job is held at the gate: it cannot have ended.
    EXPECT_FALSE(worker.waitFor(std::chrono::milliseconds(0)));
    EXPECT_EQ(endsTold.load(), 0);
    gate.open();
    worker.wait();
    EXPECT_TRUE(worker.waitFor(std::chrono::milliseconds(0)));
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(result, 42);
    EXPECT_EQ(resultSeenAtEnd.load(), 42);
    EXPECT_EQ(endsTold.load(), 1);
    EXPECT_FALSE(worker.exception());
    EXPECT_TRUE(worker.failure().isEmpty());
}

TEST(JobThread, WhatTheJobThrowsIsKeptAsItsFailure)
{
    const struct
    {
        const char *name;
        std::function<void()> job;
        QString failure;
    } cases[] = {
        {"the program's error", [] { throw cdk::IoError(QStringLiteral("Cannot read /m/a.txt: Input/output error")); },
         QStringLiteral("Cannot read /m/a.txt: Input/output error")},
        {"a standard exception", [] { throw std::runtime_error("database disk image is malformed"); },
         QStringLiteral("database disk image is malformed")},
        {"anything else", [] { throw 7; }, QStringLiteral("an unknown failure")},
    };
    for (const auto &c : cases) {
        std::atomic<bool> endTold{false};
        cdk::JobThread worker(c.job, [&endTold] { endTold = true; });
        worker.wait();
        EXPECT_TRUE(endTold.load()) << c.name;
        EXPECT_TRUE(worker.exception()) << c.name;
        EXPECT_EQ(worker.failure(), c.failure) << c.name;
    }
}

TEST(JobThread, TheThrownFailureCanBeThrownAgainWhole)
{
    cdk::JobThread worker([] { throw cdk::IoError(QStringLiteral("Cannot open /m/b")); });
    worker.wait();
    EXPECT_THROW(std::rethrow_exception(worker.exception()), cdk::IoError);
}

TEST(JobResult, SaysHowTheJobEnded)
{
    const struct
    {
        bool stopped;
        QString failure;
        cdk::JobOutcome outcome;
        QString text;
    } cases[] = {
        {false, {}, cdk::JobOutcome::Done, QStringLiteral("Done")},
        {true, {}, cdk::JobOutcome::Stopped, QStringLiteral("Stopped")},
        {false, QStringLiteral("disk I/O error"), cdk::JobOutcome::Failed, QStringLiteral("Failed: disk I/O error")},
        // A failure during the stop is still a failure: what was kept is not all a stop would keep.
        {true, QStringLiteral("disk full"), cdk::JobOutcome::Failed, QStringLiteral("Failed: disk full")},
    };
    for (const auto &c : cases) {
        cdk::JobResult result;
        result.stopped = c.stopped;
        result.failure = c.failure;
        EXPECT_EQ(result.outcome(), c.outcome) << c.text.toStdString();
        EXPECT_EQ(result.outcomeText(), c.text);
    }
}

TEST(JobEstimate, TheShareDoneFollowsTheBytesWhereTheirTotalIsKnownElseTheFiles)
{
    const struct
    {
        const char *name;
        std::int64_t files, bytes, filesTotal, bytesTotal;
        std::optional<double> share;
    } cases[] = {
        {"no totals: no share", 5, 500, 0, 0, std::nullopt},
        {"bytes take the time: they decide", 9, 250, 10, 1000, 0.25},
        {"only the files are counted", 3, 0, 4, 0, 0.75},
        {"only the bytes are counted (a file system without a file count)", 7, 600, 0, 800, 0.75},
        {"an estimate the job has passed is all", 12, 1200, 10, 1000, 1.0},
    };
    for (const auto &c : cases) {
        cdk::JobProgress progress;
        progress.setFiles(c.files);
        progress.setBytes(c.bytes);
        progress.setTotals(c.filesTotal, c.bytesTotal);
        const std::optional<double> share = cdk::ShareDone(progress);
        ASSERT_EQ(share.has_value(), c.share.has_value()) << c.name;
        if (share) {
            EXPECT_DOUBLE_EQ(*share, *c.share) << c.name;
        }
    }
}

TEST(JobEstimate, TheTimeLeftKeepsThePaceSoFarAndWaitsUntilThereIsOne)
{
    const struct
    {
        const char *name;
        std::int64_t bytes, bytesTotal;
        double elapsed;
        std::optional<std::int64_t> left;
    } cases[] = {
        {"a quarter in ten seconds", 250, 1000, 10.0, 30},
        {"half in a minute", 500, 1000, 60.0, 60},
        {"all done", 1000, 1000, 40.0, 0},
        {"too early to tell", 250, 1000, 1.5, std::nullopt},
        {"too little done to tell", 1, 10000, 30.0, std::nullopt},
        {"no total", 250, 0, 10.0, std::nullopt},
    };
    for (const auto &c : cases) {
        cdk::JobProgress progress;
        progress.setBytes(c.bytes);
        progress.setTotals(0, c.bytesTotal);
        EXPECT_EQ(cdk::SecondsLeft(progress, c.elapsed), c.left) << c.name;
    }
}

} // namespace
