#pragma once

#include "ui/browser/BrowserItem.h"
#include "ui/common/DocumentOpener.h"

#include <QObject>
#include <QPersistentModelIndex>

#include <functional>
#include <memory>

class QAction;
class QMenu;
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
// picture under it, their context menus, launching, the MD5 copy and the properties dialog.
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
    };

    BrowserCommands(const WindowParts &parts, CatalogueSource catalogue, Settings &settings,
                    QObject *parent = nullptr);
    ~BrowserCommands() override;

    QTreeView *tree() const { return m_tree; }
    FileListView *fileList() const { return m_list; }
    PictureView *picture() const { return m_picture; }
    CatalogueTreeModel *treeModel() const { return m_treeModel; }

    // After a command changed the catalogue: the volumes are read again, the root keeps its state.
    void rebuildTree();
    // The tree's selected node: its kind and number, for the tree's commands of other windows.
    ItemKind selectedKind() const;
    std::int64_t selectedNumber() const;

    void setDocumentOpener(std::unique_ptr<DocumentOpener> opener) { m_opener = std::move(opener); }

    // Lists a tree node in the file list (a click on it).
    void listNode(const QModelIndex &node);
    // Opens the tree down to a folder of a volume (a chosen search hit), selects it and lists it.
    void showFolder(qint64 volume, qint64 folder);
    // Opens a folder or volume row of the file list in the tree and lists it.
    void openRow(const QModelIndex &row);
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
    CatalogueBrowser *browser();
    void prepareTreeMenu();
    void prepareItemMenu();
    void showRowPicture(const QModelIndex &row);
    void toggleSelectedNode();
    void openProperties(ItemKind kind, const QString &name, std::int64_t number);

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
    // The tree node the file list shows.
    QPersistentModelIndex m_listedNode;
};

} // namespace cdk::ui
