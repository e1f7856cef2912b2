#pragma once

#include <QStackedWidget>

class QListView;
class QStandardItemModel;
class QTreeView;

namespace cdk::ui {

// The file list: one model shown either as details (a row per item with its columns) or as a list
// or icons. The browser fills the model.
class FileListView final : public QStackedWidget
{
    Q_OBJECT

public:
    enum class Style { Report, List, SmallIcons, LargeIcons };

    explicit FileListView(QWidget *parent = nullptr);

    void setStyle(Style style);
    Style style() const { return m_style; }
    QStandardItemModel *model() const { return m_model; }
    QTreeView *detailsView() const { return m_details; }
    QListView *iconView() const { return m_icons; }

private:
    QStandardItemModel *m_model;
    QTreeView *m_details;
    QListView *m_icons;
    Style m_style = Style::Report;
};

} // namespace cdk::ui
