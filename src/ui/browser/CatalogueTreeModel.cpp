/*
 * A lazily read tree model whose Node objects own their children; each index's internal pointer is
 * the Node it stands for. The invalid parent has a single row, the root "My Database", whose
 * children are volumes, each volume's children its folders. canFetchMore/fetchMore read one page
 * of 256 at a time: volumes after the last volume number read, folders through a FolderListing
 * kept on the node between pages. hasChildren, findChild, fetchAll and rebuild are all built on
 * fetchMore. The reader comes from the BrowserSource at each read, and with none nothing is read.
 */
#include "ui/browser/CatalogueTreeModel.h"

#include "store/CatalogueBrowser.h"

#include <optional>

namespace cdk::ui {

namespace {

// Rows asked for per read; for volumes a page shorter than this means the last one was read.
constexpr int kPage = 256;

} // namespace

// A node's `row` must equal its position in its parent's `children`, since indexes are created
// from it; fetchMore keeps that by only ever appending.
struct CatalogueTreeModel::Node
{
    ItemKind kind = ItemKind::Catalogue;
    std::int64_t number = 0;
    QString name;
    QString path;
    std::int64_t volume = 0;
    std::int64_t rootFolder = 0; // of a volume: the PathNum its listing starts from
    // False shows the name with "(incomplete)" and a tooltip explaining why.
    bool complete = true;
    Node *parent = nullptr;
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
    // Reading state: children are read page by page until `fetched`.
    bool fetched = false;
    // Of a folder not read yet: whether it has sub-folders, asked once when a view first shows it.
    std::optional<bool> hasFolders;
    // Of the root: the number of the newest volume read, the key the next page of volumes starts
    // after.
    std::int64_t lastVolume = 0;
    // Kept open between pages so the next fetchMore continues where the last stopped; released
    // once the node is fetched.
    std::unique_ptr<FolderListing> listing;
};

CatalogueTreeModel::CatalogueTreeModel(BrowserSource browser, QObject *parent)
    : QAbstractItemModel(parent), m_browser(std::move(browser)), m_root(std::make_unique<Node>())
{
    m_root->name = tr("My Database");
}

CatalogueTreeModel::~CatalogueTreeModel() = default;

CatalogueTreeModel::Node *CatalogueTreeModel::nodeOf(const QModelIndex &index) const
{
    // Every valid index carries its Node as internal pointer (see index and indexOf).
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex CatalogueTreeModel::indexOf(Node *node) const
{
    return node ? createIndex(node->row, 0, node) : QModelIndex();
}

// Only column 0 exists; the invalid parent has the root as its one row 0.
QModelIndex CatalogueTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, 0, m_root.get()) : QModelIndex();
    Node *node = nodeOf(parent);
    if (std::size_t(row) >= node->children.size())
        return {};
    return createIndex(row, 0, node->children[std::size_t(row)].get());
}

QModelIndex CatalogueTreeModel::parent(const QModelIndex &child) const
{
    // The root's parent pointer is null, so indexOf gives it the invalid index as parent.
    Node *node = nodeOf(child);
    return node ? indexOf(node->parent) : QModelIndex();
}

// Counts only the children read so far; canFetchMore tells whether more remain.
int CatalogueTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 1;
    return parent.column() == 0 ? int(nodeOf(parent)->children.size()) : 0;
}

int CatalogueTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant CatalogueTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->complete ? node->name : tr("%1 (incomplete)").arg(node->name);
    case Qt::ToolTipRole:
        if (!node->complete)
            return tr("Adding this volume did not finish: it lacks the files its walk did not reach.");
        // The catalogue root has no path; every other node shows its path as tooltip.
        return node->kind == ItemKind::Catalogue ? QVariant() : QVariant(node->path);
    case Qt::DecorationRole:
        switch (node->kind) {
        case ItemKind::Catalogue:
            return CatalogueIcon();
        case ItemKind::Volume:
            return VolumeIcon();
        default:
            return FolderIcon();
        }
    case Qt::AccessibleTextRole:
        return data(index, Qt::DisplayRole);
    case KindRole:
        return int(node->kind);
    case NumberRole:
        return qint64(node->number);
    case NameRole:
        return node->name;
    case PathRole:
        return node->path;
    case VolumeRole:
        return qint64(node->volume);
    default:
        return {};
    }
}

// Before its children are read, a volume or the root always claims children so the view offers to
// expand it. For a folder one row is read and cached in `hasFolders`: a first row that is a
// sub-folder means yes, a file or nothing means no. With no reader it answers false without
// caching, so it asks again later.
bool CatalogueTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return true;
    Node *node = nodeOf(parent);
    if (node->fetched)
        return !node->children.empty();
    if (node->kind != ItemKind::Folder)
        return true;
    if (!node->hasFolders) {
        // One row tells: the listing gives sub-folders before files.
        CatalogueBrowser *browser = m_browser();
        if (!browser)
            return false;
        std::vector<ListingRow> first;
        listingOf(*browser, *node)->fetch(1, first);
        node->hasFolders = !first.empty() && first.front().isFolder;
    }
    return *node->hasFolders;
}

