#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QTableView;

namespace cdk {
class ActionJournal;
class Catalogue;
struct Settings;
} // namespace cdk

namespace cdk::ui {

class JournalActionsModel;
class JournalFilesModel;

// Database > History...: every trash, move and copy on record, the newest first, with the files of
// the selected one, and Undo for it.
class HistoryWindow final : public QDialog
{
    Q_OBJECT

public:
    // Opens the catalogue of `settings` on its own. Throws cdk::Error when it cannot be read.
    HistoryWindow(Settings &settings, QWidget *parent = nullptr);
    ~HistoryWindow() override;

    JournalActionsModel *actions() const { return m_actions; }
    JournalFilesModel *files() const { return m_files; }
    // Undoes the selected action (see UndoJournalAction) and shows the journal as it is then.
    void undoSelected();

private:
    int selectedRow() const;
    void showSelected();
    // Reads the actions again, keeping the selected one selected.
    void reload();
    void showFailure(const QString &text);

    Settings &m_settings;
    std::unique_ptr<Catalogue> m_catalogue;
    std::unique_ptr<ActionJournal> m_journal;
    JournalActionsModel *m_actions;
    JournalFilesModel *m_files;
    QTableView *m_actionList;
    QTableView *m_fileList;
    QLabel *m_summary;
    QPushButton *m_undo;
};

} // namespace cdk::ui
