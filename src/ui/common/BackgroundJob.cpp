/*
 * Runs a job on a JobThread while a modal QProgressDialog with a busy bar stays up, blocking in a
 * local event loop until the thread's end callback quits that loop. A 100 ms timer copies the
 * count and folder published through JobProgress into the label. Stop only asks the job to stop,
 * and the window stays until the work returns.
 */
#include "ui/common/BackgroundJob.h"

#include "core/JobThread.h"
#include "scan/ScanJob.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>


namespace cdk::ui {

QString RunInBackground(QWidget *parent, const QString &title, const QString &text,
                        const std::function<void()> &work, JobProgress *progress, const QString &unit)
{
    // A range of 0 to 0 gives a busy bar. Without a progress object there is no Stop button.
    QProgressDialog window(text, progress ? QObject::tr("Stop") : QString(), 0, 0, parent);
    window.setObjectName(QStringLiteral("BackgroundJob"));
    window.setWindowTitle(title);
    window.setWindowModality(Qt::ApplicationModal);
    window.setAutoClose(false);
    window.setAutoReset(false);
    window.setMinimumDuration(0);
    // Closing the window is a stop request, as the button is; the window stays until the job ends.
    QObject::connect(&window, &QProgressDialog::canceled, &window, [&window, progress, text] {
        if (progress) {
            progress->requestStop();
            window.setLabelText(text + QStringLiteral("\n") + QObject::tr("Stopping..."));
        }
        // The dialog may hide itself on cancel, so it is shown again to stay up until the job
        // ends.
        window.show();
    });
    QTimer screen;
    screen.setInterval(100);
    QObject::connect(&screen, &QTimer::timeout, &window, [&window, progress, text, unit] {
        if (progress && !progress->stopRequested())
            window.setLabelText(QStringLiteral("%1\n%2 %3\n%4")
                                    .arg(text)
                                    .arg(progress->files())
                                    .arg(unit, progress->waitingForWriter() ? WaitingForWriterText()
                                                                            : progress->currentFolder()));
    });

    QEventLoop loop;
    // The end callback may run on the worker thread, so `quit` is invoked through the loop's own
    // thread.
    JobThread worker(work, [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit); });
    screen.start();
    window.show();
    loop.exec();
    // Waiting ensures the thread has finished before its failure text is read.
    worker.wait();
    return worker.failure();
}

} // namespace cdk::ui
