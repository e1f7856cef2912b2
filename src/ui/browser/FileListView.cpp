#include "ui/browser/FileListView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace cdk::ui {

FileListView::FileListView(FileListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_volumeLabel(new QLabel(QStringLiteral("[]"), this)),
      m_pathLabel(new QLabel(this)), m_views(new QStackedWidget(this)), m_details(new QTableView(m_views)),
      m_icons(new QListView(m_views))
{
    setObjectName(QStringLiteral("ListViewDup"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *status = new QWidget(this);
    status->setObjectName(QStringLiteral("StatusBarList"));
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(2, 1, 2, 1);
    m_volumeLabel->setObjectName(QStringLiteral("StatusVolume"));
    m_volumeLabel->setMinimumWidth(90);
    m_volumeLabel->setAlignment(Qt::AlignCenter);
    m_volumeLabel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_pathLabel->setObjectName(QStringLiteral("StatusPath"));
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLayout->addWidget(m_volumeLabel);
    statusLayout->addWidget(m_pathLabel, 1);
    layout->addWidget(status);
    layout->addWidget(m_views, 1);

    m_details->setObjectName(QStringLiteral("ListViewDupDetails"));
    m_details->setAccessibleName(tr("Files"));
    m_details->setModel(m_model);
    m_details->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_details->setSelectionMode(QAbstractItemView::SingleSelection);
    m_details->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_details->setShowGrid(false);
    m_details->setWordWrap(false);
    m_details->verticalHeader()->hide();
    // Fixed row heights: a folder of 100,000 files is laid out without measuring a row.
    m_details->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_details->verticalHeader()->setDefaultSectionSize(m_details->fontMetrics().height() + 4);
    QHeaderView *header = m_details->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(FileListModel::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::SizeColumn, QHeaderView::Interactive);
    header->setMinimumSectionSize(10);
    m_details->setColumnWidth(FileListModel::SizeColumn, 88);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, m_model, &FileListModel::sortByColumn);

    m_icons->setObjectName(QStringLiteral("ListViewDupIcons"));
    m_icons->setAccessibleName(tr("Files"));
    m_icons->setModel(m_model);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setUniformItemSizes(true);
    m_icons->setSelectionModel(m_details->selectionModel());
    m_views->addWidget(m_details);
    m_views->addWidget(m_icons);

    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_details), static_cast<QAbstractItemView *>(m_icons)})
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex &row) {
            emit rowActivated(row.siblingAtColumn(FileListModel::NameColumn));
        });
    connect(m_details->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit currentRowChanged(currentRow()); });
    connect(m_model, &QAbstractItemModel::modelReset, this, &FileListView::showTarget);
}

void FileListView::showTarget()
{
    const ListingTarget &target = m_model->target();
    m_volumeLabel->setText(QLatin1Char('[') + target.volumeName + QLatin1Char(']'));
    m_pathLabel->setText(target.path);
    QHeaderView *header = m_details->horizontalHeader();
    header->setSortIndicatorShown(m_model->sortColumn() >= 0);
    if (m_model->sortColumn() >= 0)
        header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    emit currentRowChanged({});
}

QAbstractItemView *FileListView::currentView() const
{
    return m_style == Style::Report ? static_cast<QAbstractItemView *>(m_details)
                                    : static_cast<QAbstractItemView *>(m_icons);
}

QModelIndex FileListView::currentRow() const
{
    const QModelIndexList rows = m_details->selectionModel()->selectedRows(FileListModel::NameColumn);
    return rows.isEmpty() ? QModelIndex() : rows.front();
}

void FileListView::setStyle(Style style)
{
    m_style = style;
    switch (style) {
    case Style::Report:
        m_views->setCurrentWidget(m_details);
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
    m_views->setCurrentWidget(m_icons);
}

} // namespace cdk::ui
