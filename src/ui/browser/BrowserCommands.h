#pragma once

#include "ui/browser/BrowserItem.h"
#include "ui/common/DocumentOpener.h"

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QTreeView;
class QWidget;

namespace cdk {
class Catalogue;
class CatalogueBrowser;
struct Settings;
} // namespace cdk

namespace cdk::ui {

class CatalogueTreeModel;
class FileListModel;
class FileListView;
class PictureView;
struct ListingTarget;

// The catalogue browser of the main window: the tree of volumes and folders, the file list and the
// picture under it, their context menus, launching, the MD5 copy and the properties dialog. It
// follows the catalogue: a change made by anyone (another thread, another process) shows within a
// second, with the open folders, the selections and the scroll positions kept where they still exist.
class BrowserCommands final : public QObject
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    // The actions and menus are the main window's; the browser fills and follows them.
    struct WindowParts
    {
        QWidget *window;
        QAction *run;         // ActionImageShow
        QMenu *popupMenuTree; // Expand1, Exportto1, Deletefromdatabase1, Properties1
        QMenu *popupMenuItem; // Run1, CopyMD5toclipboard1, View2, Properties2
        QAction *addVolume;   // ActionAddDisk, offered in an empty catalogue
        QAction *checkFolder; // ActionScanFolder, offered in an empty catalogue
    };

    BrowserCommands(const WindowParts &parts, CatalogueSource catalogue, Settings &settings,
                    QObject *parent = nullptr);
    ~BrowserCommands() override;

    QTreeView *tree() const { return m_tree; }
    FileListView *fileList() const { return m_list; }
    PictureView *picture() const { return m_picture; }
    CatalogueTreeModel *treeModel() const { return m_treeModel; }
    // View > Refresh (Refresh1).
    QAction *refreshAction() const { return m_refresh; }

    // Reads the tree and the list again from the catalogue, keeping what was open, selected and
    // scrolled to where it still exists. For the commands that changed the catalogue, and Refresh.
    void refresh();
    // The tree's selected node: its kind and number, for the tree's commands of other windows.
    ItemKind selectedKind() const;
    std::int64_t selectedNumber() const;

    void setDocumentOpener(std::unique_ptr<DocumentOpener> opener) { m_opener = std::move(opener); }

    // Lists a tree node in the file list (a click on it).
    void listNode(const QModelIndex &node);
    // Opens the tree down to a folder of a volume (a chosen search hit), selects it and lists it;
    // with a file number, also selects that file's row in the list and scrolls to it.
    void showFolder(qint64 volume, qint64 folder, qint64 file = 0);
    // Opens a folder or volume row of the file list in the tree and lists it.
    void openRow(const QModelIndex &row);
    // Lists the parent of the listed node (Backspace, Alt+Up).
    void openParent();
    // Lists the node listed before (Alt+Left) or after (Alt+Right) in this window's history.
    void goBack();
    void goForward();
    // Opens the selected file row with the desktop's application.
    void openSelectedFile();
    void copySelectedMd5();
    void showNodeProperties();
    void showRowProperties();
    // After the rows of a volume changed: a listing of one of its folders is read again.
    void relistVolume(std::int64_t volume);

signals:
    // A line for the main window's status bar.
    void statusText(const QString &text);
    // A failure the user must see (a message box of the main window).
    void userMessage(const QString &text);
    // A picture was shown: the picture panel is to be opened.
    void pictureShown();

private:
    // A tree node told by what it stands for, so that it can be found again after the tree was
    // read anew: its kind and number, and its name for a folder without a row of its own.
    struct NodeStep
    {
        ItemKind kind;
        std::int64_t number;
        QString name;
        bool operator==(const NodeStep &) const = default;
    };
    using NodePath = std::vector<NodeStep>; // from below the root down; empty for the root

    CatalogueBrowser *browser();
    void prepareTreeMenu();
    void prepareItemMenu();
    void showRowPicture(const QModelIndex &row);
    void toggleSelectedNode();
    void openProperties(ItemKind kind, const QString &name, std::int64_t number);
    void checkForChanges();
    void showFirstSteps();

    // Lists `node`, and when `remember`, makes it the newest place of the history.
    void visit(const QModelIndex &node, bool remember);
    void visitPath(const NodePath &path);
    NodePath pathOf(const QModelIndex &node) const;
    // The node at `path`, or the deepest node of it that still exists.
    QModelIndex nodeAt(const NodePath &path, bool *whole = nullptr);
    void collectExpanded(const QModelIndex &parent, std::vector<NodePath> &paths) const;

    CatalogueSource m_catalogue;
    Catalogue *m_browserOf = nullptr;
    std::unique_ptr<CatalogueBrowser> m_browser;
    Settings &m_settings;
    WindowParts m_parts;
    std::unique_ptr<DocumentOpener> m_opener;

    CatalogueTreeModel *m_treeModel;
    QTreeView *m_tree;
    FileListModel *m_listModel;
    FileListView *m_list;
    PictureView *m_picture;
    QAction *m_refresh;
    // The tree node the file list shows.
    QPersistentModelIndex m_listedNode;
    // The places listed, oldest first, and the one shown now.
    std::vector<NodePath> m_history;
    std::size_t m_historyAt = 0;
    // A node chosen with the keyboard is listed once the keys rest.
    QTimer *m_listSoon;
    // Asks the catalogue whether anybody changed it.
    QTimer *m_watch;
    std::int64_t m_seenVersion = 0;
    QString m_watchFailure;
};

} // namespace cdk::ui
