/*
 * Turns a folder (chosen in a dialog, taken from a recent slot, or passed in) into a duplicate
 * check run in the progress window, then opens the results list. The recent folders are the ten
 * `scanPaths` slots of the settings. The drop-down menu is rebuilt from them each time it opens.
 * Using a slot moves it to the top, a folder that has vanished is removed, and a new folder is
 * pushed in cleaned form. checkAndShow does the work: it checks the folder can be read, builds the
 * request, runs the check and reads the result rows on the job's side, reports any failure once in
 * a warning box, and hands the rows to ShowResultsList. Short notes go out through statusMessage.
 */
#include "ui/duplicates/GetDuplicatesCommand.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "duplicates/RecentFolders.h"
#include "store/Catalogue.h"
#include "ui/common/JobDialog.h"
#include "ui/duplicates/MaskDialog.h"
#include "ui/scan/ThumbnailOption.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

namespace cdk::ui {

GetDuplicatesCommand::GetDuplicatesCommand(Settings &settings, QWidget *owner)
    : QObject(owner), m_settings(settings), m_owner(owner),
      m_menu(new QMenu(owner)), m_chooseFolder(&BrowseFolder)
{
    m_menu->setObjectName(QStringLiteral("PopupMenuToolScan"));
    m_menu->setToolTipsVisible(true);
    // Rebuilt on each opening, so the menu shows slots pushed, promoted or removed since it was
    // last shown.
    connect(m_menu, &QMenu::aboutToShow, this, &GetDuplicatesCommand::fillRecentMenu);
}

void GetDuplicatesCommand::fillRecentMenu()
{
    m_menu->clear();
    // Slots 1 to 10 map to indices 0 to 9. Listing stops at the first free slot, so a folder
    // placed after a free slot is not listed.
    for (int slot = 1; slot <= 10; ++slot) {
        const QString &folder = m_settings.scanPaths[std::size_t(slot - 1)];
        if (IsFreeSlot(folder))
            break;
        // The slot number is the item's mnemonic, e.g. slot 3 shows "3 /data/photos" and is picked
        // with 3.
        QAction *item = m_menu->addAction(QStringLiteral("&%1 %2").arg(slot).arg(folder));
        item->setObjectName(QStringLiteral("RecentItem%1").arg(slot));
        item->setStatusTip(tr("Scan this folder for duplicates"));
        item->setToolTip(tr("Scan this folder for duplicates"));
        // Only the slot number is captured; scanRecent reads the folder again when the item is
        // used.
        connect(item, &QAction::triggered, this, [this, slot] { scanRecent(slot); });
    }
}

void GetDuplicatesCommand::chooseAndCheckFolder()
{
    QString folder;
    // A false return means no folder was picked; nothing is pushed or checked.
    if (!m_chooseFolder(m_owner, folder, tr("Select folder to scan")))
        return;
    checkFolder(folder);
}

void GetDuplicatesCommand::scanRecent(int slot)
{
    if (slot < 1 || slot > 10)
        return;
    // Taken by value: Remove and Promote below rearrange `scanPaths`, and the folder is still
    // needed after them.
    const QString folder = m_settings.scanPaths[std::size_t(slot - 1)];
    if (IsFreeSlot(folder))
        return;
    // A recent folder that is gone is dropped from the list and reported on the status bar; no
    // check is run.
    if (!QFileInfo(folder).isDir()) {
        RemoveRecentFolder(m_settings.scanPaths, slot);
        emit statusMessage(
            tr("Folder %1 no longer exists; it was removed from the recent folders").arg(folder));
        return;
    }
    PromoteRecentFolder(m_settings.scanPaths, slot);
    checkAndShow(folder);
}

void GetDuplicatesCommand::checkFolder(const QString &folder)
{
    // Native form without a closing separator, so one folder is one entry however it was typed.
    const QString clean = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // For example, "/data/photos/" and "/data/./photos" are both pushed as "/data/photos", with
    // native separators.
    PushRecentFolder(m_settings.scanPaths, clean);
    checkAndShow(clean);
}

void GetDuplicatesCommand::checkAndShow(const QString &folder)
{
    // Every failure path uses this: a modal warning naming the folder, then a status line.
    const auto fail = [this, &folder](const QString &reason) {
        QMessageBox box(QMessageBox::Warning, tr("Get Duplicates"),
                        tr("The folder %1 could not be checked for duplicates:\n%2").arg(folder, reason),
                        QMessageBox::Ok, m_owner);
        box.setObjectName(QStringLiteral("CheckFailed"));
        box.exec();
        emit statusMessage(tr("Check of %1 failed").arg(folder));
    };
    if (!QFileInfo(folder).isDir() || !QFileInfo(folder).isReadable()) {
        // QFileInfo::exists tells a folder that is there but unreadable (or not a folder) apart
        // from one that is missing.
        fail(QFileInfo::exists(folder) ? tr("it cannot be read") : tr("it does not exist"));
        return;
    }

    DuplicateCheckResult result;
    std::optional<CheckRows> rows;
    QString error;
    DuplicateCheckRequest request{m_settings.databasePath, folder, {}};
    // Messages from the pictures codec go out as status lines.
    request.pictures = SimilarPicturesCodec(m_settings, [this](const QString &text) { emit statusMessage(text); });
    request.grayDistortion = m_settings.grayDistortion;
    request.colorDistortion = m_settings.colorDistortion;
    ScanJob check;
    check.kind = ScanJob::FolderSnapshot;
    check.path = folder;
    // The lambda writes `result`, `rows` and `error` by reference; they are read once StartScanJob
    // has returned.
    check.run = [&](JobProgress &progress, JobReporter &reporter) {
        try {
            result = CheckFolderForDuplicates(request, progress, reporter);
            // Read here too, so that the GUI thread only lays the rows out.
            if (!result.stopped && result.failure.isEmpty()) {
                Catalogue catalogue(request.databaseDirectory);
                // Rows are read only for a check that ran to its end without failure; otherwise
                // `rows` stays empty.
                rows = CheckRows::read(catalogue, folder, result.similar);
            }
        } catch (const Error &e) {
            error = e.message();
        }
        // A failure is told once, below, with the folder's own words.
        ScanOutcome outcome;
        outcome.files = progress.files();
        outcome.stopped = result.stopped;
        return outcome;
    };
    const int ended =
        StartScanJob(m_owner, m_settings, std::move(check), [this](const QString &text) { emit statusMessage(text); });
    // A thrown error takes precedence over the check's own failure text, and either is shown
    // whatever StartScanJob returned.
    if (!error.isEmpty() || !result.failure.isEmpty()) {
        fail(error.isEmpty() ? result.failure : error);
        return;
    }
    // Any end value other than 1, or a stopped check, leaves without showing results or saying
    // more.
    if (ended != 1 || result.stopped)
        return;
    // Unreadable files do not stop the results from opening; they are only counted on the status
    // bar.
    if (result.unreadable > 0)
        emit statusMessage(tr("%1 files could not be read and were not compared").arg(result.unreadable));

    try {
        ShowResultsList(
            m_settings, folder, result, m_owner, [this](const QString &text) { emit statusMessage(text); },
            [this](DuplicateResultsDialog &dialog) {
                connect(&dialog, &DuplicateResultsDialog::archiveRequested, this,
                        &GetDuplicatesCommand::archiveRequested);
                if (m_resultsHook)
                    m_resultsHook(dialog);
            },
            std::move(rows));
    } catch (const Error &e) {
        fail(e.message());
    }
}

} // namespace cdk::ui
