#pragma once

#include "support/ScanSupport.h"
#include "ui/duplicates/JobRunner.h"

#include <QEventLoop>
#include <QThread>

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
    thread->start();
    loop.exec();
    thread->wait();
    return progress.stopRequested() ? 2 : 1;
}

} // namespace cdk::test
