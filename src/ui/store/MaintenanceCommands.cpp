/*
 * Runs three catalogue maintenance commands for the window: erasing everything, deleting one
 * volume, and checking the catalogue with an optional rebuild of damaged indexes. Each command
 * gets the current Catalogue from the CatalogueSource and returns false when there is none. It
 * then passes the work to RunJob as a ProgressJob whose run function opens its own Catalogue on
 * the same database directory. Results come back through variables the job writes by reference and
 * through the JobResult that RunJob returns. The command then reports through statusText and, when
 * volumes may have changed, catalogueChanged; clearCatalogue and deleteVolume ask through
 * confirmed first.
 */
#include "ui/store/MaintenanceCommands.h"

#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "ui/common/JobDialog.h"

#include <QDir>
#include <QMessageBox>

namespace cdk::ui {

MaintenanceCommands::MaintenanceCommands(QWidget *window, Settings &settings, CatalogueSource catalogue,
                                         QObject *parent)
    : QObject(parent), m_window(window), m_settings(settings), m_catalogue(std::move(catalogue))
{
}

// Modal Yes/No question where both Esc and a stray Enter give No, so only an explicit Yes returns
// true.
bool MaintenanceCommands::confirmed(const QString &caption, const QString &question)
{
    QMessageBox box(QMessageBox::NoIcon, caption, question, QMessageBox::Yes | QMessageBox::No, m_window);
    box.setObjectName(QStringLiteral("ConfirmBox"));
    // A stray Enter must not erase anything.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MaintenanceCommands::clearCatalogue()
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue || !confirmed(tr("Delete database?"), tr("Do you really want to erase all your database contents?")))
        return false;
    emit statusText(tr("Erasing the database, please wait..."));
    const QString directory = catalogue->databaseDirectory();
    ClearedCatalogue cleared;
    ProgressJob job;
    job.heading = tr("Erasing the database, please wait...");
    job.subject = QDir::toNativeSeparators(directory);
    job.failureCaption = tr("Cannot delete");
    job.failureText = [](const QString &failure) {
        return tr("The database blocked from the changes\n\n%1\n\nNothing was erased.").arg(failure);
    };
    // The job writes its ClearedCatalogue into `cleared` through the reference and returns the
    // same value as the JobResult; `cleared` is read only after RunJob returns.
    job.run = [&directory, &cleared](JobProgress &progress, JobReporter &reporter) -> JobResult {
        // The job opens its own Catalogue on the directory instead of using the object from
        // m_catalogue.
        Catalogue worker(directory);
        cleared = ClearCatalogue(worker, progress, reporter);
        return cleared;
    };
    const JobResult ended = RunJob(m_window, m_settings, std::move(job));
    // A failure text from RunJob ends the command before `stopped` is looked at, and unlike
    // deleteVolume, no catalogueChanged is sent here.
    if (!ended.failure.isEmpty()) {
        emit statusText(ended.failure);
        return false;
    }
    // Only a run that neither failed nor was stopped reaches catalogueChanged and returns true.
    if (cleared.stopped) {
        emit statusText(tr("Stopped: nothing was erased"));
        return false;
    }
    emit catalogueChanged();
    emit statusText(tr("Done"));
    return true;
}

bool MaintenanceCommands::deleteVolume(std::int64_t mediaNum, const QString &name)
{
    Catalogue *catalogue = m_catalogue();
    // A number of zero or below is refused before the question is asked, so nothing runs and false
    // is returned.
    if (!catalogue || mediaNum <= 0 ||
        !confirmed(tr("Delete volume?"), tr("Do you really want to delete volume \"%1\" from the database?").arg(name)))
        return false;
    emit statusText(tr("Deleting volume, please wait..."));
    const QString directory = catalogue->databaseDirectory();
    DeletedVolume deleted;
    ProgressJob job;
    job.heading = tr("Deleting volume, please wait...");
    job.subject = name;
    job.failureCaption = tr("Cannot delete");
    job.failureText = [](const QString &failure) {
        return tr("The database blocked from the changes\n\n%1\n\nThe volume was left as it was.").arg(failure);
    };
    // mediaNum is captured by value; the directory and the result are captured by reference and
    // read after RunJob returns.
    job.run = [&directory, &deleted, mediaNum](JobProgress &progress, JobReporter &reporter) -> JobResult {
        Catalogue worker(directory);
        deleted = DeleteVolume(worker, mediaNum, progress, reporter);
        return deleted;
    };
    const JobResult ended = RunJob(m_window, m_settings, std::move(job));
    if (!ended.failure.isEmpty()) {
        emit statusText(ended.failure);
        // Another process may have deleted it meanwhile: the tree shows what is there now.
        emit catalogueChanged();
        return false;
    }
    if (deleted.stopped) {
        emit statusText(tr("Stopped: the volume was left as it was"));
        return false;
    }
    emit catalogueChanged();
    emit statusText(tr("Done"));
    return true;
}

