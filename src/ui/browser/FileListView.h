#pragma once

#include "ui/browser/FileListModel.h"

#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;
class QTableView;
class QAbstractItemView;

namespace cdk::ui {

// The file list: one model shown either as details (a row per item with its columns) or as a list
// or icons, under a two-part status line naming the listed volume and folder.
class FileListView final : public QWidget
{
    Q_OBJECT

public:
    enum class Style { Report, List, SmallIcons, LargeIcons };

    explicit FileListView(FileListModel *model, QWidget *parent = nullptr);

    void setStyle(Style style);
    Style style() const { return m_style; }
    FileListModel *model() const { return m_model; }
    QTableView *detailsView() const { return m_details; }
    QListView *iconView() const { return m_icons; }
    QAbstractItemView *currentView() const;
    // The selected row, or an invalid index.
    QModelIndex currentRow() const;

signals:
    // A double click or Enter on a row.
    void rowActivated(const QModelIndex &row);
    // The selected row changed (invalid when none is selected).
    void currentRowChanged(const QModelIndex &row);

private:
    void showTarget();

    FileListModel *m_model;
    QLabel *m_volumeLabel;
    QLabel *m_pathLabel;
    QStackedWidget *m_views;
    QTableView *m_details;
    QListView *m_icons;
    Style m_style = Style::Report;
};

} // namespace cdk::ui
