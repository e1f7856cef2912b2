/*
 * Builds the file list widget: a status line with the volume and path labels above a stacked
 * widget holding a table for the details style, a list view for the list and icon styles, and
 * optionally a first-steps page. Both views show the same model and share the table's selection
 * model, so selecting, reading the selected row and activation behave alike whichever is shown. A
 * model reset runs showTarget, which refreshes the labels and sort indicator and measures every
 * name again. Inserted rows measure only themselves. The widest name measured sets the one cell
 * size that the list view and its delegate use, recomputed when the style changes. Until setStyle
 * is called the style is Report and the list view keeps Qt's defaults.
 */
#include "ui/browser/FileListView.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk::ui {

namespace {

// The list styles show names up to this wide whole; a longer one is shortened in its middle.
constexpr int kWidestListCell = 480;
// Under large icons a name wraps within a cell between these widths, over at most kIconLines lines.
constexpr int kNarrowestIconCell = FileListView::kLargeIconSide + 16;
// With a spacing of 0, a name up to 168 pixels wide fits on one line of the widest cell.
constexpr int kWidestIconCell = 176;
constexpr int kIconLines = 3;

} // namespace

// Gives every cell of the list and icon styles one size, worked out from the names rather than
// from the first row alone (which would cut every longer name to the first one's width); one size
// for all keeps a folder of 100,000 files laid out without measuring each row.
class NameCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set by fitCellsToNames; the same size goes to the list view's grid.
    void setCell(const QSize &cell) { m_cell = cell; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Before the first valid cell is set, the default QSize is invalid and each cell is
        // measured as usual.
        return m_cell.isValid() ? m_cell : QStyledItemDelegate::sizeHint(option, index);
    }

private:
    QSize m_cell;
};

FileListView::FileListView(FileListModel *model, QWidget *parent)
    : QWidget(parent), m_model(model), m_volumeLabel(new QLabel(QStringLiteral("[]"), this)),
      m_pathLabel(new QLabel(this)), m_views(new QStackedWidget(this)), m_details(new QTableView(m_views)),
      m_icons(new QListView(m_views)), m_cells(new NameCellDelegate(this))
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
    m_details->setTextElideMode(Qt::ElideMiddle);
    m_details->verticalHeader()->hide();
    // Fixed row heights: a folder of 100,000 files is laid out without measuring a row.
    m_details->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Two pixels above and below one line of text; the table never wraps (word wrap is off).
    m_details->verticalHeader()->setDefaultSectionSize(m_details->fontMetrics().height() + 4);
    QHeaderView *header = m_details->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(FileListModel::NameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::SizeColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(FileListModel::ModifiedColumn, QHeaderView::Interactive);
    header->setMinimumSectionSize(10);
    m_details->setColumnWidth(FileListModel::SizeColumn, 88);
    // A date and time in the short form of the user's language, with room to spare.
    m_details->setColumnWidth(FileListModel::ModifiedColumn,
                              m_details->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00 MM")));
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header only reports the click; showTarget later puts the indicator back to the column
    // and order the model reports.
    connect(header, &QHeaderView::sectionClicked, m_model, &FileListModel::sortByColumn);

    m_icons->setObjectName(QStringLiteral("ListViewDupIcons"));
    m_icons->setAccessibleName(tr("Files"));
    m_icons->setModel(m_model);
    m_icons->setItemDelegate(m_cells);
    m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setUniformItemSizes(true);
    m_icons->setTextElideMode(Qt::ElideMiddle);
    // With one selection model, a row chosen in either view is already chosen in the other, which
    // is why currentRow and selectRow need only the table's.
    m_icons->setSelectionModel(m_details->selectionModel());
    // A cell chosen in the icon styles chooses its whole row, as in the details: what the list does
    // with "the selected row" (its picture, Run, Properties) is the same in every style.
    m_icons->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_views->addWidget(m_details);
    m_views->addWidget(m_icons);

    // Both views report the name column's index, whichever column was activated, so receivers see
    // one column in every style.
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_details), static_cast<QAbstractItemView *>(m_icons)})
        connect(view, &QAbstractItemView::activated, this, [this](const QModelIndex &row) {
            emit rowActivated(row.siblingAtColumn(FileListModel::NameColumn));
        });
    // Fires for selections made in either view, since they share this selection model.
    connect(m_details->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit currentRowChanged(currentRow()); });
    // A reset means another target or order; appended pages only widen the cells through
    // rowsInserted.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FileListView::showTarget);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { measureNames(first, last); });
}

