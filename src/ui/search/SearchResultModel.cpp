/*
 * Lists search hits in four columns, kept in a deque that only grows until a clear. An indexed
 * search's rows come from its cursor: setCursor drops the old rows and reads the first page, and
 * the view's fetchMore calls read 200 more each until the cursor is at its end. A wildcard scan
 * has no cursor and hands rows in through append. A page that fails to read ends the cursor, keeps
 * the rows so far and emits fetchFailed.
 */
#include "ui/search/SearchResultModel.h"

#include "core/Error.h"

namespace cdk::ui {

namespace {

// Enough rows to fill a tall list and scroll a little, few enough that a page is read at once.
constexpr int kPage = 200;

} // namespace

SearchResultModel::~SearchResultModel() = default;

void SearchResultModel::clear()
{
    // Hits and cursor go inside one reset, so views drop every row at once; with no cursor left,
    // canFetchMore turns false.
    beginResetModel();
    m_hits.clear();
    m_cursor.reset();
    endResetModel();
}

void SearchResultModel::setCursor(std::unique_ptr<SearchCursor> cursor)
{
    // Clearing first keeps an earlier search's rows out of the new one; the invalid parent asks
    // for the first page now rather than waiting for the view.
    clear();
    m_cursor = std::move(cursor);
    fetchMore({});
}

void SearchResultModel::append(std::vector<SearchHit> &&hits)
{
    // An empty batch would make the inserted range end before it begins, so nothing is announced.
    if (hits.empty())
        return;
    const int first = rowCount();
    // With 200 rows listed and 150 new hits, rows 200 to 349 are announced.
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    m_hits.insert(m_hits.end(), std::make_move_iterator(hits.begin()), std::make_move_iterator(hits.end()));
    endInsertRows();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

int SearchResultModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SearchHit &row = hit(index.row());
    // Alignment is answered before the role filter below, which lets only display and tooltip text
    // through.
    if (role == Qt::TextAlignmentRole && index.column() == 3)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case 0:
        return row.name;
    case 1:
        return row.path;
    case 2:
        return QString::number(row.size);
    default:
        // The default case serves column 3, the volume; columnCount never gives more than four.
        return row.volume;
    }
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const titles[] = {"File name", "Path", "Size", "Volume"};
    return section >= 0 && section < 4 ? tr(titles[section]) : QVariant();
}

bool SearchResultModel::canFetchMore(const QModelIndex &parent) const
{
    // False for a scan, which has no cursor, and after a failed page, which dropped it.
    return !parent.isValid() && m_cursor && !m_cursor->atEnd();
}

void SearchResultModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    std::vector<SearchHit> page;
    try {
        m_cursor->fetch(kPage, page);
    } catch (const Error &e) {
        // Dropping the cursor stops the view from asking for the failing page again; whatever the
        // cursor put into the page before it threw is still listed.
        m_cursor.reset();
        append(std::move(page));
        emit fetchFailed(e.message());
        return;
    }
    append(std::move(page));
}

} // namespace cdk::ui
