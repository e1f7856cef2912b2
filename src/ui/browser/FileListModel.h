#pragma once

#include "store/CatalogueBrowser.h"
#include "ui/browser/BrowserItem.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace cdk::ui {

// What the file list shows: the volumes of the catalogue, or the contents of one folder (a
// volume's root folder for a volume).
struct ListingTarget
{
    ItemKind kind = ItemKind::Catalogue; // Catalogue, Volume or Folder
    std::int64_t folder = 0;             // PathNum; 0 for a folder known only from folders below it
    std::int64_t volume = 0;             // MediaNum
    QString volumeName;
    QString path; // empty for the catalogue
};

// The rows of the file list, read a page at a time as the view scrolls to them; the order is
// chosen by the catalogue's query, so sorting reads the first page again, never the whole folder.
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, PathColumn, SizeColumn, ColumnCount };
    using BrowserSource = std::function<CatalogueBrowser *()>;

    explicit FileListModel(BrowserSource browser, QObject *parent = nullptr);
    ~FileListModel() override;

    void list(const ListingTarget &target);
    void clear();
    const ListingTarget &target() const { return m_target; }
    bool isListed() const { return m_listed; }
    // A click on a column header: "Filename" and "Size" each alternate between ascending (first)
    // and descending; "Path" does nothing.
    void sortByColumn(int column);
    // The column and direction of the current order; -1 while rows are in the order recorded.
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Row
    {
        ItemKind kind;
        std::int64_t number;
        QString name;
        std::int64_t size;
        QString path; // a volume's root folder; empty for other rows
        bool complete = true;
    };
    void relist(ListingOrder order);
    void sortVolumes();

    BrowserSource m_browser;
    ListingTarget m_target;
    bool m_listed = false;
    ListingOrder m_order = ListingOrder::ByNumber;
    std::unique_ptr<FolderListing> m_listing;
    std::int64_t m_lastVolume = 0;
    bool m_atEnd = true;
    std::vector<Row> m_rows;
    bool m_nameAscending = false;
    bool m_sizeAscending = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

} // namespace cdk::ui
