/*
 * Runs a worker job on its own thread while a local event loop keeps the GUI thread handling
 * events until that thread finishes. Failures the job reports are dropped.
 */
#include "ui/duplicates/JobRunner.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

namespace cdk::ui {

namespace {

class DroppingReporter final : public JobReporter
{
public:
    void fileFailed(const QString &, const QString &) override {}
    void folderSkipped(const QString &, const QString &) override {}
};

} // namespace

int RunJobOnThread(const QString &, const WorkerJob &job)
{
    JobProgress progress;
    DroppingReporter reporter;
    std::unique_ptr<QThread> thread(QThread::create([&] { job(progress, reporter); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    loop.exec();
    thread->wait();
    // The returned code follows JobRunner: 2 when a stop was requested during the run, otherwise
    // 1.
    return progress.stopRequested() ? 2 : 1;
}

} // namespace cdk::ui
