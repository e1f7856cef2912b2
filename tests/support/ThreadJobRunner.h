#pragma once

#include "support/ScanSupport.h"
#include "support/Waiting.h"
#include "ui/duplicates/JobRunner.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <memory>

namespace cdk::test {

// The plainest job runner, for tests of the commands that take one: the job on a thread of its own
// while the GUI thread keeps serving events in a local loop; nothing is shown and nothing stops it.
inline int RunJobOnThread(const QString &, const ui::WorkerJob &job)
{
    JobProgress progress;
    RecordingReporter reporter;
    std::unique_ptr<QThread> thread(QThread::create([&] { job(progress, reporter); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    // A job that does not end is asked to stop once the bound has passed: the test then fails on
    // a stopped job instead of hanging.
    QTimer::singleShot(kWaitBound, &loop, [&] {
        progress.requestStop();
        loop.quit();
    });
    thread->start();
    loop.exec();
    if (!thread->wait(QDeadlineTimer(kWaitBound)))
        qFatal("a job went on after it was asked to stop");
    return progress.stopRequested() ? 2 : 1;
}

} // namespace cdk::test
