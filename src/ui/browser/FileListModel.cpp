/*
 * A flat table of one target's rows: the catalogue's volumes, or the folders and files of a
 * folder. list sets the target and relist starts a new reading; further rows come in pages of 512
 * through fetchMore, fetchAtLeast and findRow, all via readRows, which keeps `m_atEnd` and
 * `m_lastVolume`. Volumes are read whole and sorted here, while a folder's rows come in the order
 * its FolderListing is opened with. sortByColumn changes that order, announces it with
 * orderChanged and reads the listing again. Files may show thumbnails from a ThumbnailCache, whose
 * answers come back through thumbnailReady.
 */
#include "ui/browser/FileListModel.h"

#include "core/NaturalOrder.h"
#include "ui/pictures/ThumbnailCache.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace cdk::ui {

namespace {

// Enough rows to fill a tall window in the details view twice over; more come as it scrolls.
constexpr int kPage = 512;

// Any order other than the two name orders counts as sorting by size.
bool ByName(ListingOrder order)
{
    return order == ListingOrder::NameAscending || order == ListingOrder::NameDescending;
}

bool Ascending(ListingOrder order)
{
    return order == ListingOrder::NameAscending || order == ListingOrder::SizeAscending;
}

// Nanoseconds down to milliseconds, dropping the rest: 1,500,000,000 ns gives 1,500 ms.
QDateTime ModifiedAt(std::int64_t nanoseconds)
{
    return QDateTime::fromMSecsSinceEpoch(nanoseconds / 1000000);
}

} // namespace

FileListModel::FileListModel(BrowserSource browser, ListingOrder order, QObject *parent)
    : QAbstractTableModel(parent), m_browser(std::move(browser)),
      m_order(order == ListingOrder::ByNumber ? ListingOrder::NameAscending : order)
{
}

FileListModel::~FileListModel() = default;

void FileListModel::list(const ListingTarget &target)
{
    m_target = target;
    // Only after this does canFetchMore answer true.
    m_listed = true;
    relist();
}

void FileListModel::clear()
{
    beginResetModel();
    m_target = {};
    m_listed = false;
    m_listing.reset();
    m_rows.clear();
    // At the end, so nothing is fetched until the next list.
    m_atEnd = true;
    endResetModel();
}

void FileListModel::setThumbnailsShown(bool shown)
{
    // Without a cache nothing changes. The signal is connected once (UniqueConnection); turning
    // thumbnails off keeps the connection, but data stops asking the cache.
    if (shown == m_thumbnailsShown || !m_thumbnails)
        return;
    m_thumbnailsShown = shown;
    if (shown)
        connect(m_thumbnails, &ThumbnailCache::ready, this, &FileListModel::thumbnailReady, Qt::UniqueConnection);
    if (!m_rows.empty())
        emit dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::DecorationRole});
}

// The row number was the row's when it was asked for; it is only trusted if that row still holds
// the same file.
void FileListModel::thumbnailReady(qint64 file, int row)
{
    // The row number was the row's when it was asked for; the rows may have been read anew since.
    if (row < 0 || std::size_t(row) >= m_rows.size() || m_rows[std::size_t(row)].number != file ||
        m_rows[std::size_t(row)].kind != ItemKind::File)
        return;
    const QModelIndex cell = index(row, NameColumn);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void FileListModel::relist()
{
    // A file read again may have a new picture under its old number.
    if (m_thumbnails)
        m_thumbnails->clear();
    // With no reader the list stays empty and at its end. For a folder the listing is opened by
    // folder number, or by volume and path for a folder without a row; volumes are read and sorted
    // whole inside the reset.
    beginResetModel();
    m_rows.clear();
    m_listing.reset();
    m_lastVolume = 0;
    m_atEnd = false;
    CatalogueBrowser *browser = m_browser();
    if (!browser) {
        m_atEnd = true;
    } else if (m_target.kind != ItemKind::Catalogue) {
        m_listing = m_target.folder > 0
                        ? std::make_unique<FolderListing>(*browser, m_target.folder, m_order)
                        : std::make_unique<FolderListing>(*browser, m_target.volume, m_target.path, m_order);
    } else {
        sortVolumes();
    }
    endResetModel();
    // The first page of a folder is read after the reset, as an insertion of rows.
    if (m_target.kind != ItemKind::Catalogue && canFetchMore({}))
        fetchMore({});
}

int FileListModel::sortColumn() const
{
    return ByName(m_order) ? NameColumn : SizeColumn;
}

Qt::SortOrder FileListModel::sortOrder() const
{
    return Ascending(m_order) ? Qt::AscendingOrder : Qt::DescendingOrder;
}

// A click on the column already sorted ascending turns it descending; any other click sorts that
// column ascending. E.g. NameAscending then Name gives NameDescending, Name again gives
// NameAscending, and Size from there gives SizeAscending. Other columns are ignored.
void FileListModel::sortByColumn(int column)
{
    if (column != NameColumn && column != SizeColumn)
        return;
    const bool turn = column == sortColumn() && Ascending(m_order);
    if (column == NameColumn)
        m_order = turn ? ListingOrder::NameDescending : ListingOrder::NameAscending;
    else
        m_order = turn ? ListingOrder::SizeDescending : ListingOrder::SizeAscending;
    emit orderChanged(m_order);
    if (m_listed)
        relist();
}

void FileListModel::sortVolumes()
{
    // The volumes are few and have no order of their own in the catalogue but their number:
    // all of them are read and sorted here. By size they have none, so they keep their numbers.
    while (!m_atEnd) {
        std::vector<Row> more = readRows(kPage);
        std::move(more.begin(), more.end(), std::back_inserter(m_rows));
    }
    if (!ByName(m_order))
        return;
    const bool ascending = Ascending(m_order);
    // Stable, so volumes with names NaturalCompare sees as equal keep their number order.
    std::stable_sort(m_rows.begin(), m_rows.end(), [ascending](const Row &a, const Row &b) {
        const int order = NaturalCompare(a.name, b.name);
        return ascending ? order < 0 : order > 0;
    });
}

bool FileListModel::canFetchMore(const QModelIndex &parent) const
{
    // Only the table's root has rows, and only while a target is listed and not fully read.
    return !parent.isValid() && m_listed && !m_atEnd;
}

void FileListModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetchRows(kPage);
}

