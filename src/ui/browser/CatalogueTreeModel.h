#pragma once

#include "ui/browser/BrowserItem.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <vector>

namespace cdk {
class CatalogueBrowser;
class FolderListing;
} // namespace cdk

namespace cdk::ui {

// The catalogue as a tree: "My Database", its volumes in number order, and each volume's folders
// by name (NaturalCompare).
// Children are read a page at a time when a view first needs them (canFetchMore/fetchMore), so
// expanding a node reads that node's children only.
class CatalogueTreeModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    // `browser` gives the catalogue's reader at each read; null when no catalogue is open.
    using BrowserSource = std::function<CatalogueBrowser *()>;
    explicit CatalogueTreeModel(BrowserSource browser, QObject *parent = nullptr);
    ~CatalogueTreeModel() override;

    QModelIndex rootIndex() const { return index(0, 0); }
    // Drops every volume and folder and reads the volumes again at once; the root stays where it
    // is (expanded or not). For the commands that change the catalogue.
    void rebuild();
    // Reads all of a node's children that are not read yet.
    void fetchAll(const QModelIndex &parent);
    bool isFetched(const QModelIndex &parent) const;
    // The child of `parent` of that kind and number (or, for a folder without a row of its own,
    // of that name), reading further children until it is found; invalid when there is none.
    QModelIndex findChild(const QModelIndex &parent, ItemKind kind, std::int64_t number, const QString &name);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(Node *node) const;
    static std::unique_ptr<FolderListing> listingOf(CatalogueBrowser &browser, const Node &node);

    BrowserSource m_browser;
    std::unique_ptr<Node> m_root;
};

} // namespace cdk::ui
