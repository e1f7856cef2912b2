/*
 * Shows a job's progress in a fixed-size dialog and runs the job on a JobThread that starts when
 * the dialog is first shown. The worker writes counts into `m_progress` and problems into a
 * mutex-guarded ProblemCollector. A timer at about 60 Hz reads both into the labels, so the job
 * never waits for the screen. When the worker ends, `jobEnded` runs on the dialog's thread,
 * settles the JobResult and closes with 1 for Done or 2 otherwise, either at once or when the user
 * presses the button. While the job runs, the button, Escape and closing only ask it to stop.
 */
#include "ui/common/JobDialog.h"

#include "core/JobEstimate.h"
#include "core/JobThread.h"
#include "core/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

// Integer division gives 16 ms, about 60 refreshes a second.
constexpr int kScreenRateMs = 1000 / 60;
// The minimum width of the progress bar and of the folder label.
constexpr int kLabelWidth = 359;
// What a title bar takes beside its text: the window's icon and its buttons, with some air.
constexpr int kTitleBarRoom = 160;

// How wide the title bar's text is: the title with the program's name after it, as the window system
// shows it, in the desktop's font made bold, as title bars often draw it.
int TitleWidth(const QString &title)
{
    // With the title "Scan" and the display name "App", the measured text is "Scan — App". The
    // name is left off when it is empty or equals the title.
    QString shown = title;
    if (const QString program = QGuiApplication::applicationDisplayName(); !program.isEmpty() && program != title)
        shown += QStringLiteral(" \u2014 ") + program;
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(shown);
}

// FolderSnapshot falls through to the general heading.
QString TitleFor(ScanJob::Kind kind)
{
    switch (kind) {
    case ScanJob::AddVolume:
        return QStringLiteral("Please wait, adding files to database...");
    case ScanJob::UpdateVolume:
        return QStringLiteral("Please wait, updating the volume...");
    case ScanJob::VerifyVolume:
        return QStringLiteral("Please wait, verifying the volume...");
    case ScanJob::FolderSnapshot:
        break;
    }
    return QStringLiteral("Please wait, scanning files...");
}

// Files 0 and folders 0 give "0 files could not be read". Files 1 and folders 2 give "1 file could
// not be read, 2 folders were left out". Files 0 and folders 3 give "3 folders were left out".
QString ProblemLineText(qsizetype files, qsizetype folders)
{
    QStringList parts;
    if (files > 0 || folders == 0)
        parts << (files == 1 ? QStringLiteral("1 file could not be read")
                             : QStringLiteral("%1 files could not be read").arg(files));
    if (folders > 0)
        parts << (folders == 1 ? QStringLiteral("1 folder was left out")
                               : QStringLiteral("%1 folders were left out").arg(folders));
    return parts.join(QStringLiteral(", "));
}

ProgressJob ForScan(ScanJob scan)
{
    ProgressJob job;
    job.heading = TitleFor(scan.kind);
    job.subject = scan.path;
    job.explanation =
        QStringLiteral("Loading information from files.  Depending on the number of files, this may take some time.");
    job.failureCaption = QStringLiteral("Scan failed");
    // Kind and path are captured by value because the message is built after the scan object is
    // gone. Each kind adds what was kept, while FolderSnapshot adds nothing.
    job.failureText = [kind = scan.kind, path = scan.path](const QString &failure) {
        QString message = QStringLiteral("The scan of %1 failed: %2").arg(path, failure);
        if (kind == ScanJob::AddVolume)
            message += QStringLiteral("\n\nThe files recorded before the failure were kept.");
        else if (kind == ScanJob::UpdateVolume)
            message += QStringLiteral("\n\nThe volume was left as it was.");
        else if (kind == ScanJob::VerifyVolume)
            message += QStringLiteral("\n\nThe volume's last verification stays as it was.");
        return message;
    };
    job.run = std::move(scan.run);
    return job;
}

} // namespace

// 3725 seconds give "1:02:05", and 90061 give "1 day 1:01:01". Hours are not padded, while minutes
// and seconds are padded to two digits.
QString ElapsedText(qint64 seconds)
{
    const qint64 days = seconds / 86400;
    seconds %= 86400;
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(seconds / 3600)
                             .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (days == 0)
        return time;
    return QStringLiteral("%1 %2 %3")
        .arg(days)
        .arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"), time);
}

