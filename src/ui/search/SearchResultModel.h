#pragma once

#include "search/CatalogueSearch.h"

#include <QAbstractTableModel>

#include <deque>
#include <memory>
#include <vector>

namespace cdk::ui {

// The hits of one search as the result list shows them: "File name", "Path", "Size", "Volume".
// An indexed search is read from its cursor a page at a time as the view asks for rows; a wildcard
// scan hands its hits in as its worker finds them.
class SearchResultModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    ~SearchResultModel() override;

    void clear();
    // Lists the search of `cursor`: its first page at once, the rest on demand.
    void setCursor(std::unique_ptr<SearchCursor> cursor);
    void append(std::vector<SearchHit> &&hits);
    const SearchHit &hit(int row) const { return m_hits[static_cast<std::size_t>(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // Reading the next page failed; the rows so far stay.
    void fetchFailed(const QString &message);

private:
    // A deque: a million hits grow it without ever moving the ones already listed.
    std::deque<SearchHit> m_hits;
    std::unique_ptr<SearchCursor> m_cursor;
};

} // namespace cdk::ui
