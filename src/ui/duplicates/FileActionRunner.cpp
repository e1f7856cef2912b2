/*
 * Runs a FileActionJob inside the program's progress window and answers the job's name clashes
 * with a prompt shown on the window's thread. RunFileAction installs a PromptingResolver on the
 * job only for the time the window is open, then removes it. When the job meets a clash, the
 * resolver makes a blocking queued call to the window, so the job's thread waits until the prompt
 * has been answered. A "for all" answer other than Cancel is kept in the resolver and given back
 * for later clashes without asking again. The report the job returns is then given the window's
 * failure text.
 */
#include "ui/duplicates/FileActionRunner.h"

#include "ui/common/JobDialog.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace cdk::ui {

namespace {

// Asked above the progress window, which stays up behind it: the question holds the keyboard focus,
// and its default keeps both files, so Enter alone never replaces one.
ClashChoice AskClash(QWidget *progressWindow, const QString &source, const QString &existing, bool *forAll)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("File exists"),
                    QObject::tr("%1\nis already there. What should happen to\n%2?").arg(existing, source),
                    QMessageBox::NoButton, progressWindow);
    box.setObjectName(QStringLiteral("ClashPrompt"));
    // Window-modal: the prompt blocks input to the progress window behind it while the job's
    // thread waits.
    box.setWindowModality(Qt::WindowModal);
    // One role for all four keeps them in the order they are added, whatever the desktop's button
    // order; Esc answers Cancel.
    const auto add = [&box](const QString &text, const char *name) {
        QPushButton *button = box.addButton(text, QMessageBox::ActionRole);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    QPushButton *keepBoth = add(QObject::tr("&Keep both"), "KeepBoth");
    QPushButton *replace = add(QObject::tr("&Replace"), "Replace");
    QPushButton *skip = add(QObject::tr("&Skip"), "Skip");
    QPushButton *cancel = add(QObject::tr("Cancel"), "Cancel");
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(cancel);
    auto *all = new QCheckBox(QObject::tr("&Do this for all"), &box);
    all->setObjectName(QStringLiteral("ForAll"));
    box.setCheckBox(all);
    box.show();
    box.raise();
    box.activateWindow();
    keepBoth->setFocus();
    box.exec();
    *forAll = all->isChecked();
    if (box.clickedButton() == replace)
        return ClashChoice::Replace;
    if (box.clickedButton() == skip)
        return ClashChoice::Skip;
    if (box.clickedButton() == keepBoth)
        return ClashChoice::KeepBoth;
    // Cancel, Esc and closing the box with its title bar all end here.
    return ClashChoice::Cancel;
}

class PromptingResolver final : public ClashResolver
{
public:
    explicit PromptingResolver(QWidget *progressWindow) : m_progressWindow(progressWindow) {}

    ClashChoice resolve(const QString &source, const QString &existing) override
    {
        // Once a "for all" answer is stored, every later clash gets it without a prompt, e.g. Skip
        // ticked once skips each clash that follows.
        if (m_forAll)
            return *m_forAll;
        ClashChoice choice = ClashChoice::Cancel;
        bool forAll = false;
        // BlockingQueuedConnection runs the lambda in the window's thread and holds this thread
        // until it returns, which keeps the captured `choice` and `forAll` alive. It must
        // therefore be called from a thread other than the window's.
        QMetaObject::invokeMethod(
            m_progressWindow, [&] { choice = AskClash(m_progressWindow, source, existing, &forAll); },
            Qt::BlockingQueuedConnection);
        // Cancel is never stored, so a ticked "for all" on Cancel still lets the next clash ask
        // again.
        if (forAll && choice != ClashChoice::Cancel)
            m_forAll = choice;
        return choice;
    }

private:
    QWidget *m_progressWindow;
    std::optional<ClashChoice> m_forAll; // touched by the job's thread only
};

} // namespace

FileActionReport RunFileAction(QWidget *owner, Settings &settings, FileActionJob &job, const QString &title)
{
    FileActionReport report;
    ProgressJob shown;
    shown.heading = title;
    shown.failureCaption = title;
    // `job` and `report` are captured by reference; both live until this function returns, after
    // the window has closed.
    shown.run = [&job, &report](JobProgress &progress, JobReporter &) {
        report = job.run(progress);
        return JobResult(report);
    };
    JobDialog window(std::move(shown), settings, {}, owner);
    PromptingResolver resolver(&window);
    // The resolver is a local object, so it is removed again once the window has closed and before
    // it goes out of scope.
    job.setClashResolver(&resolver);
    window.exec();
    job.setClashResolver(nullptr);
    // The failure text comes from the window's result and overwrites whatever the job's report
    // held.
    report.failure = window.result().failure;
    return report;
}

} // namespace cdk::ui
