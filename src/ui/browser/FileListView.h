#pragma once

#include "ui/browser/FileListModel.h"

#include <QWidget>

class QAction;
class QLabel;
class QListView;
class QStackedWidget;
class QTableView;
class QAbstractItemView;

namespace cdk::ui {

class NameCellDelegate;

// The file list: one model shown either as details (a row per item with its columns) or as a list
// or icons, under a two-part status line naming the listed volume and folder. An empty catalogue
// shows, in its place, what to do first.
class FileListView final : public QWidget
{
    Q_OBJECT

public:
    enum class Style { Report, List, SmallIcons, LargeIcons };
    // Large icons are as large as the thumbnails they show for pictures.
    static constexpr int kLargeIconSide = 96;

    explicit FileListView(FileListModel *model, QWidget *parent = nullptr);

    void setStyle(Style style);
    Style style() const { return m_style; }
    FileListModel *model() const { return m_model; }
    QTableView *detailsView() const { return m_details; }
    QListView *iconView() const { return m_icons; }
    QAbstractItemView *currentView() const;
    // The selected row, or an invalid index.
    QModelIndex currentRow() const;
    // Makes `row` the selected row; with `scroll`, scrolls the list to show it.
    void selectRow(const QModelIndex &row, bool scroll);
    // Where the shown view is scrolled to, to be put back after the rows were read again.
    QPoint scrollPosition() const;
    void setScrollPosition(const QPoint &position);

    // The buttons of the first steps start these commands and follow their state.
    void setFirstStepActions(QAction *addVolume, QAction *checkFolder);
    void setFirstStepsShown(bool shown);
    bool firstStepsShown() const;

signals:
    // A double click or Enter on a row.
    void rowActivated(const QModelIndex &row);
    // The selected row changed (invalid when none is selected).
    void currentRowChanged(const QModelIndex &row);

private:
    void showTarget();
    void measureNames(int first, int last);
    // Sizes the cells of the list and icon styles to the widest name read so far.
    void fitCellsToNames();
    void showCurrentView();

    FileListModel *m_model;
    QLabel *m_volumeLabel;
    QLabel *m_pathLabel;
    QStackedWidget *m_views;
    QTableView *m_details;
    QListView *m_icons;
    NameCellDelegate *m_cells;
    QWidget *m_firstSteps = nullptr;
    bool m_firstStepsShown = false;
    int m_widestName = 0; // pixels, of the names read so far
    Style m_style = Style::Report;
};

} // namespace cdk::ui
