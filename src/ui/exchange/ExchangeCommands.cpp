/*
 * Runs CSV export and import of volumes from the GUI. Each command picks a file in Qt's own file
 * dialog, then hands a ProgressJob to the progress window. That job's worker opens its own
 * Catalogue on the current catalogue's directory. Results come back through variables the worker
 * lambda captures by reference, and they are read after the job has ended. Outcomes go out as
 * statusText, and a created volume also goes out as volumeImported. During an import, the worker
 * can ask the GUI thread for a CSV separator.
 */
#include "ui/exchange/ExchangeCommands.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "scan/ScanJob.h"
#include "store/Catalogue.h"
#include "ui/common/JobDialog.h"
#include "ui/exchange/SeparatorDialog.h"

#include <QFileDialog>
#include <QMessageBox>

namespace cdk::ui {

namespace {

// Returns the first selected path, or an empty string when the dialog was cancelled or nothing was
// chosen.
QString ChooseFile(QWidget *parent, QFileDialog::AcceptMode mode, const char *name, const QString &title,
                   const QString &filter)
{
    QFileDialog dialog(parent, title, {}, filter);
    dialog.setObjectName(QLatin1String(name));
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // Saving may name a new file, while opening accepts only an existing one. A name typed without
    // a suffix gets .csv added.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace

ExchangeCommands::ExchangeCommands(QWidget *window, Settings &settings, CatalogueSource catalogue, QObject *parent)
    : QObject(parent), m_window(window), m_settings(settings), m_catalogue(std::move(catalogue))
{
}

bool ExchangeCommands::exportVolume(std::int64_t mediaNum)
{
    Catalogue *catalogue = m_catalogue();
    // A missing catalogue or a volume number below 1 ends the command before any dialog opens.
    if (!catalogue || mediaNum <= 0)
        return false;
    const QString file = ChooseFile(m_window, QFileDialog::AcceptSave, "SaveDialogM",
                                    tr("Export volume contents to ..."), tr("Comma Separated Values (*.csv)"));
    if (file.isEmpty())
        return false;
    // Only the directory is passed to the worker, which opens its own Catalogue on it instead of
    // using the GUI thread's one.
    const QString directory = catalogue->databaseDirectory();
    ExportResult result;
    ProgressJob job;
    job.heading = tr("Please wait, exporting the volume...");
    job.subject = ForDisplay(file);
    job.countCaption = tr("Lines written:");
    job.unit = tr("lines");
    job.failureCaption = tr("Export failed");
    job.failureText = [file](const QString &failure) {
        return tr("The volume could not be exported to %1:\n%2").arg(ForDisplay(file), failure);
    };
    // Captures result, file and mediaNum by reference. RunJob hands back the job's result, so the
    // job has ended before those references go out of scope.
    job.run = [&](JobProgress &progress, JobReporter &reporter) -> JobResult {
        Catalogue worker(directory);
        result = ExportVolume(worker, mediaNum, file, progress, reporter);
        return result;
    };
    const JobResult ended = RunJob(m_window, m_settings, std::move(job));
    // A failure of the whole job puts its text in the status bar and returns false.
    if (!ended.failure.isEmpty()) {
        emit statusText(ended.failure);
        return false;
    }
    // A stop that came after the last folder leaves the file written: the export's own result tells.
    if (result.stopped) {
        emit statusText(tr("Export stopped: %1 was not written").arg(ForDisplay(file)));
        return false;
    }
    // result.lines is the number of lines written, reported as the number of files.
    emit statusText(tr("Volume \"%1\" exported: %2 files").arg(result.volumeName).arg(result.lines));
    return true;
}

bool ExchangeCommands::importVolume()
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue)
        return false;
    const QString file = ChooseFile(m_window, QFileDialog::AcceptOpen, "OpenDialogM", tr("Import database from"),
                                    tr("Comma Separated Values (*.csv)"));
    if (file.isEmpty())
        return false;
    // As with export, only the directory reaches the worker.
    const QString directory = catalogue->databaseDirectory();
    ImportResult result;
    // callbacks is filled in two steps: askSeparator before the window runs, and the progress
    // pointer once the worker starts.
    ImportCallbacks callbacks;
    ProgressJob job;
    job.heading = tr("Please wait, importing the volume...");
    job.subject = ForDisplay(file);
    job.failureCaption = tr("Import failed");
    // Captures result by reference. When the failure text is built, the worker has already stored
    // how far it got, and a positive mediaNum means a volume exists.
    job.failureText = [&result, file](const QString &failure) {
        // What was stored before the failure stays, in a volume marked incomplete.
        if (result.mediaNum > 0)
            return tr("%1 could not be imported to its end:\n%2\n\nThe volume \"%3\" keeps what was read and is "
                      "marked incomplete.\n%4")
                .arg(ForDisplay(file), failure, result.volumeName, result.summary());
        return tr("%1 could not be imported:\n%2").arg(ForDisplay(file), failure);
    };
    job.run = [&](JobProgress &progress, JobReporter &) -> JobResult {
        callbacks.progress = &progress;
        Catalogue worker(directory);
        result = ImportCsv(worker, file, callbacks);
        return result;
    };
    // The window is built here instead of through RunJob, because the separator question needs it
    // as owner and parent.
    JobDialog window(std::move(job), m_settings, {}, m_window);
    callbacks.askSeparator = [&window](const QString &path, const QString &firstLine) {
        // The import runs on a worker; the question is the GUI thread's to ask, above the progress window.
        std::optional<QChar> separator;
        // BlockingQueuedConnection runs the dialog on the window's thread and holds the worker
        // until it returns, so separator is set before it is read.
        QMetaObject::invokeMethod(
            &window, [&] { separator = AskSeparator(&window, path, firstLine); }, Qt::BlockingQueuedConnection);
        return separator;
    };
    window.exec();
    const JobResult &ended = window.result();

    // Any volume that was made, even a partial one, is announced first, so the tree is rebuilt
    // whatever else happened.
    if (result.mediaNum > 0)
        emit volumeImported(result.mediaNum);
    // After a failure, the command returns true only when a volume was created; the status bar
    // then shows its summary in place of the bare failure text.
    if (!ended.failure.isEmpty()) {
        emit statusText(result.mediaNum > 0 ? result.summary() : ended.failure);
        return result.mediaNum > 0;
    }
    // A cancelled import returns false with the import's own status text.
    if (result.cancelled) {
        emit statusText(result.status);
        return false;
    }
    emit statusText(result.summary());
    // A run that ended without error but did not reach the end of the file still counts as made,
    // with a warning box.
    if (!result.complete())
        QMessageBox::warning(m_window, tr("Import incomplete"),
                             tr("The import of %1 did not reach the end of the file, so the volume \"%2\" is marked "
                                "incomplete.\n%3")
                                 .arg(ForDisplay(file), result.volumeName, result.summary()));
    return true;
}

} // namespace cdk::ui
