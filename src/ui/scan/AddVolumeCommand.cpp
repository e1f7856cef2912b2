/*
 * Offers two ways to add a volume to the open catalogue, a menu of mounted drives and a folder
 * dialog, and both end in addVolume(). That method checks the catalogue, the root folder and the
 * name, then builds an AddVolumeRequest from the settings. It runs the cataloguer inside a modal
 * scan job whose closure writes into a local result. Afterwards it reports through volumeAdded for
 * any volume number written and one statusText line on how the job ended. The catalogue is fetched
 * anew from the source for each command.
 */
#include "ui/scan/AddVolumeCommand.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "ui/common/JobDialog.h"
#include "ui/scan/ThumbnailOption.h"
#include "ui/scan/VolumeFolderDialog.h"
#include "ui/scan/VolumeNaming.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

namespace cdk::ui {

namespace {

// The file-system type picks the icon: iso9660 and udf give a CD icon; nfs*, cifs, smb3 and
// fuse.sshfs* a network icon; anything else, an empty type included, a hard-disk icon.
QStyle::StandardPixmap DriveIcon(const platform::MountedVolume &volume)
{
    const QString type = volume.fileSystem;
    if (type == QLatin1String("iso9660") || type == QLatin1String("udf"))
        return QStyle::SP_DriveCDIcon;
    if (type.startsWith(QLatin1String("nfs")) || type == QLatin1String("cifs") ||
        type == QLatin1String("smb3") || type.startsWith(QLatin1String("fuse.sshfs")))
        return QStyle::SP_DriveNetIcon;
    return QStyle::SP_DriveHDIcon;
}

} // namespace

AddVolumeCommand::AddVolumeCommand(QWidget *window, Settings &settings, CatalogueSource catalogue,
                                   QObject *parent)
    : QObject(parent), m_window(window), m_settings(settings), m_catalogue(std::move(catalogue)),
      m_volumes(&platform::MountedVolumes)
{
}

QMenu *AddVolumeCommand::driveMenu()
{
    // The menu is built once with the window as parent; later calls return the same menu.
    if (!m_menu) {
        m_menu = new QMenu(m_window);
        m_menu->setObjectName(QStringLiteral("PopupMenuNewDisk"));
        // Disks come and go: the list is read again each time the menu opens.
        connect(m_menu, &QMenu::aboutToShow, this, &AddVolumeCommand::fillDriveMenu);
        // Filled once here as well, so the menu has items before its first aboutToShow.
        fillDriveMenu();
    }
    return m_menu;
}

void AddVolumeCommand::fillDriveMenu()
{
    m_menu->clear();
    // Without a window, the application style supplies the icons.
    QStyle *style = m_window ? m_window->style() : QApplication::style();
    m_menu->addAction(style->standardIcon(QStyle::SP_DirOpenIcon),
                      QStringLiteral("Add custom disk or folder..."), this, [this] { addFolder(); });
    for (const platform::MountedVolume &volume : m_volumes()) {
        // A labelled volume shows as mount point, colon and label; an unlabelled one as its mount
        // point alone.
        const QString caption = volume.label.isEmpty()
                                    ? volume.mountPoint
                                    : volume.mountPoint + QStringLiteral(":    ") + volume.label;
        QAction *item = m_menu->addAction(style->standardIcon(DriveIcon(volume)), caption);
        item->setToolTip(volume.device);
        // The volume is captured by value, so the action adds the drive as it was listed.
        connect(item, &QAction::triggered, this, [this, volume] { addDrive(volume); });
    }
}

int AddVolumeCommand::addFolder(const QString &startFolder)
{
    // Checked before the dialog, so no folder is chosen when no catalogue is open.
    Catalogue *catalogue = m_catalogue();
    if (!catalogue) {
        QMessageBox::warning(m_window, QStringLiteral("Add new volume"),
                             QStringLiteral("No catalogue is open, so no volume can be added."));
        return 0;
    }
    QString path;
    QString name;
    // Any dialog result other than 1 counts as cancelled and starts nothing.
    if (SelectVolumeFolder(m_window, *catalogue, startFolder.isEmpty() ? m_settings.addVolumeFolder : startFolder,
                           path, name) != 1)
        return 0;
    // The chosen path is stored in the settings before the job runs, so the next dialog opens
    // there even if adding fails.
    m_settings.addVolumeFolder = path;
    return addVolume(path, name);
}

int AddVolumeCommand::addDrive(const platform::MountedVolume &volume)
{
    // An empty label falls back to a name proposed from the mount point.
    return addVolume(volume.mountPoint,
                     volume.label.isEmpty() ? ProposedVolumeName(volume.mountPoint) : volume.label);
}

int AddVolumeCommand::addVolume(const QString &root, const QString &name)
{
    Catalogue *catalogue = m_catalogue();
    QString refusal;
    const QFileInfo rootInfo(root);
    // The checks run in order and only the first failing one is reported; the root must be a
    // directory readable both as an entry and as a listing.
    if (!catalogue)
        refusal = QStringLiteral("No catalogue is open, so no volume can be added.");
    else if (!rootInfo.isDir() || !rootInfo.isReadable() || !QDir(root).isReadable())
        refusal = QStringLiteral("%1 cannot be added: it is not a folder that can be read.").arg(root);
    else if (name.trimmed().isEmpty())
        refusal = QStringLiteral("%1 cannot be added without a volume name.").arg(root);
    if (!refusal.isEmpty()) {
        // A job that cannot start is not started: no progress dialog that could never end.
        QMessageBox::critical(m_window, QStringLiteral("Add new volume"), refusal);
        return 0;
    }

    catalogue->DeleteSnapshotFiles();
    AddVolumeRequest request;
    request.databaseDirectory = catalogue->databaseDirectory();
    // The root is made absolute, cleaned of "." and "..", and given native separators; the same
    // text heads the progress dialog and the status lines.
    request.rootPath = QDir::toNativeSeparators(QDir::cleanPath(rootInfo.absoluteFilePath()));
    request.volumeName = name;
    // MD5 sums are computed unless the settings ask for CRC32 only.
    request.withMd5 = !m_settings.crc32Only;
    request.order = m_order;
    request.excludes = m_settings.leaveOut;
    // The codec can put text on the status bar through statusText.
    request.pictures = ThumbnailCodec(m_settings, [this](const QString &text) { emit statusText(text); });

    AddVolumeResult result;
    ScanJob job;
    job.kind = ScanJob::AddVolume;
    job.path = request.rootPath;
    // The closure takes request and result by reference; both outlive it because StartScanJob
    // returns only once the job has ended.
    job.run = [&request, &result](JobProgress &progress, JobReporter &reporter) -> ScanOutcome {
        try {
            result = AddVolume(request, progress, reporter);
        } catch (const Error &e) {
            result.failure = e.message(); // the volume could not even be created
        }
        // The result doubles as the outcome the dialog reports.
        return result;
    };
    const int ended = StartScanJob(m_window, m_settings, std::move(job),
                                   [this](const QString &text) { emit statusText(text); });

    // Also a stopped or failed walk leaves a volume, marked incomplete by the cataloguer.
    if (result.mediaNum > 0)
        emit volumeAdded(result.mediaNum);
    // Only one status line is emitted: a failure of the volume itself outranks a thumbnail
    // failure, which outranks the plain done or interrupted message.
    if (!result.failure.isEmpty())
        emit statusText(QStringLiteral("Adding %1 failed: %2").arg(request.rootPath, result.failure));
    else if (!result.pictures.failure.isEmpty())
        emit statusText(QStringLiteral("%1 was added, but its thumbnails could not all be stored: %2")
                            .arg(request.rootPath, result.pictures.failure));
    else
        emit statusText(ended == 1 ? QStringLiteral("Done") : QStringLiteral("Interrupted by user"));
    // The dialog's result: 1 when done, 2 when stopped or failed.
    return ended;
}

} // namespace cdk::ui
