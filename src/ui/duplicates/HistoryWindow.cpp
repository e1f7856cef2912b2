/*
 * A dialog that lists the journal's actions above the files of the selected action, with a summary
 * line and an Undo button. It opens its own Catalogue and ActionJournal when built; the files
 * model reaches the journal through a lambda. The selection drives everything: showSelected sets
 * the button, the summary and the files list from the selected row. reload reads the actions again
 * and keeps the same action selected. undoSelected runs UndoJournalAction and then reloads. Errors
 * from reading the journal are shown in a warning box.
 */
#include "ui/duplicates/HistoryWindow.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "ui/duplicates/HistoryModels.h"
#include "ui/duplicates/UndoCommand.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

// Shared setup of both lists: whole rows, one at a time, read-only, on one line each.
void SetUpTable(QTableView *table)
{
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    // Eliding in the middle keeps both the start and the end of a long path in view.
    table->setTextElideMode(Qt::ElideMiddle);
    table->verticalHeader()->hide();
    // Fixed row heights keep a long list quick.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Six pixels above the font height leave room between rows.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

} // namespace

// The journal is built on `*m_catalogue`, so the catalogue has to exist before it. The catalogue
// is opened only if it already exists.
HistoryWindow::HistoryWindow(Settings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings),
      m_catalogue(std::make_unique<Catalogue>(settings.databasePath, Catalogue::OpenMode::ExistingOnly)),
      m_journal(std::make_unique<ActionJournal>(*m_catalogue)), m_actions(new JournalActionsModel(this)),
      m_files(new JournalFilesModel([this] { return m_journal.get(); }, this)), m_actionList(new QTableView(this)),
      m_fileList(new QTableView(this)), m_summary(new QLabel(this)), m_undo(new QPushButton(tr("&Undo"), this))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("History"));
    // A dialog with an added maximize button, for long paths.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(820, 520);

    m_actionList->setObjectName(QStringLiteral("ListActions"));
    m_actionList->setAccessibleName(tr("Actions on files"));
    m_actionList->setModel(m_actions);
    SetUpTable(m_actionList);
    QHeaderView *header = m_actionList->horizontalHeader();
    // Short columns fit their contents; From and To share the rest of the width.
    header->setSectionResizeMode(JournalActionsModel::Number, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(JournalActionsModel::Time, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(JournalActionsModel::Kind, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(JournalActionsModel::Files, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(JournalActionsModel::Bytes, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(JournalActionsModel::Folder, QHeaderView::Stretch);
    header->setSectionResizeMode(JournalActionsModel::Target, QHeaderView::Stretch);

    m_fileList->setObjectName(QStringLiteral("ListActionFiles"));
    m_fileList->setAccessibleName(tr("Files of the selected action"));
    m_fileList->setModel(m_files);
    SetUpTable(m_fileList);
    // The paths share the room the short columns leave.
    for (const int column : {JournalFilesModel::Size, JournalFilesModel::State, JournalFilesModel::Match, JournalFilesModel::Undo})
        m_fileList->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    for (const int column : {JournalFilesModel::Path, JournalFilesModel::Target, JournalFilesModel::Twin})
        m_fileList->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("SplitterHistory"));
    split->addWidget(m_actionList);
    split->addWidget(m_fileList);
    split->setChildrenCollapsible(false);

    m_summary->setObjectName(QStringLiteral("LabelAction"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_undo->setObjectName(QStringLiteral("ButtonUndo"));
    m_undo->setToolTip(tr("Puts the files of the selected action back as they were, where that is still possible"));
    // Neither button is auto-default, so Enter in the lists presses nothing.
    m_undo->setAutoDefault(false);
    // Stays off until an action that is not yet undone is selected.
    m_undo->setEnabled(false);
    connect(m_undo, &QPushButton::clicked, this, &HistoryWindow::undoSelected);
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_summary, 1);
    buttons->addWidget(m_undo);
    buttons->addWidget(close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);

    // Connected before the first reload, so selecting row 0 below fills the summary and the files
    // list through showSelected.
    connect(m_actionList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryWindow::showSelected);
    m_actions->reload(*m_journal);
    // The actions come newest first, so row 0 is the latest action.
    if (m_actions->rowCount() > 0)
        m_actionList->selectRow(0);
    else
        m_summary->setText(tr("No file was trashed, moved or copied yet."));
    m_actionList->setFocus();
}

HistoryWindow::~HistoryWindow() = default;

int HistoryWindow::selectedRow() const
{
    const QModelIndexList rows = m_actionList->selectionModel()->selectedRows();
    // Single selection leaves at most one selected row; -1 means none.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void HistoryWindow::showSelected()
{
    const int row = selectedRow();
    m_undo->setEnabled(row >= 0 && m_actions->action(row).undoneAt == 0);
    if (row < 0) {
        // Action 0 reads nothing, so this call cannot throw.
        m_files->show(0);
        m_summary->clear();
        return;
    }
    const JournalAction &action = m_actions->action(row);
    // The two-argument arg fills %2 and %3 in one pass, so a "%" sequence inside the action's
    // paths is not replaced again.
    QString text = tr("Action %1 of %2: %3").arg(action.number).arg(JournalTimeText(action.startedAt),
                                                                    JournalActionText(action));
    if (action.undoneAt != 0)
        text += tr("; undone %1").arg(JournalTimeText(action.undoneAt));
    m_summary->setText(text);
    try {
        // On failure the summary stays and the files list is left empty, since show resets the
        // model before it reads.
        m_files->show(action.number);
    } catch (const Error &e) {
        showFailure(e.message());
    }
}

void HistoryWindow::reload()
{
    const int row = selectedRow();
    // The action's number is kept rather than its row, because rows can shift when the actions are
    // read again.
    const std::int64_t number = row >= 0 ? m_actions->action(row).number : 0;
    try {
        m_actions->reload(*m_journal);
    } catch (const Error &e) {
        showFailure(e.message());
        return;
    }
    // If the action is no longer listed, or none was selected, no row is selected again.
    for (int i = 0; i < m_actions->rowCount(); ++i) {
        if (m_actions->action(i).number == number) {
            m_actionList->selectRow(i);
            break;
        }
    }
    // Called directly as well, so the button, summary and files list follow the new data even when
    // no row was selected.
    showSelected();
}

void HistoryWindow::undoSelected()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Passes the action's journal number, not the row.
    UndoJournalAction(this, m_settings, m_actions->action(row).number);
    // Also after a failure: what was undone before it is on record.
    reload();
}

void HistoryWindow::showFailure(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("HistoryFailed"));
    box.exec();
}

} // namespace cdk::ui
