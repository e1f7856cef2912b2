/*
 * Runs the catalogue browser: a tree of volumes and folders, a file list with thumbnails, a
 * picture view, shortcuts and two context menus. Both models read through browser(), which
 * rebuilds its CatalogueBrowser whenever the catalogue source returns a different catalogue. A
 * repeating timer compares the catalogue's data version with the last one seen, and refresh then
 * rebuilds the tree. Because tree nodes are remembered as NodePath steps of kind, number and name,
 * the expanded nodes, the current node, the listed folder, the selected row and the scroll
 * positions can be found again afterwards. Listing goes through visit, which also keeps a back and
 * forward history of paths.
 */
#include "ui/browser/BrowserCommands.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "ui/browser/CatalogueTreeModel.h"
#include "ui/browser/FileListView.h"
#include "ui/browser/PictureView.h"
#include "ui/browser/PropertiesDialog.h"
#include "ui/pictures/ThumbnailCache.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace cdk::ui {

namespace {

// An entry matches by its own object name or by the object name of the submenu it opens. A name
// that is in neither ends the program through qFatal, so every name used here must exist in the
// menus passed in.
QAction *EntryOf(QMenu *menu, const char *name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name) ||
            (action->menu() && action->menu()->objectName() == QLatin1String(name)))
            return action;
    qFatal("the menu %s has no entry %s", qPrintable(menu->objectName()), name);
}

