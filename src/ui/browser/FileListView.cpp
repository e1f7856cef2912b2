#include "ui/browser/FileListView.h"

#include <QHeaderView>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>

namespace cdk::ui {

FileListView::FileListView(QWidget *parent)
    : QStackedWidget(parent), m_model(new QStandardItemModel(0, 3, this)), m_details(new QTreeView(this)),
      m_icons(new QListView(this))
{
    setObjectName(QStringLiteral("ListViewDup"));
    m_model->setHorizontalHeaderLabels({tr("Filename"), tr("Path"), tr("Size")});
    m_details->setObjectName(QStringLiteral("ListViewDupDetails"));
    m_details->setAccessibleName(tr("Files"));
    m_details->setModel(m_model);
    m_details->setRootIsDecorated(false);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_details->setColumnWidth(2, 68);
    m_icons->setObjectName(QStringLiteral("ListViewDupIcons"));
    m_icons->setAccessibleName(tr("Files"));
    m_icons->setModel(m_model);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setSelectionModel(m_details->selectionModel());
    addWidget(m_details);
    addWidget(m_icons);
}

void FileListView::setStyle(Style style)
{
    m_style = style;
    switch (style) {
    case Style::Report:
        setCurrentWidget(m_details);
        return;
    case Style::List:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setWrapping(true);
        m_icons->setIconSize(QSize(16, 16));
        break;
    case Style::SmallIcons:
        m_icons->setViewMode(QListView::ListMode);
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setWrapping(true);
        m_icons->setIconSize(QSize(16, 16));
        break;
    case Style::LargeIcons:
        m_icons->setViewMode(QListView::IconMode);
        m_icons->setIconSize(QSize(32, 32));
        break;
    }
    setCurrentWidget(m_icons);
}

} // namespace cdk::ui
