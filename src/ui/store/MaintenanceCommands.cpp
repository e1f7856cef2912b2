#include "ui/store/MaintenanceCommands.h"

#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "ui/common/BackgroundJob.h"

#include <QMessageBox>

namespace cdk::ui {

MaintenanceCommands::MaintenanceCommands(QWidget *window, CatalogueSource catalogue, QObject *parent)
    : QObject(parent), m_window(window), m_catalogue(std::move(catalogue))
{
}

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
    JobProgress progress;
    const QString failure = RunInBackground(
        m_window, tr("Clear database"), tr("Erasing the database, please wait..."),
        [&directory, &cleared, &progress] {
            Catalogue worker(directory);
            cleared = ClearCatalogue(worker, &progress);
        },
        &progress);
    if (cleared.stopped) {
        emit statusText(tr("Stopped: nothing was erased"));
        return false;
    }
    if (!failure.isEmpty()) {
        emit statusText(failure);
        QMessageBox::critical(m_window, tr("Cannot delete"),
                              tr("The database blocked from the changes\n\n%1\n\nNothing was erased.").arg(failure));
        return false;
    }
    emit catalogueChanged();
    emit statusText(tr("Done"));
    return true;
}

bool MaintenanceCommands::deleteVolume(std::int64_t mediaNum, const QString &name)
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue || mediaNum <= 0 ||
        !confirmed(tr("Delete volume?"), tr("Do you really want to delete volume \"%1\" from the database?").arg(name)))
        return false;
    emit statusText(tr("Deleting volume, please wait..."));
    const QString directory = catalogue->databaseDirectory();
    DeletedVolume deleted;
    JobProgress progress;
    const QString failure = RunInBackground(
        m_window, tr("Delete volume"), tr("Deleting volume, please wait..."),
        [&directory, &deleted, &progress, mediaNum] {
            Catalogue worker(directory);
            deleted = DeleteVolume(worker, mediaNum, &progress);
        },
        &progress);
    if (deleted.stopped) {
        emit statusText(tr("Stopped: the volume was left as it was"));
        return false;
    }
    if (!failure.isEmpty()) {
        emit statusText(failure);
        QMessageBox::critical(m_window, tr("Cannot delete"),
                              tr("The database blocked from the changes\n\n%1\n\nThe volume was left as it was.")
                                  .arg(failure));
        // Another process may have deleted it meanwhile: the tree shows what is there now.
        emit catalogueChanged();
        return false;
    }
    emit catalogueChanged();
    emit statusText(tr("Done"));
    return true;
}

} // namespace cdk::ui