// False with no reader, so views do not try to read from a closed catalogue.
bool CatalogueTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && !node->fetched && m_browser();
}

bool CatalogueTreeModel::isFetched(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && node->fetched;
}

// A volume is listed from its root folder's number, a folder with its own row by its number, and a
// folder without one (number 0) by its volume and path.
std::unique_ptr<FolderListing> CatalogueTreeModel::listingOf(CatalogueBrowser &browser, const Node &node)
{
    // Folders by name as people read them, whatever order the walk found them in.
    constexpr ListingOrder order = ListingOrder::NameAscending;
    if (node.kind == ItemKind::Volume)
        return std::make_unique<FolderListing>(browser, node.rootFolder, order);
    if (node.number > 0)
        return std::make_unique<FolderListing>(browser, node.number, order);
    return std::make_unique<FolderListing>(browser, node.volume, node.path, order);
}

void CatalogueTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    CatalogueBrowser *browser = m_browser();
    if (!node || node->fetched || !browser)
        return;
    std::vector<std::unique_ptr<Node>> added;
    if (node->kind == ItemKind::Catalogue) {
        // Volumes come after `lastVolume` in number order; e.g. 256 returned leaves the root
        // unfetched for another page, while 100 ends it.
        for (VolumeInfo &volume : browser->volumes(node->lastVolume, kPage)) {
            auto child = std::make_unique<Node>();
            child->kind = ItemKind::Volume;
            child->number = volume.number;
            child->name = volume.name;
            child->path = volume.root;
            child->volume = volume.number;
            child->rootFolder = volume.rootFolder;
            child->complete = volume.complete;
            child->parent = node;
            node->lastVolume = volume.number;
            added.push_back(std::move(child));
        }
        node->fetched = added.size() < std::size_t(kPage);
    } else {
        if (!node->listing)
            node->listing = listingOf(*browser, *node);
        std::vector<ListingRow> rows;
        // False once the listing has no rows past these.
        const bool more = node->listing->fetch(kPage, rows);
        bool filesReached = false;
        for (const ListingRow &row : rows) {
            // Sub-folders come first in this order; the first file ends the folders.
            if (!row.isFolder) {
                filesReached = true;
                break;
            }
            auto child = std::make_unique<Node>();
            child->kind = ItemKind::Folder;
            child->number = row.number;
            child->name = row.name;
            // A child's path is its parent's path plus its name, so the tree's paths are built as
            // it is read.
            child->path = JoinPath(node->path, row.name);
            child->volume = node->volume;
            child->parent = node;
            added.push_back(std::move(child));
        }
        // Either the first file or an exhausted listing ends the folder's sub-folders; the listing
        // is no longer needed then.
        node->fetched = filesReached || !more;
        if (node->fetched)
            node->listing.reset();
    }
    if (!added.empty()) {
        const int first = int(node->children.size());
        // The new rows go after those already read, and each child's `row` is set to its slot as
        // it is appended.
        beginInsertRows(parent, first, first + int(added.size()) - 1);
        for (auto &child : added) {
            child->row = int(node->children.size());
            node->children.push_back(std::move(child));
        }
        endInsertRows();
    } else if (node->fetched) {
        // The expand button goes once a node turns out to have no children.
        emit dataChanged(parent, parent);
    }
}

void CatalogueTreeModel::fetchAll(const QModelIndex &parent)
{
    // Stops at once with no reader, since canFetchMore is then false.
    while (canFetchMore(parent))
        fetchMore(parent);
}

// Matches by number when one is given, otherwise by name (a folder without a row). `checked`
// carries over between pages, so each child is compared once; another page is read only when the
// read ones hold no match, and the result is invalid when everything is read or `parent` is
// invalid.
QModelIndex CatalogueTreeModel::findChild(const QModelIndex &parent, ItemKind kind, std::int64_t number,
                                          const QString &name)
{
    Node *node = nodeOf(parent);
    if (!node)
        return {};
    std::size_t checked = 0;
    for (;;) {
        for (; checked < node->children.size(); ++checked) {
            const Node &child = *node->children[checked];
            const bool same =
                child.kind == kind && (number > 0 ? child.number == number : child.name == name);
            if (same)
                return index(int(checked), 0, parent);
        }
        if (!canFetchMore(parent))
            return {};
        fetchMore(parent);
    }
}

// The root node itself is kept, so its index and expanded state stay; only its children are
// removed, which makes indexes into them invalid. `fetched` and `lastVolume` are reset so the
// first page of volumes is read again right away.
void CatalogueTreeModel::rebuild()
{
    const QModelIndex root = rootIndex();
    if (!m_root->children.empty()) {
        beginRemoveRows(root, 0, int(m_root->children.size()) - 1);
        m_root->children.clear();
        endRemoveRows();
    }
    m_root->fetched = false;
    m_root->lastVolume = 0;
    fetchMore(root);
}

} // namespace cdk::ui
