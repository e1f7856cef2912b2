#include "ui/browser/BrowserCommands.h"

#include "core/Settings.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "ui/browser/CatalogueTreeModel.h"
#include "ui/browser/FileListView.h"
#include "ui/browser/PictureView.h"
#include "ui/browser/PropertiesDialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QTreeView>

namespace cdk::ui {

namespace {

QAction *EntryOf(QMenu *menu, const char *name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name) ||
            (action->menu() && action->menu()->objectName() == QLatin1String(name)))
            return action;
    qFatal("the menu %s has no entry %s", qPrintable(menu->objectName()), name);
}

bool IsPictureName(const QString &name)
{
    return name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
}

} // namespace

BrowserCommands::BrowserCommands(const WindowParts &parts, CatalogueSource catalogue, Settings &settings,
                                 QObject *parent)
    : QObject(parent), m_catalogue(std::move(catalogue)), m_settings(settings), m_parts(parts),
      m_opener(std::make_unique<DesktopDocumentOpener>())
{
    setObjectName(QStringLiteral("BrowserCommands"));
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
    connect(m_tree, &QTreeView::clicked, this, &BrowserCommands::listNode);
    // The volumes are what the user comes for: they are shown from the start.
    m_tree->expand(m_treeModel->rootIndex());

    m_listModel = new FileListModel(source, this);
    m_list = new FileListView(m_listModel, parts.window);
    connect(m_list, &FileListView::rowActivated, this, &BrowserCommands::openRow);
    connect(m_list, &FileListView::currentRowChanged, this, &BrowserCommands::showRowPicture);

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

    QMenu *treeMenu = parts.popupMenuTree;
    QAction *expand = EntryOf(treeMenu, "Expand1");
    treeMenu->setDefaultAction(expand);
    treeMenu->insertSeparator(EntryOf(treeMenu, "Exportto1"))->setObjectName(QStringLiteral("N1"));
    treeMenu->insertSeparator(EntryOf(treeMenu, "Properties1"))->setObjectName(QStringLiteral("N2"));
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
    for (const char *name : {"CopyMD5toclipboard1", "Properties2"})
        EntryOf(itemMenu, name)->setEnabled(true);
    connect(EntryOf(itemMenu, "CopyMD5toclipboard1"), &QAction::triggered, this,
            &BrowserCommands::copySelectedMd5);
    connect(EntryOf(itemMenu, "Properties2"), &QAction::triggered, this, &BrowserCommands::showRowProperties);
    connect(itemMenu, &QMenu::aboutToShow, this, &BrowserCommands::prepareItemMenu);

    parts.run->setEnabled(true);
    connect(parts.run, &QAction::triggered, this, &BrowserCommands::openSelectedFile);
}

BrowserCommands::~BrowserCommands() = default;

CatalogueBrowser *BrowserCommands::browser()
{
    Catalogue *catalogue = m_catalogue();
    if (catalogue != m_browserOf) {
        m_browserOf = catalogue;
        m_browser = catalogue ? std::make_unique<CatalogueBrowser>(*catalogue) : nullptr;
    }
    return m_browser.get();
}

void BrowserCommands::rebuildTree()
{
    // The catalogue may have been reopened elsewhere: nothing listed from the old one stays.
    if (m_catalogue() != m_browserOf)
        m_listModel->clear();
    m_treeModel->rebuild();
}

ItemKind BrowserCommands::selectedKind() const
{
    return KindOf(m_tree->currentIndex().data(KindRole));
}

std::int64_t BrowserCommands::selectedNumber() const
{
    return m_tree->currentIndex().data(NumberRole).toLongLong();
}

void BrowserCommands::listNode(const QModelIndex &node)
{
    CatalogueBrowser *reader = browser();
    if (!node.isValid() || !reader)
        return;
    ListingTarget target;
    target.kind = KindOf(node.data(KindRole));
    const std::int64_t number = node.data(NumberRole).toLongLong();
    if (target.kind == ItemKind::Volume) {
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
    m_listedNode = node;
    // The folder already listed is not read again; the catalogue's volumes always are.
    if (m_listModel->isListed() && !target.path.isEmpty() && shown.path == target.path &&
        shown.volumeName == target.volumeName && shown.kind != ItemKind::Catalogue)
        return;
    m_listModel->list(target);
}

void BrowserCommands::openRow(const QModelIndex &row)
{
    const ItemKind kind = KindOf(row.data(KindRole));
    if (!row.isValid() || kind == ItemKind::File || !m_listedNode.isValid())
        return;
    const QModelIndex child = m_treeModel->findChild(m_listedNode, kind, row.data(NumberRole).toLongLong(),
                                                     row.data(NameRole).toString());
    if (!child.isValid())
        return;
    m_tree->setCurrentIndex(child);
    listNode(child);
    m_tree->expand(child);
}

void BrowserCommands::showFolder(qint64 volume, qint64 folder)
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
        const QStringList steps = place->path.mid(disc->root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype i = 0; node.isValid() && i < steps.size(); ++i) {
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
}

void BrowserCommands::showRowPicture(const QModelIndex &row)
{
    m_picture->clearPicture();
    const bool file = row.isValid() && KindOf(row.data(KindRole)) == ItemKind::File;
    m_parts.run->setVisible(file);
    if (!file)
        return;
    const QString name = row.data(NameRole).toString();
    if (!IsPictureName(name))
        return;
    const QString path = JoinPath(row.data(PathRole).toString(), name);
    // A picture on a volume that is not at hand is simply not shown.
    if (QFileInfo::exists(path))
        m_picture->showFile(path);
}

void BrowserCommands::prepareTreeMenu()
{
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
    const auto file = reader->file(row.data(NumberRole).toLongLong());
    if (!file) {
        emit userMessage(tr("%1 is no longer in the catalogue.").arg(row.data(NameRole).toString()));
        return;
    }
    const QString path = JoinPath(file->path, file->name);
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
    if (!reader)
        return;
    PropertiesDialog dialog(*reader, catalogue->databaseDirectory(), PropertiesItem{kind, name, number},
                            m_parts.window);
    connect(&dialog, &PropertiesDialog::volumeRenamed, this, &BrowserCommands::rebuildTree);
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
    if (m_listModel->isListed() && shown.volume == volume)
        m_listModel->list(shown);
}

} // namespace cdk::ui
