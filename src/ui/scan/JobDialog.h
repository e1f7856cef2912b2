#pragma once

#include "scan/ScanJob.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace cdk {
class JobThread;
struct Settings;
}

namespace cdk::ui {

// One scan for the progress dialog: what it shows and the work it does on a worker thread.
struct ScanJob
{
    enum Kind { AddVolume = 0, FolderSnapshot = 1, UpdateVolume = 2, VerifyVolume = 3 };

    Kind kind = AddVolume;
    QString path; // the volume's root or the folder checked; shown in the heading
    // Runs on the worker thread. It publishes its progress, honours the stop request and hands
    // each file it cannot read to the reporter; an exception counts as a failure of the job.
    std::function<ScanOutcome(JobProgress &, JobReporter &)> run;
};

// Receives status-bar lines from the dialog (the newest failure on a file); called on the GUI thread.
using StatusSink = std::function<void(const QString &)>;

// "0:02:15" for 135 s; whole days come first once a job has run longer than a day ("1 day 2:03:04").
QString ElapsedText(qint64 seconds);

class ProblemCollector;

// The modal progress dialog of one scan. The job runs on a worker thread of its own and only
// publishes its progress; the dialog reads the newest values on a timer, so the job never waits
// for the screen.
class JobDialog final : public QDialog
{
    Q_OBJECT

public:
    JobDialog(ScanJob job, Settings &settings, StatusSink status, QWidget *parent = nullptr);
    ~JobDialog() override;

    // How the job ended; valid once the dialog has closed.
    const ScanOutcome &outcome() const { return m_outcome; }
    // Every file or folder the job could not read, one line each.
    QStringList problems() const;

    // Esc, and closing by other means, act as the button: while the job runs they ask it to stop.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startJob();
    void showProgress();
    void jobEnded();
    void stopOrClose();
    void showProblemList();

    ScanJob m_job;
    Settings &m_settings;
    StatusSink m_status;
    JobProgress m_progress;
    std::unique_ptr<ProblemCollector> m_problems;
    std::unique_ptr<JobThread> m_worker;
    ScanOutcome m_outcome;
    QElapsedTimer m_clock;
    bool m_scanning = false;
    bool m_stopping = false;
    qsizetype m_problemsShown = 0;

    QLabel *m_title;
    QLabel *m_path;
    QProgressBar *m_marquee;
    QLabel *m_currentFolder;
    QLabel *m_count;
    QLabel *m_rate;
    QLabel *m_problemLine;
    QCheckBox *m_autoClose;
    QPushButton *m_button;
    QTimer *m_screenTimer;
};

// Runs one job in a new progress dialog and returns how it ended: 1 when the job ran to its end
// and the dialog was then closed, 2 when the user stopped it or it failed (the failure has been
// shown in a message box). The job's own results are what its `run` stored.
int StartScanJob(QWidget *parent, Settings &settings, ScanJob job, StatusSink status = {});

} // namespace cdk::ui