namespace {

// Builds the two-part text of a check: damage to the file, then the stored counts, each either a
// one-line all-clear or a list.
QString CheckReport(const CatalogueCheck &check)
{
    // Shows at most ten lines: for 25 lines the text is the first 10 followed by "... and 15
    // more".
    const auto listed = [](const QStringList &lines) {
        constexpr qsizetype kShown = 10;
        QString text = lines.mid(0, kShown).join(QLatin1Char('\n'));
        if (lines.size() > kShown)
            text += QObject::tr("\n... and %1 more").arg(lines.size() - kShown);
        return text;
    };
    QString text = check.fileDamage.isEmpty()
                       ? QObject::tr("The file is whole (pages and indexes).")
                       : QObject::tr("The file is damaged:\n%1").arg(listed(check.fileDamage));
    text += QLatin1String("\n\n");
    text += check.countProblems.isEmpty()
                ? QObject::tr("The counts are right: %1 volumes, %2 folders, %3 files.")
                      .arg(check.volumes)
                      .arg(check.folders)
                      .arg(check.files)
                : QObject::tr("Stored counts that differ from the files:\n%1").arg(listed(check.countProblems));
    return text;
}

} // namespace

bool MaintenanceCommands::checkCatalogue()
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue)
        return false;
    const QString directory = catalogue->databaseDirectory();
    // Shared wrapper for both passes, with the same subject, caption and failure text; only the
    // heading and the work differ, and each pass opens a fresh Catalogue on the directory.
    const auto run = [this, &directory](const QString &heading,
                                        const std::function<JobResult(Catalogue &, JobProgress &, JobReporter &)> &work) {
        ProgressJob job;
        job.heading = heading;
        job.subject = QDir::toNativeSeparators(directory);
        job.failureCaption = tr("Check catalogue");
        job.failureText = [](const QString &failure) {
            return tr("The catalogue could not be checked:\n%1").arg(failure);
        };
        job.run = [&directory, &work](JobProgress &progress, JobReporter &reporter) {
            Catalogue worker(directory);
            return work(worker, progress, reporter);
        };
        return RunJob(m_window, m_settings, std::move(job));
    };
    emit statusText(tr("Checking the catalogue, please wait..."));
    CatalogueCheck check;
    JobResult ended = run(tr("Checking the catalogue, please wait..."),
                          [&check](Catalogue &worker, JobProgress &progress, JobReporter &reporter) -> JobResult {
                              check = CheckCatalogue(worker, progress, reporter);
                              return check;
                          });
    // The rebuild is offered only after a first check that ran to the end and found damaged
    // indexes; in every other case the flow goes straight to the failure, stop or result handling
    // below.
    if (ended.failure.isEmpty() && !check.stopped && !check.damagedIndexes.isEmpty()) {
        QMessageBox ask(QMessageBox::Warning, tr("Check catalogue"),
                        CheckReport(check) + tr("\n\nRebuild the damaged indexes (%1) from the rows?")
                                                 .arg(check.damagedIndexes.join(QStringLiteral(", "))),
                        QMessageBox::Yes | QMessageBox::No, m_window);
        ask.setObjectName(QStringLiteral("ConfirmBox"));
        ask.setDefaultButton(QMessageBox::No);
        // Declining ends here without the result box, since the question already showed the full
        // report.
        if (ask.exec() != QMessageBox::Yes) {
            emit statusText(tr("The catalogue is damaged"));
            return false;
        }
        ended = run(tr("Rebuilding the damaged indexes, please wait..."),
                    [&check](Catalogue &worker, JobProgress &progress, JobReporter &reporter) -> JobResult {
                        // Copied first because the next line resets check, and with it the list of
                        // damaged indexes.
                        const QStringList damaged = check.damagedIndexes;
                        check = CatalogueCheck();
                        check.stopped = RebuildIndexes(worker, damaged, progress, reporter).stopped;
                        // After a finished rebuild the catalogue is checked again, so the result
                        // box and the return value describe the rebuilt state; a stopped rebuild
                        // leaves an empty check marked stopped.
                        if (!check.stopped)
                            check = CheckCatalogue(worker, progress, reporter);
                        return check;
                    });
    }
    if (!ended.failure.isEmpty()) {
        emit statusText(ended.failure);
        return false;
    }
    if (check.stopped) {
        emit statusText(tr("Stopped"));
        return false;
    }
    // whole() decides the status text, the box's icon and the return value alike.
    const bool whole = check.whole();
    emit statusText(whole ? tr("The catalogue is whole") : tr("The catalogue is damaged"));
    QMessageBox result(whole ? QMessageBox::Information : QMessageBox::Warning, tr("Check catalogue"),
                       CheckReport(check), QMessageBox::Ok, m_window);
    result.setObjectName(QStringLiteral("CheckResult"));
    result.exec();
    return whole;
}

} // namespace cdk::ui