// Only the ".jpg" ending counts, in any case: "A.JPG" is true and "a.jpeg" is false. The result
// only sets the picture's jpegName flag.
bool IsPictureName(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

// How often the window asks whether the catalogue changed: the question costs microseconds, and a
// volume added by another program shows within a second.
constexpr int kWatchMs = 400;
// How long the keys must rest before a node chosen with them is listed: holding an arrow key moves
// through the tree smoothly, without reading each folder it passes.
constexpr int kListSoonMs = 250;

// Any stored value other than 1, 2 or 3, such as 0 or 7, gives NameAscending. SettingOfOrder below
// is its inverse, so the four orders keep their setting across runs.
ListingOrder OrderOfSetting(int setting)
{
    switch (setting) {
    case 1:
        return ListingOrder::NameDescending;
    case 2:
        return ListingOrder::SizeAscending;
    case 3:
        return ListingOrder::SizeDescending;
    default:
        return ListingOrder::NameAscending;
    }
}

int SettingOfOrder(ListingOrder order)
{
    switch (order) {
    case ListingOrder::NameDescending:
        return 1;
    case ListingOrder::SizeAscending:
        return 2;
    case ListingOrder::SizeDescending:
        return 3;
    default:
        return 0;
    }
}

// A shortcut of the browser, active while the tree or the list has the focus.
QAction *BrowserShortcut(QObject *parent, const char *name, const QString &text, const QList<QKeySequence> &keys,
                         const QList<QWidget *> &widgets)
{
    // The action is added to each widget because a WidgetShortcut fires only while a widget that
    // holds the action has the focus.
    auto *action = new QAction(text, parent);
    action->setObjectName(QLatin1String(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WidgetShortcut);
    for (QWidget *widget : widgets)
        widget->addAction(action);
    return action;
}

} // namespace

BrowserCommands::BrowserCommands(const WindowParts &parts, CatalogueSource catalogue, Settings &settings,
                                 QObject *parent)
    : QObject(parent), m_catalogue(std::move(catalogue)), m_settings(settings), m_parts(parts),
      m_opener(std::make_unique<DesktopDocumentOpener>())
{
    setObjectName(QStringLiteral("BrowserCommands"));
    // Both models get this source, so they always read the catalogue that is open now rather than
    // the one open at construction.
    const auto source = [this] { return browser(); };
    m_treeModel = new CatalogueTreeModel(source, this);
    m_tree = new QTreeView(parts.window);
    m_tree->setObjectName(QStringLiteral("TreeViewM"));
    m_tree->setAccessibleName(tr("Folders"));
    m_tree->setHeaderHidden(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setIndentation(19);
    m_tree->setUniformRowHeights(true);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setModel(m_treeModel);
    // A right click selects the node the menu is for (none on an empty spot).
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_tree->setCurrentIndex(m_tree->indexAt(at)); });
    // A click lists the node at once; moves made with the keys go through m_listSoon instead.
    connect(m_tree, &QTreeView::clicked, this, &BrowserCommands::listNode);
    // The volumes are what the user comes for: they are shown from the start.
    m_tree->expand(m_treeModel->rootIndex());
    m_listSoon = new QTimer(this);
    m_listSoon->setSingleShot(true);
    m_listSoon->setInterval(kListSoonMs);
    // Each change of the current node restarts the single-shot timer, so only the node where the
    // keys rest for 250 ms gets listed.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, m_listSoon,
            qOverload<>(&QTimer::start));
    connect(m_listSoon, &QTimer::timeout, this, [this] {
        // The node a click has already listed is not read a second time when the timer fires.
        if (m_tree->currentIndex().isValid() && m_tree->currentIndex() != m_listedNode)
            listNode(m_tree->currentIndex());
    });

    m_listModel = new FileListModel(source, OrderOfSetting(settings.listOrder), this);
    auto *thumbnails = new ThumbnailCache(
        [this] {
            Catalogue *catalogue = m_catalogue();
            // With no catalogue open the cache gets an empty directory.
            return catalogue ? catalogue->databaseDirectory() : QString();
        },
        FileListView::kLargeIconSide, this);
    connect(thumbnails, &ThumbnailCache::failed, this,
            [this](const QString &reason) { emit statusText(tr("The thumbnails cannot be read: %1").arg(reason)); });
    m_listModel->setThumbnailCache(thumbnails);
    // The order the user picks is stored as the integer that OrderOfSetting reads back at the next
    // start.
    connect(m_listModel, &FileListModel::orderChanged, this,
            [this](ListingOrder order) { m_settings.listOrder = SettingOfOrder(order); });
    m_list = new FileListView(m_listModel, parts.window);
    m_list->setFirstStepActions(parts.addVolume, parts.checkFolder);
    connect(m_list, &FileListView::rowActivated, this, &BrowserCommands::openRow);
    connect(m_list, &FileListView::currentRowChanged, this, &BrowserCommands::showRowPicture);

    // All three views carry the shortcuts, so they work in the tree and in both list views.
    const QList<QWidget *> views{m_tree, m_list->detailsView(), m_list->iconView()};
    connect(BrowserShortcut(this, "GoUp1", tr("Up"), {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT | Qt::Key_Up)},
                            views),
            &QAction::triggered, this, &BrowserCommands::openParent);
    connect(BrowserShortcut(this, "GoBack1", tr("Back"), {QKeySequence(Qt::ALT | Qt::Key_Left)}, views),
            &QAction::triggered,
            this, &BrowserCommands::goBack);
    connect(BrowserShortcut(this, "GoForward1", tr("Forward"), {QKeySequence(Qt::ALT | Qt::Key_Right)}, views),
            &QAction::triggered, this, &BrowserCommands::goForward);

    m_refresh = new QAction(tr("&Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("Refresh1"));
    m_refresh->setStatusTip(tr("Reads the catalogue again: shows what changed in it"));
    m_refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(m_refresh, &QAction::triggered, this, &BrowserCommands::refresh);
    m_watch = new QTimer(this);
    m_watch->setInterval(kWatchMs);
    connect(m_watch, &QTimer::timeout, this, &BrowserCommands::checkForChanges);
    // The watch runs for as long as this object lives; each tick goes to checkForChanges.
    m_watch->start();

    m_picture = new PictureView(parts.window);
    m_picture->setAutoSize(settings.autoSize);
    QMenu *imageMenu = m_picture->menu();
    imageMenu->addAction(parts.run);
    imageMenu->addSeparator();
    connect(m_picture, &PictureView::autoSizeChanged, this, [this](bool on) { m_settings.autoSize = on; });
    connect(m_picture, &PictureView::pictureShown, this, &BrowserCommands::pictureShown);
    connect(m_picture, &PictureView::pictureFailed, this, [this](const QString &path, const QString &reason) {
        emit statusText(tr("The picture %1 cannot be shown: %2").arg(path, reason));
    });

    // The separators get names so that prepareTreeMenu can find them with EntryOf and hide them.
    QMenu *treeMenu = parts.popupMenuTree;
    QAction *expand = EntryOf(treeMenu, "Expand1");
    treeMenu->setDefaultAction(expand);
    treeMenu->insertSeparator(EntryOf(treeMenu, "Exportto1"))->setObjectName(QStringLiteral("N1"));
    treeMenu->insertSeparator(EntryOf(treeMenu, "Properties1"))->setObjectName(QStringLiteral("N2"));
    // Enabled here once; prepareTreeMenu adjusts the state and text of each entry every time the
    // menu opens.
    expand->setEnabled(true);
    EntryOf(treeMenu, "Properties1")->setEnabled(true);
    connect(expand, &QAction::triggered, this, &BrowserCommands::toggleSelectedNode);
    connect(EntryOf(treeMenu, "Properties1"), &QAction::triggered, this,
            &BrowserCommands::showNodeProperties);
    connect(treeMenu, &QMenu::aboutToShow, this, &BrowserCommands::prepareTreeMenu);

    QMenu *itemMenu = parts.popupMenuItem;
    itemMenu->setDefaultAction(EntryOf(itemMenu, "Run1"));
    itemMenu->insertSeparator(EntryOf(itemMenu, "View2"))->setObjectName(QStringLiteral("N3"));
    itemMenu->insertSeparator(EntryOf(itemMenu, "Properties2"))->setObjectName(QStringLiteral("N4"));
    // Only enabled here; prepareItemMenu decides which of these entries are visible.
    for (const char *name : {"CopyMD5toclipboard1", "Properties2"})
        EntryOf(itemMenu, name)->setEnabled(true);
    connect(EntryOf(itemMenu, "CopyMD5toclipboard1"), &QAction::triggered, this,
            &BrowserCommands::copySelectedMd5);
    connect(EntryOf(itemMenu, "Properties2"), &QAction::triggered, this, &BrowserCommands::showRowProperties);
    connect(itemMenu, &QMenu::aboutToShow, this, &BrowserCommands::prepareItemMenu);

    parts.run->setEnabled(true);
    connect(parts.run, &QAction::triggered, this, &BrowserCommands::openSelectedFile);

    // Storing the current version keeps the first watch tick from refreshing a catalogue nothing
    // has changed.
    if (CatalogueBrowser *reader = browser()) {
        m_seenVersion = reader->dataVersion();
        showFirstSteps();
    }
}

BrowserCommands::~BrowserCommands() = default;

// A new CatalogueBrowser is built only when the catalogue pointer differs from m_browserOf, and a
// null catalogue leaves none. m_browserOf is also what refresh and checkForChanges compare against
// to notice that the catalogue was reopened.
CatalogueBrowser *BrowserCommands::browser()
{
    Catalogue *catalogue = m_catalogue();
    if (catalogue != m_browserOf) {
        m_browserOf = catalogue;
        m_browser = catalogue ? std::make_unique<CatalogueBrowser>(*catalogue) : nullptr;
    }
    return m_browser.get();
}

void BrowserCommands::checkForChanges()
{
    try {
        // m_browser is used directly, not browser(): browser() would update m_browserOf, and
        // refresh would then take a reopened catalogue for the same one.
        CatalogueBrowser *reader = m_browser.get();
        if (m_catalogue() != m_browserOf || (reader && reader->dataVersion() != m_seenVersion))
            refresh();
        // Clearing the failure after a tick that succeeds means the same failure is reported again
        // if it comes back later.
        m_watchFailure.clear();
    } catch (const Error &e) {
        // Told once, not at every tick of the timer.
        if (e.message() != m_watchFailure)
            emit statusText(tr("The catalogue could not be read again: %1").arg(e.message()));
        m_watchFailure = e.message();
    }
}

void BrowserCommands::showFirstSteps()
{
    // An empty catalogue shows what to do first where the files would be.
    CatalogueBrowser *reader = browser();
    // The first steps show only while a catalogue is open and holds no volume; with no catalogue
    // they stay hidden.
    m_list->setFirstStepsShown(reader && reader->volumes(0, 1).empty());
}

void BrowserCommands::collectExpanded(const QModelIndex &parent, std::vector<NodePath> &paths) const
{
    // Depth first, and only through expanded nodes, so each parent's path comes before its
    // children's. refresh relies on that order, expanding parents before their children.
    for (int row = 0; row < m_treeModel->rowCount(parent); ++row) {
        const QModelIndex child = m_treeModel->index(row, 0, parent);
        if (m_tree->isExpanded(child)) {
            paths.push_back(pathOf(child));
            collectExpanded(child, paths);
        }
    }
}

void BrowserCommands::refresh()
{
    // This must be read before browser() runs, because browser() overwrites m_browserOf.
    const bool sameCatalogue = m_catalogue() == m_browserOf;
    CatalogueBrowser *reader = browser();
    // Whatever is committed from here on is read by this refresh or noticed by the next one.
    m_seenVersion = reader ? reader->dataVersion() : 0;

    // Everything needed afterwards is saved as paths and plain values, so it can be found again
    // after the rebuild by kind, number and name.
    std::vector<NodePath> expanded;
    collectExpanded(m_treeModel->rootIndex(), expanded);
    const NodePath current = pathOf(m_tree->currentIndex());
    const bool hadCurrent = m_tree->currentIndex().isValid();
    const NodePath listed = pathOf(m_listedNode);
    const bool wasListed = m_listModel->isListed() && m_listedNode.isValid();
    const int treeScroll = m_tree->verticalScrollBar()->value();
    const QModelIndex row = m_list->currentRow();
    const ItemKind rowKind = KindOf(row.data(KindRole));
    const std::int64_t rowNumber = row.data(NumberRole).toLongLong();
    const QString rowName = row.data(NameRole).toString();
    const int rowsRead = m_listModel->rowCount();
    const QPoint listScroll = m_list->scrollPosition();

    m_treeModel->rebuild();
    // The catalogue was reopened elsewhere: nothing listed from the old one stays.
    if (!sameCatalogue) {
        m_listModel->clear();
        m_listedNode = QPersistentModelIndex();
        m_history.clear();
        m_historyAt = 0;
        showFirstSteps();
        return;
    }
    // A node that is gone is skipped; its nearest surviving ancestor has an entry of its own in
    // the list.
    for (const NodePath &path : expanded) {
        bool whole = false;
        const QModelIndex node = nodeAt(path, &whole);
        if (whole)
            m_tree->expand(node);
    }
    // If the current node is gone, the nearest node above it becomes current.
    if (hadCurrent)
        m_tree->setCurrentIndex(nodeAt(current));
    m_tree->verticalScrollBar()->setValue(treeScroll);

    if (wasListed) {
        bool whole = false;
        const QModelIndex node = nodeAt(listed, &whole);
        // Clearing the listed node makes visit see a different node, so the folder is read again
        // even though its path is unchanged.
        m_listedNode = QPersistentModelIndex();
        // The folder listed is read again; one that is gone leaves the nearest folder above it listed.
        listNode(node);
        if (whole) {
            // Reading as many rows as before puts the old selected row and scroll position within
            // reach. For example, 600 rows read before the refresh are read again before the
            // lookup. A folder that is gone lists its ancestor from the top.
            m_listModel->fetchAtLeast(rowsRead);
            if (row.isValid())
                m_list->selectRow(m_listModel->findRow(rowKind, rowNumber, rowName), false);
            m_list->setScrollPosition(listScroll);
        }
    }
    // Setting the current index above started the timer; without this stop it would list the
    // current node 250 ms later and could replace the folder just listed.
    m_listSoon->stop();
    showFirstSteps();
}

// Both read the tree's current node; with none the number is 0.
ItemKind BrowserCommands::selectedKind() const
{
    return KindOf(m_tree->currentIndex().data(KindRole));
}

std::int64_t BrowserCommands::selectedNumber() const
{
    return m_tree->currentIndex().data(NumberRole).toLongLong();
}

// The path runs from the top down and leaves out the topmost node, which has no parent. That node
// and an invalid index both give an empty path, which nodeAt turns back into the model's root
// index. For example, volume V, folder A, folder B gives [V, A, B].
BrowserCommands::NodePath BrowserCommands::pathOf(const QModelIndex &node) const
{
    NodePath path;
    for (QModelIndex at = node; at.isValid() && at.parent().isValid(); at = at.parent())
        path.insert(path.begin(), NodeStep{KindOf(at.data(KindRole)), at.data(NumberRole).toLongLong(),
                                           at.data(NameRole).toString()});
    return path;
}

// Starts at the model's root index and matches one child per step by kind, number and name.
QModelIndex BrowserCommands::nodeAt(const NodePath &path, bool *whole)
{
    QModelIndex node = m_treeModel->rootIndex();
    for (const NodeStep &step : path) {
        QModelIndex child = m_treeModel->findChild(node, step.kind, step.number, step.name);
        // A folder walked again may have a new number under its old name.
        if (!child.isValid() && step.kind == ItemKind::Folder && step.number > 0)
            child = m_treeModel->findChild(node, step.kind, 0, step.name);
        // At the first step not found it returns the deepest node found so far and clears whole.
        // For example, [V, A, B] with B gone gives A, while an empty path gives the root with
        // whole set.
        if (!child.isValid()) {
            if (whole)
                *whole = false;
            return node;
        }
        node = child;
    }
    if (whole)
        *whole = true;
    return node;
}

void BrowserCommands::listNode(const QModelIndex &node)
{
    // Listing from the tree or the list is recorded in the history; back and forward are not.
    visit(node, true);
}

void BrowserCommands::visitPath(const NodePath &path)
{
    // Ancestors are expanded so the node can be seen; if the path is only partly found, its
    // nearest surviving ancestor is shown instead.
    const QModelIndex node = nodeAt(path);
    for (QModelIndex above = node.parent(); above.isValid(); above = above.parent())
        m_tree->expand(above);
    m_tree->setCurrentIndex(node);
    m_tree->scrollTo(node);
    visit(node, false);
}

void BrowserCommands::openParent()
{
    // The parent of the listed node is used, not of the tree's current one, and nothing happens at
    // the top.
    const QModelIndex parent = m_listedNode.parent();
    if (!parent.isValid())
        return;
    m_tree->setCurrentIndex(parent);
    m_tree->scrollTo(parent);
    listNode(parent);
}

void BrowserCommands::goBack()
{
    // m_historyAt indexes m_history. With [A, B, C] at 2, back lists B at 1 and forward from there
    // returns to C at 2.
    if (m_historyAt == 0 || m_history.empty())
        return;
    --m_historyAt;
    visitPath(m_history[m_historyAt]);
}

void BrowserCommands::goForward()
{
    if (m_historyAt + 1 >= m_history.size())
        return;
    ++m_historyAt;
    visitPath(m_history[m_historyAt]);
}

void BrowserCommands::visit(const QModelIndex &node, bool remember)
{
    // Any pending delayed listing is dropped, so it cannot override this one.
    m_listSoon->stop();
    CatalogueBrowser *reader = browser();
    if (!node.isValid() || !reader)
        return;
    // Only volume and folder nodes fill in a folder and path; any other kind leaves the target
    // with just its kind set.
    ListingTarget target;
    target.kind = KindOf(node.data(KindRole));
    const std::int64_t number = node.data(NumberRole).toLongLong();
    if (target.kind == ItemKind::Volume) {
        // A volume that left the catalogue since the tree was built leaves the folder and path
        // empty.
        if (const auto volume = reader->volume(number)) {
            target.folder = volume->rootFolder;
            target.volume = number;
            target.volumeName = volume->name;
            target.path = volume->root;
        }
    } else if (target.kind == ItemKind::Folder) {
        target.folder = number;
        target.volume = node.data(VolumeRole).toLongLong();
        target.path = node.data(PathRole).toString();
        if (const auto volume = reader->volume(target.volume))
            target.volumeName = volume->name;
    }
    const ListingTarget &shown = m_listModel->target();
    const bool sameNode = m_listedNode == node;
    m_listedNode = node;
    // A path equal to the current entry adds nothing. Otherwise the entries after m_historyAt are
    // dropped and the path is appended: [A, B, C] at 1, visiting D, gives [A, B, D] at 2.
    if (remember) {
        const NodePath path = pathOf(node);
        const bool same = !m_history.empty() && m_history[m_historyAt] == path;
        if (!same) {
            if (!m_history.empty())
                m_history.resize(m_historyAt + 1);
            m_history.push_back(path);
            m_historyAt = m_history.size() - 1;
        }
    }
    // The folder already listed is not read again; the catalogue's volumes always are.
    if (sameNode && m_listModel->isListed() && !target.path.isEmpty() && shown.path == target.path &&
        shown.volumeName == target.volumeName && shown.kind != ItemKind::Catalogue)
        return;
    // Reached for a new node, an empty path, a changed path or volume name, or the catalogue node.
    m_listModel->list(target);
}

void BrowserCommands::openRow(const QModelIndex &row)
{
    const ItemKind kind = KindOf(row.data(KindRole));
    // File rows are opened by the run action instead; only volume and folder rows lead into the
    // tree.
    if (!row.isValid() || kind == ItemKind::File || !m_listedNode.isValid())
        return;
    // The row's node is looked up among the children of the listed node, because the list shows
    // that node's contents.
    const QModelIndex child = m_treeModel->findChild(m_listedNode, kind, row.data(NumberRole).toLongLong(),
                                                     row.data(NameRole).toString());
    if (!child.isValid())
        return;
    m_tree->setCurrentIndex(child);
    listNode(child);
    m_tree->expand(child);
}

// Finds the volume node by number, then walks down the folder's path below the volume root by
// name, and lists the node it reaches, selecting the file row when a file number above 0 is given.
void BrowserCommands::showFolder(qint64 volume, qint64 folder, qint64 file)
{
    CatalogueBrowser *reader = browser();
    const std::optional<VolumeInfo> disc = reader ? reader->volume(volume) : std::nullopt;
    const std::optional<FolderInfo> place = reader ? reader->folder(folder) : std::nullopt;
    QModelIndex node;
    if (disc && place)
        node = m_treeModel->findChild(m_treeModel->rootIndex(), ItemKind::Volume, volume, {});
    // Below the volume's root the tree holds one node per path component; only the last one's number
    // is known here, the others are found by name.
    if (node.isValid() && place->path != disc->root && place->path.startsWith(disc->root)) {
        // For example, root "/media/cd" and path "/media/cd/a/b" give steps "a" and "b": "a" is
        // found with number 0 and its name, and "b" with the folder's own number.
        const QStringList steps = place->path.mid(disc->root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; node.isValid() && i < steps.size(); ++i) {
            // Each node is expanded before its children are looked up.
            m_tree->expand(node);
            node = m_treeModel->findChild(node, ItemKind::Folder, i + 1 == steps.size() ? folder : 0, steps[i]);
        }
    }
    if (!node.isValid()) {
        emit statusText(tr("That folder is no longer in the catalogue"));
        return;
    }
    m_tree->setCurrentIndex(node);
    m_tree->scrollTo(node);
    listNode(node);
    if (file > 0) {
        const QModelIndex row = m_listModel->findRow(ItemKind::File, file, {});
        if (row.isValid())
            m_list->selectRow(row, true);
        else
            emit statusText(tr("That file is no longer in the catalogue"));
    }
}

void BrowserCommands::showRowPicture(const QModelIndex &row)
{
    // Cleared first, so a picture never stays up for a row that is not a file; the run action
    // follows the same rule.
    m_picture->clearPicture();
    const bool file = row.isValid() && KindOf(row.data(KindRole)) == ItemKind::File;
    m_parts.run->setVisible(file);
    if (!file)
        return;
    const QString name = row.data(NameRole).toString();
    Catalogue *catalogue = m_catalogue();
    CataloguedPicture picture;
    picture.path = JoinPath(row.data(PathRole).toString(), name);
    picture.file = row.data(NumberRole).toLongLong();
    picture.databaseDirectory = catalogue ? catalogue->databaseDirectory() : QString();
    picture.jpegName = IsPictureName(name);
    // Any file may have a thumbnail in the catalogue (pictures are told by their content, not their
    // name); the view finds out off the GUI thread, with the file's own disk.
    m_picture->showCatalogued(picture);
}

void BrowserCommands::prepareTreeMenu()
{
    // Runs on each aboutToShow. Without a current node only the entries that need none remain, and
    // Export shows only for a volume and carries its name.
    QMenu *menu = m_parts.popupMenuTree;
    const QModelIndex node = m_tree->currentIndex();
    const bool any = node.isValid();
    QAction *expand = EntryOf(menu, "Expand1");
    for (const char *name : {"Expand1", "N1", "N2", "Properties1"})
        EntryOf(menu, name)->setVisible(any);
    QAction *exportTo = EntryOf(menu, "Exportto1");
    exportTo->setVisible(false);
    if (!any)
        return;
    // The entry's text follows the node's expanded state, and the entry is disabled for a node
    // without children.
    expand->setText(m_tree->isExpanded(node) ? tr("&Collapse") : tr("&Expand"));
    expand->setEnabled(m_treeModel->hasChildren(node));
    const bool volume = KindOf(node.data(KindRole)) == ItemKind::Volume;
    EntryOf(menu, "Deletefromdatabase1")->setEnabled(volume);
    exportTo->setVisible(volume);
    if (volume)
        exportTo->setText(tr("Export \"%1\" to...").arg(node.data(NameRole).toString()));
}

void BrowserCommands::prepareItemMenu()
{
    QMenu *menu = m_parts.popupMenuItem;
    // With no current row the menu offers View instead of Properties. Copy MD5 and the run action
    // need a file row.
    const QModelIndex row = m_list->currentRow();
    const bool any = row.isValid();
    const bool file = any && KindOf(row.data(KindRole)) == ItemKind::File;
    m_parts.run->setVisible(file);
    EntryOf(menu, "View2")->setVisible(!any);
    EntryOf(menu, "N4")->setVisible(!any);
    EntryOf(menu, "Properties2")->setVisible(any);
    EntryOf(menu, "CopyMD5toclipboard1")->setVisible(file);
}

void BrowserCommands::toggleSelectedNode()
{
    const QModelIndex node = m_tree->currentIndex();
    if (node.isValid())
        m_tree->setExpanded(node, !m_tree->isExpanded(node));
}

void BrowserCommands::openSelectedFile()
{
    const QModelIndex row = m_list->currentRow();
    CatalogueBrowser *reader = browser();
    // Volume and folder rows have no file to open.
    if (!reader || !row.isValid() || KindOf(row.data(KindRole)) != ItemKind::File)
        return;
    // The file is read again by its number, so the path comes from the catalogue rather than from
    // the row as it was listed.
    const auto file = reader->file(row.data(NumberRole).toLongLong());
    if (!file) {
        emit userMessage(tr("%1 is no longer in the catalogue.").arg(row.data(NameRole).toString()));
        return;
    }
    const QString path = JoinPath(file->path, file->name);
    // The file's existence is checked before opening, so the message can name the volume that may
    // not be mounted.
    if (!QFileInfo::exists(path)) {
        emit userMessage(tr("%1 cannot be opened: it is not where it was catalogued.\n\nIs the volume \"%2\" "
                            "mounted where it was when it was added?")
                             .arg(path, file->volumeName));
        return;
    }
    if (!m_opener->open(path))
        emit userMessage(tr("No application could open %1.").arg(path));
}

void BrowserCommands::copySelectedMd5()
{
    const QModelIndex row = m_list->currentRow();
    CatalogueBrowser *reader = browser();
    if (!reader || !row.isValid() || KindOf(row.data(KindRole)) != ItemKind::File)
        return;
    const auto file = reader->file(row.data(NumberRole).toLongLong());
    if (!file)
        return;
    // A file without a stored checksum gets a status line and the clipboard is left alone.
    if (file->md5 == std::array<std::int32_t, 4>{}) {
        emit statusText(tr("No MD5 was read for %1 when its volume was added").arg(file->name));
        return;
    }
    QApplication::clipboard()->setText(Md5ToHex(file->md5[0], file->md5[1], file->md5[2], file->md5[3]));
}

void BrowserCommands::openProperties(ItemKind kind, const QString &name, std::int64_t number)
{
    Catalogue *catalogue = m_catalogue();
    CatalogueBrowser *reader = browser();
    // If the browser exists, the catalogue was not null just now, since browser() builds one only
    // for an open catalogue; that is why the pointer is used without a check below.
    if (!reader)
        return;
    PropertiesDialog dialog(*reader, catalogue->databaseDirectory(), PropertiesItem{kind, name, number},
                            m_parts.window);
    if (catalogue->isReadOnly())
        dialog.showOnly(tr("The catalogue is read-only: names and descriptions cannot be changed"));
    // A rename refreshes the browser, so the tree shows the new name once the modal dialog closes.
    connect(&dialog, &PropertiesDialog::volumeRenamed, this, &BrowserCommands::refresh);
    dialog.exec();
}

void BrowserCommands::showNodeProperties()
{
    const QModelIndex node = m_tree->currentIndex();
    if (node.isValid())
        openProperties(KindOf(node.data(KindRole)), node.data(NameRole).toString(),
                       node.data(NumberRole).toLongLong());
}

void BrowserCommands::showRowProperties()
{
    const QModelIndex row = m_list->currentRow();
    if (row.isValid())
        openProperties(KindOf(row.data(KindRole)), row.data(NameRole).toString(),
                       row.data(NumberRole).toLongLong());
}

void BrowserCommands::relistVolume(std::int64_t volume)
{
    const ListingTarget shown = m_listModel->target();
    // Only a listing that belongs to this volume is read again, and at the same target; any other
    // listing stays as it is.
    if (m_listModel->isListed() && shown.volume == volume)
        m_listModel->list(shown);
}

} // namespace cdk::ui