// Collects what the job could not read. The job calls it on its own thread and never waits for
// the screen: the dialog picks the newest lines up on its timer.
class ProblemCollector final : public JobReporter
{
public:
    void fileFailed(const QString &statusText, const QString &reason) override
    {
        QMutexLocker lock(&m_mutex);
        ++m_files;
        // A failure without a reason lists its status text instead.
        add(statusText, reason.isEmpty() ? statusText : reason);
    }
    void folderSkipped(const QString &folder, const QString &reason) override
    {
        // Built before locking, so the lock is held only for the update.
        const QString status = QStringLiteral("Folder left out: ") + folder;
        QMutexLocker lock(&m_mutex);
        ++m_folders;
        add(status, reason.isEmpty() ? status : reason);
    }

    // Each problem adds exactly one line, so this equals `m_files` plus `m_folders`. The dialog
    // compares it against what it last showed.
    qsizetype count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines.size();
    }
    QString summary() const
    {
        QMutexLocker lock(&m_mutex);
        return ProblemLineText(m_files, m_folders);
    }
    QString lastStatus() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastStatus;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    // Callers already hold `m_mutex`.
    void add(const QString &status, const QString &line)
    {
        m_lastStatus = status;
        m_lines << line;
    }

    // Mutable so the const readers can lock it.
    mutable QMutex m_mutex;
    QStringList m_lines;
    QString m_lastStatus;
    qsizetype m_files = 0;
    qsizetype m_folders = 0;
};

