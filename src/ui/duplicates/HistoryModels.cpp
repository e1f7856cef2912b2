/*
 * Table models for the history window, with text helpers that both models and the window share.
 * JournalActionsModel holds every action, read from an ActionJournal in one call.
 * JournalFilesModel holds the files of one action, read in pages of kFilePage rows through Qt's
 * canFetchMore/fetchMore. The files model asks its JournalReader for the journal on each page
 * read, so a null journal ends the paging. show() resets the model and reads the first page; each
 * later page starts after the number of the last file already held.
 */
#include "ui/duplicates/HistoryModels.h"

#include "core/Error.h"

#include <QDateTime>
#include <QFont>
#include <QLocale>

namespace cdk::ui {

namespace {

// Files are read a page at a time as the list is scrolled.
constexpr int kFilePage = 500;

// Each switch below falls back to an empty string for a value outside its cases.
QString KindText(JournalKind kind)
{
    switch (kind) {
    case JournalKind::Trash:
        return JournalActionsModel::tr("Moved to the trash");
    case JournalKind::Move:
        return JournalActionsModel::tr("Moved");
    case JournalKind::Copy:
        return JournalActionsModel::tr("Copied");
    }
    return {};
}

QString StateText(const JournalFile &file)
{
    switch (file.state) {
    case JournalState::Pending:
        return JournalFilesModel::tr("not finished (the program was stopped)");
    case JournalState::Done:
        return JournalFilesModel::tr("done");
    case JournalState::Failed:
        return JournalFilesModel::tr("failed");
    case JournalState::Left:
        return JournalFilesModel::tr("left alone");
    }
    return {};
}

QString UndoText(const JournalFile &file)
{
    switch (file.undo) {
    // No undo step recorded leaves the cell empty.
    case JournalUndo::None:
        return {};
    case JournalUndo::Undone:
        return JournalFilesModel::tr("undone");
    case JournalUndo::Skipped:
        return JournalFilesModel::tr("nothing to undo");
    case JournalUndo::Kept:
        return JournalFilesModel::tr("kept as it is");
    }
    return {};
}

QString SizeText(std::int64_t bytes)
{
    // IEC units with one decimal, e.g. 1258291 bytes gives "1.2 MiB".
    return QLocale().formattedDataSize(bytes, 1);
}

} // namespace

QString JournalTimeText(std::int64_t seconds)
{
    // fromSecsSinceEpoch gives local time, so the same record reads differently in another time
    // zone.
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString JournalActionText(const JournalAction &action)
{
    QString text = JournalActionsModel::tr("%1: %2 files (%3) from %4")
                       .arg(KindText(action.kind))
                       .arg(action.done)
                       .arg(SizeText(action.bytes), action.folder);
    // A trash action has no target, so the " to" part is added only for a move or copy.
    if (!action.target.isEmpty())
        text += JournalActionsModel::tr(" to %1").arg(action.target);
    return text;
}

JournalActionsModel::JournalActionsModel(QObject *parent) : QAbstractTableModel(parent) {}

void JournalActionsModel::reload(ActionJournal &journal)
{
    // Read before the reset begins, so a journal that throws leaves the model and its views as
    // they were.
    std::vector<JournalAction> actions = journal.actions();
    beginResetModel();
    m_actions = std::move(actions);
    endResetModel();
}

int JournalActionsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_actions.size());
}

int JournalActionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalActionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The row is used as a vector index unchecked; views only pass rows below rowCount.
    const JournalAction &action = m_actions[std::size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Number:
            return QString::number(action.number);
        case Time:
            return JournalTimeText(action.startedAt);
        case Kind:
            return KindText(action.kind);
        case Files: {
            // E.g. done 398 of 412 files with 10 failed and 4 pending gives "398 of 412, 10
            // failed, 4 not finished".
            QString text = tr("%1 of %2").arg(action.done).arg(action.files);
            if (action.failed > 0)
                text += tr(", %1 failed").arg(action.failed);
            if (action.pending > 0)
                text += tr(", %1 not finished").arg(action.pending);
            return text;
        }
        case Bytes:
            return SizeText(action.bytes);
        case Folder:
            return action.folder;
        case Target:
            return action.target;
        case Undone:
            // An undoneAt of 0 means the action was not undone.
            return action.undoneAt != 0 ? tr("undone %1").arg(JournalTimeText(action.undoneAt)) : QString();
        }
    }
    if (role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Bytes:
            // The exact count with the locale's grouping, e.g. "1,258,291 bytes", beside the
            // rounded size shown in the cell.
            return tr("%1 bytes").arg(QLocale().toString(qint64(action.bytes)));
        case Folder:
            return action.folder;
        case Target:
            return action.target;
        case Files:
            if (action.pending > 0)
                return tr("The program was stopped while these files were handled: an undo looks for each "
                          "where it may be");
            // Without pending files the Files cell has no tooltip; the checks below give nothing
            // for it.
            break;
        }
    }
    if (role == Qt::TextAlignmentRole && (index.column() == Number || index.column() == Bytes))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // The whole row of an undone action is italic, whatever the column.
    if (role == Qt::FontRole && action.undoneAt != 0) {
        QFont font;
        font.setItalic(true);
        return font;
    }
    return {};
}

