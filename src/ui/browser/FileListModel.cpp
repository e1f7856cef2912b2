#include "ui/browser/FileListModel.h"

#include <algorithm>

namespace cdk::ui {

namespace {

// Enough rows to fill a tall window in the details view twice over; more come as it scrolls.
constexpr int kPage = 512;

} // namespace

FileListModel::FileListModel(BrowserSource browser, QObject *parent)
    : QAbstractTableModel(parent), m_browser(std::move(browser))
{
}

FileListModel::~FileListModel() = default;

void FileListModel::list(const ListingTarget &target)
{
    m_target = target;
    m_listed = true;
    m_sortColumn = -1;
    relist(ListingOrder::ByNumber);
}

void FileListModel::clear()
{
    beginResetModel();
    m_target = {};
    m_listed = false;
    m_listing.reset();
    m_rows.clear();
    m_atEnd = true;
    m_sortColumn = -1;
    endResetModel();
}

void FileListModel::relist(ListingOrder order)
{
    beginResetModel();
    m_order = order;
    m_rows.clear();
    m_listing.reset();
    m_lastVolume = 0;
    m_atEnd = false;
    CatalogueBrowser *browser = m_browser();
    if (!browser) {
        m_atEnd = true;
    } else if (m_target.kind != ItemKind::Catalogue) {
        m_listing = m_target.folder > 0
                        ? std::make_unique<FolderListing>(*browser, m_target.folder, order)
                        : std::make_unique<FolderListing>(*browser, m_target.volume, m_target.path, order);
    }
    endResetModel();
    if (canFetchMore({}))
        fetchMore({});
    if (m_target.kind == ItemKind::Catalogue && m_sortColumn >= 0)
        sortVolumes();
}

void FileListModel::sortByColumn(int column)
{
    if (!m_listed || (column != NameColumn && column != SizeColumn))
        return;
    bool &ascending = column == NameColumn ? m_nameAscending : m_sizeAscending;
    ascending = !ascending;
    m_sortColumn = column;
    m_sortOrder = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    if (column == NameColumn)
        relist(ascending ? ListingOrder::NameAscending : ListingOrder::NameDescending);
    else
        relist(ascending ? ListingOrder::SizeAscending : ListingOrder::SizeDescending);
}

void FileListModel::sortVolumes()
{
    // The volumes are few and have no order of their own in the catalogue but their number:
    // all of them are read and sorted here. By size they have none, so they keep their numbers.
    while (canFetchMore({}))
        fetchMore({});
    if (m_sortColumn != NameColumn)
        return;
    beginResetModel();
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    std::stable_sort(m_rows.begin(), m_rows.end(), [ascending](const Row &a, const Row &b) {
        const int order = QString::compare(a.name, b.name, Qt::CaseInsensitive);
        return ascending ? order < 0 : order > 0;
    });
    endResetModel();
}

bool FileListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_listed && !m_atEnd;
}

void FileListModel::fetchMore(const QModelIndex &parent)
{
    CatalogueBrowser *browser = m_browser();
    if (!canFetchMore(parent) || !browser)
        return;
    std::vector<Row> added;
    if (m_target.kind == ItemKind::Catalogue) {
        for (VolumeInfo &volume : browser->volumes(m_lastVolume, kPage)) {
            m_lastVolume = volume.number;
            added.push_back(
                Row{ItemKind::Volume, volume.number, volume.name, 0, volume.root, volume.complete});
        }
        m_atEnd = added.size() < std::size_t(kPage);
    } else {
        std::vector<ListingRow> rows;
        rows.reserve(kPage);
        m_atEnd = !m_listing->fetch(kPage, rows);
        added.reserve(rows.size());
        for (ListingRow &row : rows)
            added.push_back(Row{row.isFolder ? ItemKind::Folder : ItemKind::File,
                                row.number,
                                std::move(row.name),
                                row.size,
                                {},
                                true});
    }
    if (added.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    std::move(added.begin(), added.end(), std::back_inserter(m_rows));
    endInsertRows();
}

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    const auto path = [&] {
        switch (row.kind) {
        case ItemKind::Volume:
            return row.path;
        case ItemKind::Folder:
            return JoinPath(m_target.path, row.name);
        default:
            return m_target.path;
        }
    };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case NameColumn:
            return row.complete ? row.name : tr("%1 (incomplete)").arg(row.name);
        case PathColumn:
            return path();
        case SizeColumn:
            if (row.kind == ItemKind::Volume)
                return tr("Volume");
            if (row.kind == ItemKind::Folder)
                return tr("Folder");
            return QString::number(row.size);
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        if (row.kind == ItemKind::Volume)
            return VolumeIcon();
        if (row.kind == ItemKind::Folder)
            return FolderIcon();
        return FileIcon(row.name);
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        return row.complete ? QVariant() : tr("Adding this volume did not finish.");
    case KindRole:
        return int(row.kind);
    case NumberRole:
        return qint64(row.number);
    case NameRole:
        return row.name;
    case PathRole:
        return path();
    case VolumeRole:
        return qint64(row.kind == ItemKind::Volume ? row.number : m_target.volume);
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Filename");
    case PathColumn:
        return tr("Path");
    case SizeColumn:
        return tr("Size");
    }
    return {};
}

} // namespace cdk::ui
