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

// One job for the progress window: what the window says about it, and the work it does on a
// worker thread.
struct ProgressJob
{
    QString heading; // the window's title and its bold first line: "Please wait, adding files to database..."
    QString subject; // what the job works on, a path or a volume; shown under the heading
    QString explanation; // a line that says what takes the time; none when empty
    QString countCaption = QStringLiteral("Files processed:");
    QString unit = QStringLiteral("files"); // what the count counts, for the rate
    // The message box that tells of a failure: its caption, and its text from the failure's words.
    QString failureCaption;
    std::function<QString(const QString &failure)> failureText;
    // Runs on the worker thread. It publishes its progress, honours the stop request and hands
    // each file it cannot read to the reporter; an exception counts as a failure of the job.
    std::function<JobResult(JobProgress &, JobReporter &)> run;
};

// One scan: an add, a folder check, an update or a verification of a volume.
struct ScanJob
{
    enum Kind { AddVolume = 0, FolderSnapshot = 1, UpdateVolume = 2, VerifyVolume = 3 };

    Kind kind = AddVolume;
    QString path; // the volume's root or the folder checked; shown in the heading
    std::function<ScanOutcome(JobProgress &, JobReporter &)> run;
};

// Receives status-bar lines from the dialog (the newest failure on a file); called on the GUI thread.
using StatusSink = std::function<void(const QString &)>;

// "0:02:15" for 135 s; whole days come first once a job has run longer than a day ("1 day 2:03:04").
QString ElapsedText(qint64 seconds);

class ProblemCollector;

// The one progress window of the program, for every job: shown at once and modal to the window
// that started the job. The job runs on a worker thread of its own and only publishes its progress;
// the window reads the newest values on a timer, so the job never waits for the screen. A question
// the job asks meanwhile (a name clash, a separator) takes this window as its parent, so that it
// comes above it.
class JobDialog final : public QDialog
{
    Q_OBJECT

public:
    JobDialog(ProgressJob job, Settings &settings, StatusSink status, QWidget *parent = nullptr);
    ~JobDialog() override;

    // How the job ended; valid once the dialog has closed. Stopped also when the user asked for a
    // stop that came only as the job ended.
    const JobResult &result() const { return m_result; }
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

    ProgressJob m_job;
    Settings &m_settings;
    StatusSink m_status;
    JobProgress m_progress;
    std::unique_ptr<ProblemCollector> m_problems;
    std::unique_ptr<JobThread> m_worker;
    JobResult m_result;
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

// Runs one job in a new progress window and returns how it ended, once the window has closed; a
// failure has been shown in a message box. The job's own figures are what its `run` stored.
JobResult RunJob(QWidget *parent, Settings &settings, ProgressJob job, StatusSink status = {});

// The same for a scan, with its texts: 1 when the job ran to its end, 2 when the user stopped it or
// it failed.
int StartScanJob(QWidget *parent, Settings &settings, ScanJob job, StatusSink status = {});

} // namespace cdk::ui