// Reads what is missing in one go: 1,000 asked with 512 read fetches 488 more. The catalogue
// target is always read whole, so it is skipped.
void FileListModel::fetchAtLeast(int count)
{
    if (m_target.kind != ItemKind::Catalogue && canFetchMore({}) && count > rowCount())
        fetchRows(count - rowCount());
}

QModelIndex FileListModel::findRow(ItemKind kind, std::int64_t number, const QString &name)
{
    std::size_t checked = 0;
    // Each further read doubles what is read, so a row far down a large folder takes a few
    // queries, not one per page.
    int chunk = kPage;
    for (;;) {
        for (; checked < m_rows.size(); ++checked) {
            const Row &row = m_rows[checked];
            if (row.kind == kind && (number > 0 ? row.number == number : row.name == name))
                return index(int(checked), NameColumn);
        }
        if (!canFetchMore({}))
            return {};
        // Reads of 512, 1,024, 2,048 and so on cover 3,584 more rows after three queries; the cap
        // keeps the doubling within int.
        fetchRows(chunk);
        chunk = std::min(chunk * 2, std::numeric_limits<int>::max() / 2);
    }
}

void FileListModel::fetchRows(int max)
{
    std::vector<Row> added = readRows(max);
    // An empty read sends no insert signals.
    if (added.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    std::move(added.begin(), added.end(), std::back_inserter(m_rows));
    endInsertRows();
}

// No reader means nothing more is read. Volumes follow `m_lastVolume`, and a page shorter than
// `max` ends them; a folder's end comes from its listing.
std::vector<FileListModel::Row> FileListModel::readRows(int max)
{
    std::vector<Row> added;
    CatalogueBrowser *browser = m_browser();
    if (!browser) {
        m_atEnd = true;
        return added;
    }
    if (m_target.kind == ItemKind::Catalogue) {
        for (VolumeInfo &volume : browser->volumes(m_lastVolume, max)) {
            m_lastVolume = volume.number;
            added.push_back(
                Row{ItemKind::Volume, volume.number, volume.name, 0, volume.root, volume.complete, std::nullopt});
        }
        m_atEnd = added.size() < std::size_t(max);
    } else {
        std::vector<ListingRow> rows;
        // The reservation is capped at 2,048 so a large doubled read from findRow does not reserve
        // all of it ahead.
        rows.reserve(std::size_t(std::min(max, kPage * 4)));
        m_atEnd = !m_listing->fetch(max, rows);
        added.reserve(rows.size());
        for (ListingRow &row : rows)
            added.push_back(Row{row.isFolder ? ItemKind::Folder : ItemKind::File, row.number, std::move(row.name),
                                row.size, {}, true, row.modified});
    }
    return added;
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
    // A volume's path is its root, a sub-folder's is the listed path joined with its name, and a
    // file's is the listed folder's path.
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
            return SizeText(row.size);
        case ModifiedColumn:
            if (!row.modified)
                return {};
            return QLocale().toString(ModifiedAt(*row.modified), QLocale::ShortFormat);
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        if (row.kind == ItemKind::Volume)
            return VolumeIcon();
        if (row.kind == ItemKind::Folder)
            return FolderIcon();
        // The row number goes with the request so that thumbnailReady can find the cell to
        // repaint.
        if (m_thumbnailsShown) {
            // Asked only for the rows a view paints; the type's icon stands in until it is read.
            const std::optional<QPixmap> thumbnail = m_thumbnails->thumbnail(row.number, index.row());
            if (thumbnail && !thumbnail->isNull())
                return QIcon(*thumbnail);
        }
        return FileIcon(row.name);
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        // An incomplete volume's warning comes first, ahead of every column's own tooltip.
        if (!row.complete)
            return tr("Adding this volume did not finish.");
        if (index.column() == SizeColumn && row.kind == ItemKind::File)
            return ExactSizeText(row.size);
        if (index.column() == ModifiedColumn && row.modified)
            return QLocale().toString(ModifiedAt(*row.modified), QLocale::LongFormat);
        // Names are cut to their cell in every style: the whole name is a hover away.
        if (index.column() == NameColumn || index.column() == PathColumn)
            return data(index, Qt::DisplayRole);
        return {};
    case KindRole:
        return int(row.kind);
    case NumberRole:
        return qint64(row.number);
    case NameRole:
        return row.name;
    case PathRole:
        return path();
    case VolumeRole:
        // Volume rows give their own number; every other row gives the listed target's volume.
        return qint64(row.kind == ItemKind::Volume ? row.number : m_target.volume);
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display text is named here; other roles and orientations get the base
    // class's answer.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Filename");
    case PathColumn:
        return tr("Path");
    case SizeColumn:
        return tr("Size");
    case ModifiedColumn:
        return tr("Modified");
    }
    return {};
}

} // namespace cdk::ui
