#pragma once

#include "scan/ScanJob.h"
#include "scan/VolumeUpdater.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QTreeView;
class QWidget;

namespace cdk {
class Catalogue;
struct Settings;
} // namespace cdk

namespace cdk::ui {

struct ScanJob;
struct WalkTarget;

// "Update volume..." and "Verify volume..." of the tree's volume: each walks the volume's disk in
// the progress dialog, where it was added or, when it is not there, where the user says it is
// mounted now. An update ends with what it added, changed and removed; a verification with the list
// of the files that are not as recorded.
class VolumeCommands final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;
    // Asks for the folder where a volume is mounted now, opening on `start`; empty when the user
    // gave up. Replaceable, so that a test can answer it.
    using FolderQuestion = std::function<QString(QWidget *owner, const QString &title, const QString &start)>;

    VolumeCommands(QWidget *window, Settings &settings, CatalogueSource catalogue, QObject *parent = nullptr);

    QAction *updateAction() const { return m_update; }
    QAction *verifyAction() const { return m_verify; }
    // The commands act on the volume node selected in `tree`, and are enabled only while there is one.
    void followTree(QTreeView *tree);
    // Enables the commands as the selection and the catalogue allow; called again when either changes.
    void updateEnabled();

    // Each returns 1 when the job ran to its end, 2 when it was stopped or failed, 0 when nothing
    // was started.
    int updateVolume(std::int64_t mediaNum);
    int verifyVolume(std::int64_t mediaNum);

    void setFolderQuestion(FolderQuestion question) { m_askFolder = std::move(question); }
    void setListingOrder(EntryOrder order) { m_order = std::move(order); }
    void setIdentify(IdentifyVolume identify) { m_identify = std::move(identify); }

signals:
    // The rows of a volume changed: the tree and the list are to show it as it is now.
    void volumeUpdated(qint64 mediaNum);
    // A line for the main window's status bar.
    void statusText(const QString &text);

private:
    std::int64_t selectedVolume() const;
    // Where to walk the volume: its recorded root when it is there, else the folder the user chooses;
    // nullopt when the user gave up, or when there is no disk to walk (which has been told).
    std::optional<WalkTarget> walkTarget(Catalogue &catalogue, std::int64_t mediaNum, const QString &command);
    int runJob(ScanJob job);
    void tell(const QString &caption, const QString &text);

    QWidget *m_window;
    Settings &m_settings;
    CatalogueSource m_catalogue;
    FolderQuestion m_askFolder;
    EntryOrder m_order;
    IdentifyVolume m_identify;
    QTreeView *m_tree = nullptr;
    QAction *m_update;
    QAction *m_verify;
};

} // namespace cdk::ui