void FileListView::showTarget()
{
    const ListingTarget &target = m_model->target();
    // An empty volume name shows "[]", as the label starts out.
    m_volumeLabel->setText(QLatin1Char('[') + target.volumeName + QLatin1Char(']'));
    m_pathLabel->setText(target.path);
    QHeaderView *header = m_details->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    // Starts from zero so the cells fit the new listing's names and do not stay as wide as a
    // previous folder's.
    m_widestName = 0;
    // With no rows, last is -1 and the loop is skipped, but first is 0 so the cells are still
    // refitted, to the narrowest size.
    measureNames(0, m_model->rowCount() - 1);
    // The reset dropped any selection without a selectionChanged, so listeners are told there is
    // none.
    emit currentRowChanged({});
}

void FileListView::measureNames(int first, int last)
{
    // The icon view's font, since the cell sizes are only used there.
    const QFontMetrics metrics(m_icons->font());
    int widest = m_widestName;
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(m_model->index(row, FileListModel::NameColumn).data().toString()));
    // A later page with no wider name changes nothing; a call from row 0 refits even then, as the
    // widest was just reset.
    if (widest == m_widestName && first > 0)
        return;
    m_widestName = widest;
    fitCellsToNames();
}

void FileListView::fitCellsToNames()
{
    const QFontMetrics metrics(m_icons->font());
    // Eight pixels of padding beyond the view's spacing.
    const int spacing = m_icons->spacing() + 8;
    QSize cell;
    if (m_style == Style::LargeIcons) {
        // The name wraps under its icon; the cell is as wide as the widest name needs, within bounds,
        // and as high as its lines.
        const int width = std::clamp(m_widestName + spacing, kNarrowestIconCell, kWidestIconCell);
        // Integer ceiling of the name's width over the text width left in the cell, at least one
        // line and at most kIconLines.
        const int lines = std::clamp((m_widestName + width - spacing - 1) / std::max(width - spacing, 1), 1, kIconLines);
        cell = QSize(width, m_icons->iconSize().height() + 8 + lines * metrics.lineSpacing() + 4);
    } else if (m_style != Style::Report) {
        // Icon, then the name up to kWidestListCell (longer names are shortened in the middle),
        // then the spacing; as tall as the icon or a line, whichever is taller.
        cell = QSize(m_icons->iconSize().width() + std::min(m_widestName, kWidestListCell) + spacing,
                     std::max(metrics.height(), m_icons->iconSize().height()) + 4);
    }
    // In Report style the cell stays invalid and the delegate and grid keep their last size, which
    // is unused while the table is shown.
    if (!cell.isValid())
        return;
    m_cells->setCell(cell);
    m_icons->setGridSize(cell);
}

QAbstractItemView *FileListView::currentView() const
{
    // Every style but Report uses the list view.
    return m_style == Style::Report ? static_cast<QAbstractItemView *>(m_details)
                                    : static_cast<QAbstractItemView *>(m_icons);
}

QModelIndex FileListView::currentRow() const
{
    // Both views allow only one row, so the first selected row is the only one.
    const QModelIndexList rows = m_details->selectionModel()->selectedRows(FileListModel::NameColumn);
    return rows.isEmpty() ? QModelIndex() : rows.front();
}

void FileListView::selectRow(const QModelIndex &row, bool scroll)
{
    if (!row.isValid())
        return;
    // Selects the whole row and makes it current, which fires selectionChanged and so
    // currentRowChanged.
    m_details->selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Only the shown view scrolls; the other follows the selection but not the position.
    if (scroll)
        currentView()->scrollTo(row, QAbstractItemView::PositionAtCenter);
}

QPoint FileListView::scrollPosition() const
{
    const QAbstractItemView *view = currentView();
    return {view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()};
}

