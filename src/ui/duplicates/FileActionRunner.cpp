#include "ui/duplicates/FileActionRunner.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

namespace cdk::ui {

namespace {

ClashChoice AskClash(QWidget *owner, const QString &source, const QString &existing, bool *forAll)
{
    QMessageBox box(QMessageBox::Question, QObject::tr("File exists"),
                    QObject::tr("%1\nis already there. What should happen to\n%2?").arg(existing, source),
                    QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("ClashPrompt"));
    QPushButton *replace = box.addButton(QObject::tr("&Replace"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("Replace"));
    QPushButton *skip = box.addButton(QObject::tr("&Skip"), QMessageBox::RejectRole);
    skip->setObjectName(QStringLiteral("Skip"));
    QPushButton *keepBoth = box.addButton(QObject::tr("&Keep both"), QMessageBox::AcceptRole);
    keepBoth->setObjectName(QStringLiteral("KeepBoth"));
    QPushButton *cancel = box.addButton(QObject::tr("Cancel"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    box.setDefaultButton(keepBoth);
    box.setEscapeButton(cancel);
    auto *all = new QCheckBox(QObject::tr("&Do this for all"), &box);
    all->setObjectName(QStringLiteral("ForAll"));
    box.setCheckBox(all);
    box.exec();
    *forAll = all->isChecked();
    if (box.clickedButton() == replace)
        return ClashChoice::Replace;
    if (box.clickedButton() == skip)
        return ClashChoice::Skip;
    if (box.clickedButton() == keepBoth)
        return ClashChoice::KeepBoth;
    return ClashChoice::Cancel;
}

class PromptingResolver final : public ClashResolver
{
public:
    explicit PromptingResolver(QWidget *owner) : m_owner(owner) {}

    ClashChoice resolve(const QString &source, const QString &existing) override
    {
        if (m_forAll)
            return *m_forAll;
        ClashChoice choice = ClashChoice::Cancel;
        bool forAll = false;
        QMetaObject::invokeMethod(
            m_owner, [&] { choice = AskClash(m_owner, source, existing, &forAll); },
            Qt::BlockingQueuedConnection);
        if (forAll && choice != ClashChoice::Cancel)
            m_forAll = choice;
        return choice;
    }

private:
    QWidget *m_owner;
    std::optional<ClashChoice> m_forAll; // touched by the job's thread only
};

} // namespace

FileActionReport RunFileAction(QWidget *owner, FileActionJob &job, const QString &title)
{
    PromptingResolver resolver(owner);
    // The job publishes here and never waits on the window; the timer shows the newest values.
    JobProgress progress;
    job.setClashResolver(&resolver);

    QProgressDialog window(title, QObject::tr("Cancel"), 0, 1000, owner);
    window.setObjectName(QStringLiteral("ActionProgress"));
    window.setWindowTitle(title);
    window.setWindowModality(Qt::WindowModal);
    window.setMinimumDuration(800); // short work shows no window at all
    window.setAutoReset(false);
    window.setAutoClose(false);
    QObject::connect(&window, &QProgressDialog::canceled, &window, [&progress] { progress.requestStop(); });

    FileActionReport report;
    std::unique_ptr<QThread> worker(QThread::create([&] { report = job.run(progress); }));
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        const std::int64_t files = progress.files(), filesTotal = progress.filesTotal();
        const std::int64_t bytesTotal = progress.bytesTotal();
        window.setLabelText(QObject::tr("%1 of %2 files\n%3").arg(files).arg(filesTotal).arg(progress.currentFolder()));
        const double part = bytesTotal > 0   ? double(progress.bytes()) / double(bytesTotal)
                            : filesTotal > 0 ? double(files) / double(filesTotal)
                                             : 0.0;
        window.setValue(int(part * 999));
    });
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    tick.start(100);
    worker->start();
    loop.exec();
    worker->wait();
    tick.stop();
    return report;
}

} // namespace cdk::ui