QVariant JournalActionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the column titles have text; rows carry no header.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Number:
        return tr("Action");
    case Time:
        return tr("Time");
    case Kind:
        return tr("Kind");
    case Files:
        return tr("Files");
    case Bytes:
        return tr("Size");
    case Folder:
        return tr("From");
    case Target:
        return tr("To");
    case Undone:
        return tr("Undone");
    }
    return {};
}

JournalFilesModel::JournalFilesModel(JournalReader journal, QObject *parent)
    : QAbstractTableModel(parent), m_journal(std::move(journal))
{
}

void JournalFilesModel::show(std::int64_t action)
{
    // The old rows are dropped before any reading, so a throw below leaves an empty list.
    beginResetModel();
    m_action = action;
    m_files.clear();
    // Action 0 shows nothing and is complete at once, so nothing is read.
    m_complete = action == 0;
    endResetModel();
    // Only a missing journal is turned into this error; an Error thrown by readPage passes through
    // as it is.
    if (!m_complete && !readPage())
        throw Error(tr("The files of action %1 could not be read: no catalogue is open").arg(action));
}

bool JournalFilesModel::readPage()
{
    // Asked on every page, so a catalogue closed while the list is scrolled ends the paging.
    ActionJournal *journal = m_journal();
    if (!journal) {
        m_complete = true;
        return false;
    }
    const std::vector<JournalFile> page =
        journal->files(m_action, m_files.empty() ? 0 : m_files.back().number, kFilePage);
    // A short page ends the paging. E.g. 1200 files come as 500, 500 and 200. Exactly 1000 files
    // need a third, empty read, which returns true and marks the list complete.
    m_complete = int(page.size()) < kFilePage;
    if (page.empty())
        return true;
    // E.g. with 500 rows held and 500 read, rows 500 to 999 are announced.
    beginInsertRows({}, int(m_files.size()), int(m_files.size() + page.size()) - 1);
    m_files.insert(m_files.end(), page.begin(), page.end());
    endInsertRows();
    return true;
}

bool JournalFilesModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_complete;
}

void JournalFilesModel::fetchMore(const QModelIndex &parent)
{
    // Ignores calls for child indexes and calls after the last page.
    if (parent.isValid() || m_complete)
        return;
    try {
        // A false result (no journal) has already set m_complete inside readPage.
        readPage();
    } catch (const Error &) {
        // The rows read stay; the window says what failed when it reads the action again.
        m_complete = true;
    }
}

int JournalFilesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

int JournalFilesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalFilesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const JournalFile &file = m_files[std::size_t(index.row())];
    // The twin is "volume: path", e.g. "Disk 2: /a/b", or empty when the file has no twin volume.
    const QString twin = file.twinVolumeName.isEmpty() ? QString() : file.twinVolumeName + QStringLiteral(": ") + file.twinPath;
    // Display and tooltip share most columns. Size, State and Undo give a fuller text as tooltip
    // when there is one.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case Path:
            return file.source;
        case Size:
            return role == Qt::ToolTipRole ? tr("%1 bytes").arg(QLocale().toString(qint64(file.size)))
                                           : SizeText(file.size);
        case State:
            // The tooltip shows the file's error text in place of its state when there is one.
            return role == Qt::ToolTipRole && !file.error.isEmpty() ? file.error : StateText(file);
        case Target:
            return file.target;
        case Twin:
            return twin;
        case Match:
            return file.match;
        case Undo:
            // Likewise, the undo note, when present, replaces the undo word in the tooltip.
            return role == Qt::ToolTipRole && !file.undoNote.isEmpty() ? file.undoNote : UndoText(file);
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant JournalFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Path:
        return tr("File");
    case Size:
        return tr("Size");
    case State:
        return tr("State");
    case Target:
        return tr("Put at");
    case Twin:
        return tr("Twin");
    case Match:
        return tr("Match");
    case Undo:
        return tr("Undo");
    }
    return {};
}

} // namespace cdk::ui
