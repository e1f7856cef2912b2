#include "ui/exchange/ExchangeCommands.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "scan/ScanJob.h"
#include "store/Catalogue.h"
#include "ui/common/BackgroundJob.h"
#include "ui/exchange/SeparatorDialog.h"

#include <QFileDialog>
#include <QMessageBox>

namespace cdk::ui {

namespace {

// A stop request ends an export between two folders; the file it was writing is then not made.
class ExportStopped final : public Error
{
public:
    ExportStopped() : Error(QStringLiteral("Export stopped")) {}
};

QString ChooseFile(QWidget *parent, QFileDialog::AcceptMode mode, const char *name, const QString &title,
                   const QString &filter)
{
    QFileDialog dialog(parent, title, {}, filter);
    dialog.setObjectName(QLatin1String(name));
    // Qt's own dialog: the same on every desktop, and one that tests can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

} // namespace

ExchangeCommands::ExchangeCommands(QWidget *window, CatalogueSource catalogue, QObject *parent)
    : QObject(parent), m_window(window), m_catalogue(std::move(catalogue))
{
}

bool ExchangeCommands::exportVolume(std::int64_t mediaNum)
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue || mediaNum <= 0)
        return false;
    const QString file = ChooseFile(m_window, QFileDialog::AcceptSave, "SaveDialogM",
                                    tr("Export volume contents to ..."), tr("Comma Separated Values (*.csv)"));
    if (file.isEmpty())
        return false;
    const QString directory = catalogue->databaseDirectory();
    JobProgress progress;
    ExportResult result;
    const QString failure = RunInBackground(
        m_window, tr("Export"), tr("Exporting to %1").arg(ForDisplay(file)),
        [&] {
            Catalogue worker(directory);
            std::int64_t folders = 0;
            result = ExportVolume(worker, mediaNum, file, [&progress, &folders](const QString &folderField) {
                if (progress.stopRequested())
                    throw ExportStopped();
                progress.setCurrentFolder(folderField);
                progress.setFiles(++folders);
            });
        },
        &progress, tr("folders"));
    if (progress.stopRequested() && !failure.isEmpty()) {
        emit statusText(tr("Export stopped: %1 was not written").arg(ForDisplay(file)));
        return false;
    }
    if (!failure.isEmpty()) {
        emit statusText(failure);
        QMessageBox::critical(m_window, tr("Export failed"),
                              tr("The volume could not be exported to %1:\n%2").arg(ForDisplay(file), failure));
        return false;
    }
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
    const QString directory = catalogue->databaseDirectory();
    JobProgress progress;
    ImportResult result;
    ImportCallbacks callbacks;
    callbacks.progress = &progress;
    callbacks.askSeparator = [this](const QString &path, const QString &firstLine) {
        // The import runs on a worker; the question is the GUI thread's to ask.
        std::optional<QChar> separator;
        QMetaObject::invokeMethod(
            this, [&] { separator = AskSeparator(m_window, path, firstLine); }, Qt::BlockingQueuedConnection);
        return separator;
    };
    const QString failure = RunInBackground(
        m_window, tr("Import"), tr("Importing %1").arg(ForDisplay(file)),
        [&] {
            Catalogue worker(directory);
            result = ImportCsv(worker, file, callbacks);
        },
        &progress);

    if (!failure.isEmpty()) {
        emit statusText(failure);
        QMessageBox::critical(m_window, tr("Import failed"),
                              tr("%1 could not be imported:\n%2").arg(ForDisplay(file), failure));
        return false;
    }
    if (result.outcome == ImportResult::Outcome::Cancelled) {
        emit statusText(result.status);
        return false;
    }
    emit volumeImported(result.mediaNum);
    emit statusText(result.summary());
    if (!result.complete())
        QMessageBox::warning(m_window, tr("Import incomplete"),
                             tr("The import of %1 did not reach the end of the file, so the volume \"%2\" is marked "
                                "incomplete.\n%3")
                                 .arg(ForDisplay(file), result.volumeName, result.summary()));
    return true;
}

} // namespace cdk::ui
