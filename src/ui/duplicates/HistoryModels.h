#pragma once

#include "store/ActionJournal.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace cdk::ui {

// "2026-12-14 01:19:45", in local time.
QString JournalTimeText(std::int64_t seconds);
// "Moved to the trash: 412 files (1.2 MiB) from /home/anna/Card", with the target folder of a move or copy.
QString JournalActionText(const JournalAction &action);

// Reads the catalogue's journal when asked; null when no catalogue is open.
using JournalReader = std::function<ActionJournal *()>;

// The actions of the journal, the newest first: the journal keeps at most some thousands of them.
class JournalActionsModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Number, Time, Kind, Files, Bytes, Folder, Target, Undone, ColumnCount };

    explicit JournalActionsModel(QObject *parent = nullptr);

    // Reads them again. Throws cdk::Error when the journal cannot be read.
    void reload(ActionJournal &journal);
    const JournalAction &action(int row) const { return m_actions[std::size_t(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<JournalAction> m_actions;
};

// The files of one action in the order they were acted on, read a page at a time as the list is
// scrolled: an action may hold a hundred thousand files.
class JournalFilesModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Path, Size, State, Target, Twin, Match, Undo, ColumnCount };

    JournalFilesModel(JournalReader journal, QObject *parent = nullptr);

    // Shows the files of `action` (0: none). Throws cdk::Error when the journal cannot be read.
    void show(std::int64_t action);
    const JournalFile &file(int row) const { return m_files[std::size_t(row)]; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // Appends the next page; false when the journal could not be read.
    bool readPage();

    JournalReader m_journal;
    std::int64_t m_action = 0;
    std::vector<JournalFile> m_files;
    bool m_complete = true;
};

} // namespace cdk::ui