void FileListView::setScrollPosition(const QPoint &position)
{
    // The table in Report style, the list view otherwise, so the position belongs to the style
    // that was shown when it was read.
    QAbstractItemView *view = currentView();
    // Laid out first, so that the scroll bars know the rows read meanwhile.
    view->doItemsLayout();
    // Values beyond the scroll bars' range are clamped by the bars.
    view->horizontalScrollBar()->setValue(position.x());
    view->verticalScrollBar()->setValue(position.y());
}

void FileListView::setFirstStepActions(QAction *addVolume, QAction *checkFolder)
{
    // The page is built and added to the stack but stays hidden until setFirstStepsShown(true).
    m_firstSteps = new QWidget(m_views);
    m_firstSteps->setObjectName(QStringLiteral("FirstSteps"));
    auto *layout = new QVBoxLayout(m_firstSteps);
    layout->addStretch(1);
    auto *title = new QLabel(tr("<b>Your catalogue is empty.</b>"), m_firstSteps);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *hint = new QLabel(tr("Add the disks and folders you keep: their files are then known here, plugged in "
                               "or not. Then check a folder to see which of its files you already have."),
                            m_firstSteps);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);
    // Each button copies its action's icon and status tip, follows its enabled state through
    // QAction::changed, and triggers the action when clicked.
    const auto button = [this, layout](const char *name, const QString &text, QAction *command) {
        auto *row = new QHBoxLayout;
        auto *push = new QPushButton(command->icon(), text, m_firstSteps);
        push->setObjectName(QLatin1String(name));
        push->setToolTip(command->statusTip());
        push->setEnabled(command->isEnabled());
        connect(command, &QAction::changed, push, [push, command] { push->setEnabled(command->isEnabled()); });
        connect(push, &QPushButton::clicked, command, &QAction::trigger);
        row->addStretch(1);
        row->addWidget(push);
        row->addStretch(1);
        layout->addLayout(row);
    };
    button("ButtonAddVolume", tr("Add a disk or folder"), addVolume);
    button("ButtonGetDuplicates", tr("Check a folder for duplicates"), checkFolder);
    // Twice the stretch below as above puts the text and buttons above the middle.
    layout->addStretch(2);
    m_views->addWidget(m_firstSteps);
}

void FileListView::setFirstStepsShown(bool shown)
{
    // Without setFirstStepActions there is no page, and the request is ignored.
    m_firstStepsShown = shown && m_firstSteps;
    showCurrentView();
}

bool FileListView::firstStepsShown() const
{
    return m_firstStepsShown;
}

void FileListView::showCurrentView()
{
    // The first-steps page covers both views while shown, whatever the style.
    m_views->setCurrentWidget(m_firstStepsShown ? m_firstSteps : currentView());
}

void FileListView::setStyle(Style style)
{
    m_style = style;
    switch (style) {
    case Style::Report:
        // The table needs no setup; the list view keeps its last style's settings while hidden.
        break;
    case Style::List:
        m_icons->setViewMode(QListView::ListMode);
        // Names run down in columns that wrap sideways.
        m_icons->setFlow(QListView::TopToBottom);
        m_icons->setWrapping(true);
        m_icons->setWordWrap(false);
        m_icons->setIconSize(QSize(16, 16));
        break;
    case Style::SmallIcons:
        m_icons->setViewMode(QListView::ListMode);
        // Names run across in rows that wrap downwards.
        m_icons->setFlow(QListView::LeftToRight);
        m_icons->setWrapping(true);
        m_icons->setWordWrap(false);
        m_icons->setIconSize(QSize(16, 16));
        break;
    case Style::LargeIcons:
        m_icons->setViewMode(QListView::IconMode);
        // Static: items cannot be dragged about in icon mode.
        m_icons->setMovement(QListView::Static);
        m_icons->setWordWrap(true);
        m_icons->setIconSize(QSize(kLargeIconSide, kLargeIconSide));
        break;
    }
    // Thumbnails are asked of the model only in LargeIcons, where the icon is large enough for
    // them.
    m_model->setThumbnailsShown(style == Style::LargeIcons);
    // The cell size depends on the style's icon size, so it is worked out again for the new style.
    fitCellsToNames();
    showCurrentView();
}

} // namespace cdk::ui
