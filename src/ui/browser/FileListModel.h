#pragma once

#include "store/CatalogueBrowser.h"
#include "ui/browser/BrowserItem.h"

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cdk::ui {

class ThumbnailCache;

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
// The order stays as the header chose it when another folder is listed.
class FileListModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, PathColumn, SizeColumn, ModifiedColumn, ColumnCount };
    using BrowserSource = std::function<CatalogueBrowser *()>;

    // `order` is one of the orders a header click gives (by name or by size, either way).
    FileListModel(BrowserSource browser, ListingOrder order, QObject *parent = nullptr);
    ~FileListModel() override;

    void list(const ListingTarget &target);
    void clear();
    const ListingTarget &target() const { return m_target; }
    bool isListed() const { return m_listed; }
    // A click on a column header: "Filename" and "Size" sort ascending, and a second click on the
    // column already sorted by turns the order round; "Path" and "Modified" do nothing.
    void sortByColumn(int column);
    ListingOrder order() const { return m_order; }
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;

    // Where file rows find their stored thumbnails; with `shown`, a file row that has one shows it in
    // place of its type's icon (read when the row is first painted).
    void setThumbnailCache(ThumbnailCache *cache) { m_thumbnails = cache; }
    void setThumbnailsShown(bool shown);
    bool thumbnailsShown() const { return m_thumbnailsShown; }

    // Reads further rows until at least `count` are read or the listing ends, in one query.
    void fetchAtLeast(int count);
    // The row of an item of that kind and number (or, for a folder without a row of its own, of
    // that name), reading further rows until it is found; invalid when the listing has none.
    QModelIndex findRow(ItemKind kind, std::int64_t number, const QString &name);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // A header click chose another order.
    void orderChanged(cdk::ListingOrder order);

private:
    struct Row
    {
        ItemKind kind;
        std::int64_t number;
        QString name;
        std::int64_t size;
        QString path; // a volume's root folder; empty for other rows
        bool complete = true;
        std::optional<std::int64_t> modified; // of a file: ns since the epoch, when known
    };
    void relist();
    // Reads and shows up to `max` further rows.
    void fetchRows(int max);
    // Reads up to `max` further rows; marks the end of the listing when it is reached.
    std::vector<Row> readRows(int max);
    // Within a reset: reads every volume and puts them in the chosen order.
    void sortVolumes();
    void thumbnailReady(qint64 file, int row);

    BrowserSource m_browser;
    ListingTarget m_target;
    bool m_listed = false;
    ListingOrder m_order;
    std::unique_ptr<FolderListing> m_listing;
    std::int64_t m_lastVolume = 0;
    bool m_atEnd = true;
    std::vector<Row> m_rows;
    ThumbnailCache *m_thumbnails = nullptr;
    bool m_thumbnailsShown = false;
};

} // namespace cdk::ui