// The window flags give a title bar without a close button. Escape still reaches `reject`, which
// goes through `stopOrClose`.
JobDialog::JobDialog(ProgressJob job, Settings &settings, StatusSink status, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_job(std::move(job)), m_settings(settings), m_status(std::move(status)),
      m_problems(std::make_unique<ProblemCollector>())
{
    setObjectName(QStringLiteral("TFormScan"));
    setWindowTitle(m_job.heading);
    // Modal to the window that started the job: nothing there can be changed while the job runs.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("Panel1"));
    header->setFixedHeight(50);
    // Wide enough for the whole title in the title bar, which the desktop draws in its own font.
    header->setMinimumWidth(TitleWidth(m_job.heading) + kTitleBarRoom);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(white);
    m_title = new QLabel(m_job.heading, header);
    m_title->setObjectName(QStringLiteral("Label1"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_path = new QLabel(m_job.subject, header);
    m_path->setObjectName(QStringLiteral("LabelPath"));
    m_path->setTextFormat(Qt::PlainText);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 6, 16, 6);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_path);

    auto *separator = new QFrame(this);
    separator->setObjectName(QStringLiteral("Panel2"));
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto *explanation = new QLabel(m_job.explanation, this);
    explanation->setObjectName(QStringLiteral("Label5"));
    explanation->setWordWrap(true);
    explanation->setVisible(!m_job.explanation.isEmpty());

    m_marquee = new QProgressBar(this);
    m_marquee->setObjectName(QStringLiteral("MarqueeProgressBar1"));
    m_marquee->setRange(0, 0); // busy until the job knows a total (a whole mount does)
    m_marquee->setTextVisible(false);
    m_marquee->setMinimumWidth(kLabelWidth);

    m_currentFolder = new QLabel(QStringLiteral("\\"), this);
    m_currentFolder->setObjectName(QStringLiteral("ImageCurrent"));
    m_currentFolder->setTextFormat(Qt::PlainText);
    // Its text never sizes the window: a long folder path is elided instead of making the window
    // jump, and the label takes the width a long title gave the window.
    m_currentFolder->setMinimumWidth(kLabelWidth);
    m_currentFolder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *countCaption = new QLabel(m_job.countCaption, this);
    countCaption->setObjectName(QStringLiteral("Label4"));
    m_count = new QLabel(QStringLiteral("0"), this);
    m_count->setObjectName(QStringLiteral("Label3"));
    m_rate = new QLabel(this);
    m_rate->setObjectName(QStringLiteral("LabelRate"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(countCaption);
    countRow->addWidget(m_count);
    // A job of one step, or one that counts only bytes, has no count to show.
    countCaption->setVisible(!m_job.countCaption.isEmpty());
    m_count->setVisible(!m_job.countCaption.isEmpty());
    countRow->addStretch();
    countRow->addWidget(m_rate);

    m_problemLine = new QLabel(this);
    m_problemLine->setObjectName(QStringLiteral("LabelProblems"));
    m_problemLine->setTextFormat(Qt::RichText);
    m_problemLine->hide();
    connect(m_problemLine, &QLabel::linkActivated, this, &JobDialog::showProblemList);

    m_autoClose = new QCheckBox(QStringLiteral("&Automatically close"), this);
    m_autoClose->setObjectName(QStringLiteral("aIsAutoClose"));
    // Starts from the stored setting.
    m_autoClose->setChecked(m_settings.autoCloseScan);
    // The choice holds at once: for the end of this job as well as for later ones.
    connect(m_autoClose, &QCheckBox::toggled, this, [this](bool on) { m_settings.autoCloseScan = on; });

    m_button = new QPushButton(QStringLiteral("Cancel"), this);
    m_button->setObjectName(QStringLiteral("aButtonCancel"));
    m_button->setDefault(true);
    m_button->setAutoDefault(true);
    connect(m_button, &QPushButton::clicked, this, &JobDialog::stopOrClose);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_autoClose);
    buttonRow->addStretch();
    buttonRow->addWidget(m_button);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 12);
    body->setSpacing(6);
    body->addWidget(explanation);
    body->addWidget(m_marquee);
    body->addWidget(m_currentFolder);
    body->addLayout(countRow);
    body->addWidget(m_problemLine);
    body->addStretch();
    body->addLayout(buttonRow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(separator);
    layout->addLayout(body);
    // The dialog keeps its size, except that a long path in the heading widens it to fit.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(376, 210);

    m_screenTimer = new QTimer(this);
    m_screenTimer->setInterval(kScreenRateMs);
    // Started by `startJob` and stopped by `jobEnded`.
    connect(m_screenTimer, &QTimer::timeout, this, &JobDialog::showProgress);
}

JobDialog::~JobDialog()
{
    // Closed while the job runs (the program is ending): the job must not outlive what it reports to.
    if (m_worker) {
        m_progress.requestStop();
        m_worker->wait();
    }
}

QStringList JobDialog::problems() const
{
    return m_problems->lines();
}

// Centres the dialog on its screen at each show. Only the first show starts the job, because
// `m_worker` stays set after the job ends.
void JobDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    if (!m_worker)
        startJob();
}

// The clock starts with the worker, so the rates and the elapsed time cover only the job.
void JobDialog::startJob()
{
    m_scanning = true;
    m_clock.start();
    // The job writes `m_result` on the worker thread. The dialog reads it only after `jobEnded`
    // has waited for the thread. `jobEnded` is invoked on the dialog's thread whichever thread
    // ends the job.
    m_worker = std::make_unique<JobThread>([this] { m_result = m_job.run(m_progress, *m_problems); },
                                           [this] { QMetaObject::invokeMethod(this, &JobDialog::jobEnded); });
    m_screenTimer->start();
}

void JobDialog::showProgress()
{
    const std::int64_t files = m_progress.files();
    m_count->setText(QString::number(files));
    const QString folder = m_progress.waitingForWriter() ? WaitingForWriterText() : m_progress.currentFolder();
    // Elided in the middle to the label's current width. The tooltip keeps the full path.
    m_currentFolder->setText(m_currentFolder->fontMetrics().elidedText(folder, Qt::ElideMiddle, m_currentFolder->width()));
    m_currentFolder->setToolTip(folder);
    const qint64 ms = m_clock.elapsed();
    const std::optional<double> part = ShareDone(m_progress);
    // Once a share of the total is known, the bar switches from busy to a range of 0 to 1000. A
    // share of 0.4567 shows as 456.
    if (part) {
        m_marquee->setRange(0, 1000);
        m_marquee->setValue(int(*part * 1000));
    }
    // The rate appears after the first second. 1500 items in 3000 ms show as "500 files/s" for the
    // unit "files", and then bytes, percent and time left as far as they are known.
    if (ms >= 1000) {
        QString rate = QStringLiteral("%1 %2/s").arg(qRound64(double(files) * 1000.0 / double(ms))).arg(m_job.unit);
        if (const std::int64_t bytes = m_progress.bytes(); bytes > 0)
            rate += QStringLiteral(", %1").arg(locale().formattedDataSize(bytes));
        if (part)
            rate += QStringLiteral(", %1%").arg(int(*part * 100));
        if (const std::optional<std::int64_t> left = SecondsLeft(m_progress, double(ms) / 1000.0))
            rate += QStringLiteral(", %1 left").arg(ElapsedText(*left));
        m_rate->setText(rate);
    }

    const qsizetype problems = m_problems->count();
    // Updated only when the count changes. The status sink gets the newest status once per tick,
    // not once per problem.
    if (problems != m_problemsShown) {
        m_problemsShown = problems;
        m_problemLine->setText(QStringLiteral("<a href=\"problems\">%1</a>").arg(m_problems->summary()));
        m_problemLine->show();
        if (m_status)
            m_status(m_problems->lastStatus());
    }
}

void JobDialog::jobEnded()
{
    // The end callback may come before the thread has fully finished, so it is waited for before
    // its failure is read.
    m_worker->wait();
    // A failure the thread caught replaces whatever the job returned.
    if (const QString failure = m_worker->failure(); !failure.isEmpty())
        m_result.failure = failure;
    // A stop request marks the result stopped even when the job ran to its end.
    if (m_stopping)
        m_result.stopped = true;
    m_screenTimer->stop();
    const qint64 seconds = m_clock.elapsed() / 1000;
    m_scanning = false;
    showProgress(); // the final values are exact

    m_marquee->setRange(0, 1);
    m_marquee->setValue(1);
    // For example "1234;    Time: 0:00:42".
    m_count->setText(m_count->text() + QStringLiteral(";    Time: ") + ElapsedText(seconds));
    // A job that broke off is not done: the ending says how it ended, never "Done" for a failure.
    m_title->setText(m_result.outcomeText());
    m_button->setEnabled(true);
    // The error box blocks. Afterwards the dialog closes with 2 only after a stop or with
    // automatic closing; otherwise the button reads Close.
    if (m_result.outcome() == JobOutcome::Failed) {
        m_button->setText(QStringLiteral("Close"));
        QMessageBox::critical(this, m_job.failureCaption.isEmpty() ? m_job.heading : m_job.failureCaption,
                              m_job.failureText ? m_job.failureText(m_result.failure) : m_result.failure);
        // Once the failure has been read, the window closes as it would after a stop or a success.
        if (m_stopping || m_autoClose->isChecked())
            done(2);
        return;
    }
    // A stopped job always closes at once, whether or not automatic closing is on.
    if (m_stopping) {
        m_button->setText(QStringLiteral("Cancelled"));
        done(2);
        return;
    }
    m_button->setText(m_result.outcome() == JobOutcome::Done ? QStringLiteral("Done") : QStringLiteral("Close"));
    if (m_autoClose->isChecked())
        done(m_result.outcome() == JobOutcome::Done ? 1 : 2);
}

void JobDialog::stopOrClose()
{
    // The first press asks the job to stop and disables the button. Later presses, including
    // Escape, are ignored until the job ends.
    if (m_scanning) {
        if (m_stopping)
            return;
        m_stopping = true;
        m_button->setText(QStringLiteral("Wait..."));
        m_button->setEnabled(false);
        m_progress.requestStop();
        return; // the dialog closes when the worker has ended (jobEnded)
    }
    // After the end, closes with 1 for Done and 2 otherwise.
    done(m_result.outcome() == JobOutcome::Done ? 1 : 2);
}

// Escape and window close go through `stopOrClose`, so they cannot close the dialog while the
// worker runs.
void JobDialog::reject()
{
    stopOrClose();
}

void JobDialog::showProblemList()
{
    QDialog list(this);
    list.setObjectName(QStringLiteral("FormScanProblems"));
    list.setWindowTitle(m_problems->summary());
    auto *text = new QPlainTextEdit(&list);
    text->setObjectName(QStringLiteral("MemoProblems"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A snapshot of the lines when the list opens. Problems found later appear only when it is
    // opened again.
    text->setPlainText(m_problems->lines().join(QLatin1Char('\n')));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &list);
    connect(buttons, &QDialogButtonBox::rejected, &list, &QDialog::reject);
    auto *layout = new QVBoxLayout(&list);
    layout->addWidget(text);
    layout->addWidget(buttons);
    list.resize(560, 320);
    list.exec();
}

JobResult RunJob(QWidget *parent, Settings &settings, ProgressJob job, StatusSink status)
{
    // `exec` shows the dialog, which starts the job in `showEvent`. The result is read after the
    // dialog has closed and the worker has ended.
    JobDialog dialog(std::move(job), settings, std::move(status), parent);
    dialog.exec();
    return dialog.result();
}

int StartScanJob(QWidget *parent, Settings &settings, ScanJob job, StatusSink status)
{
    // Returns the same codes the dialog closes with: 1 for Done, 2 for anything else.
    return RunJob(parent, settings, ForScan(std::move(job)), std::move(status)).outcome() == JobOutcome::Done ? 1 : 2;
}

} // namespace cdk::ui
