#pragma once

#include "ui/browser/BrowserCommands.h"
#include "ui/browser/FileListView.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMimeData;
class QSplitter;
class QStatusBar;
class QToolBar;
class QTreeView;

namespace cdk {
class Session;
}

namespace cdk::ui {

class AddVolumeCommand;
class GetDuplicatesCommand;
class ExchangeCommands;
class MaintenanceCommands;
class SearchDialog;
class VolumeCommands;

// The main window: the hub from which every command starts. Its actions carry the system's names. A
// command that cannot run (no catalogue is open, or it would write to one that cannot be written)
// is disabled, with the reason in its hint; a command whose dialog is not part of the program yet
// stays disabled.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(Session &session, QWidget *parent = nullptr);

    // The one-line status text at the bottom (hints, "Done", failures that need no message box).
    void showStatus(const QString &text);

    // What the window does once it is first shown: a folder argument is checked, or the welcome
    // dialog may start one of the two main commands.
    void startWith(const QStringList &arguments);
    // Another start handed its arguments over: the window comes forward and checks the folder.
    void takeHandOver(const QStringList &arguments);
    // A folder dropped on the window: asks whether to check it for duplicates or add it as a volume.
    void takeDroppedFolder(const QString &folder);
    // The welcome dialog, and the command chosen in it.
    void offerWelcome();

    // After a command changed the catalogue: the tree and the list read it again.
    void rebuildTree() { m_browser->refresh(); }
    BrowserCommands *browser() const { return m_browser; }

    // Folders waiting for the get-duplicates command, oldest first.
    const QStringList &pendingFolders() const { return m_pendingFolders; }
    // Checks `folder` for duplicates and shows the results, as a folder argument asks.
    void checkFolder(const QString &folder);

    // The catalogue commands, for the tree's menu: export and delete act on its volume node's number.
    ExchangeCommands *exchangeCommands() const { return m_exchange; }
    MaintenanceCommands *maintenanceCommands() const { return m_maintenance; }
    VolumeCommands *volumeCommands() const { return m_volumeCommands; }

signals:
    // A folder, absolute and existing, is to be checked for duplicates.
    void folderCheckRequested(const QString &folder);
    // A search hit was chosen: the tree is to show this folder of this volume, the list that file.
    void searchHitChosen(qint64 volume, qint64 folder, qint64 file);
    // Volumes were added, changed, deleted or cleared, or the catalogue moved: the tree is built anew.
    void catalogueChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createToolBar();
    void createPanels();
    void createScanCommands();
    void applySettings();
    void restoreLayout();
    void saveLayout();
    void createCatalogueCommands();
    // Enables each command that can run on the catalogue as it is, and tells why the others cannot.
    void updateCommandStates();
    void setAvailability(QAction *command, const QString &reason);
    // The catalogue was moved, replaced or opened: what worked on the old one lets it go.
    void takeNewCatalogue();
    void openSearch();

    QAction *newAction(const char *name, const QString &text, const QString &hint, const QIcon &icon = {});
    // A menu entry or tool button that carries out `target` under a caption or hint of its own and
    // follows its enabled, visible and checked state.
    QAction *linkedEntry(const char *name, QAction *target, const QString &text = {}, const QString &hint = {},
                         QActionGroup *radioGroup = nullptr);

    void setLargeButtons(bool large);
    void setListStyle(FileListView::Style style);
    void applyFoldersPanel();
    void runCommand(QAction *command);
    void checkArguments(const QStringList &arguments);
    void tellUser(const QString &text);
    void openHelp();
    void showAbout();

    Session &m_session;
    QStringList m_pendingFolders;

    QAction *m_actionImageShow;
    QAction *m_actionAddDisk;
    QAction *m_actionScanFolder;
    QAction *m_actionSearch;
    QAction *m_actionFolders;
    QAction *m_actionSettings;
    QAction *m_actionClearDB;
    QAction *m_actionReport;
    QAction *m_actionList;
    QAction *m_actionSmallIcons;
    QAction *m_actionIcons;
    QAction *m_actionSmallB;
    QAction *m_actionLargeB;
    QAction *m_actionHelp;
    QAction *m_pictureView;
    QAction *m_statusBarShown;

    AddVolumeCommand *m_addVolume;
    GetDuplicatesCommand *m_getDuplicates;
    QMenu *m_popupMenuItem;
    QMenu *m_popupMenuTree;
    QMenu *m_popupMenuTB;
    QMenu *m_popupMenuNewDisk;
    QMenu *m_popupMenuToolScan;

    QToolBar *m_toolBar;
    QWidget *m_panelL;
    BrowserCommands *m_browser;
    QTreeView *m_tree;
    FileListView *m_fileList;
    QWidget *m_panelB;
    QSplitter *m_splitter2;
    QSplitter *m_splitter3;
    QStatusBar *m_statusBar;
    QLabel *m_catalogueState;
    QPointer<SearchDialog> m_search;

    ExchangeCommands *m_exchange = nullptr;
    MaintenanceCommands *m_maintenance = nullptr;
    VolumeCommands *m_volumeCommands = nullptr;
};

} // namespace cdk::ui
