#pragma once

#include "platform/Volumes.h"
#include "scan/ScanJob.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <functional>

class QMenu;
class QWidget;

namespace cdk {
class Catalogue;
struct Settings;
} // namespace cdk

namespace cdk::ui {

// Adds a disk or a folder to the catalogue as a new volume: from the drive menu, or from the
// folder dialog where the user names it, then through the progress dialog.
class AddVolumeCommand final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;
    using VolumeSource = std::function<QList<platform::MountedVolume>()>;

    // `catalogue` gives the open catalogue at the moment of the command (none when it failed to
    // open); `window` owns the dialogs.
    AddVolumeCommand(QWidget *window, Settings &settings, CatalogueSource catalogue,
                     QObject *parent = nullptr);

    // The drop-down of the add button; rebuilt from the mounted volumes each time it opens.
    QMenu *driveMenu();

    // The folder dialog, then the job. The dialog opens at `startFolder`, or where the last folder
    // was added from ([Paths] AddVolumeFolder). Returns the job's result (1 done, 2 stopped or
    // failed), 0 when nothing was started.
    int addFolder(const QString &startFolder = {});
    // Adds the volume's root under its label (or a proposed name), without a name check: two
    // volumes may share a name, they are told apart by number.
    int addDrive(const platform::MountedVolume &volume);

    // Where the drive menu takes its volumes from; the running system's unless set.
    void setVolumeSource(VolumeSource source) { m_volumes = std::move(source); }
    // The order in which folders are walked; the system's unless set (tests walk in a known order).
    void setListingOrder(EntryOrder order) { m_order = std::move(order); }

signals:
    // A volume was written, also when its walk was stopped or failed: the tree should list it.
    void volumeAdded(qint64 mediaNum);
    // A line for the main window's status bar.
    void statusText(const QString &text);

private:
    void fillDriveMenu();
    int addVolume(const QString &root, const QString &name);

    QWidget *m_window;
    Settings &m_settings;
    CatalogueSource m_catalogue;
    VolumeSource m_volumes;
    EntryOrder m_order;
    QMenu *m_menu = nullptr;
};

} // namespace cdk::ui
