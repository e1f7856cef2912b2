#pragma once

#include "duplicates/DuplicateCheck.h"
#include "duplicates/FileActions.h"
#include "ui/common/DocumentOpener.h"
#include "ui/duplicates/DuplicateResultsModel.h"

#include <QDialog>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QListWidget;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace cdk {
class Catalogue;
struct Settings;
namespace platform {
class TrashService;
}
} // namespace cdk

namespace cdk::ui {

class SimilarPreview;

// Puts a line into the main window's status bar.
using StatusSink = std::function<void(const QString &text)>;
// Asks for a folder as BrowseFolder does; replaceable so that a test can answer it.
using FolderChooser = std::function<bool(QWidget *owner, QString &folder, const QString &title)>;
// Asks where to save the list; empty when the user cancels. A name ending in ".json" is saved as
// JSON, any other as CSV. Replaceable so that a test can answer it.
using ListFileChooser = std::function<QString(QWidget *owner)>;

// The duplicates of one checked folder: what each is a copy of, a preview of pictures, and the
// actions on the checked ones; and, on a second tab, the files of the same check that no catalogued
// volume holds, to be copied or moved to an archive folder. Owns the check's snapshot from its first
// read until it is destroyed.
class DuplicateResultsDialog final : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { None, Delete, Move, Copy };

    DuplicateResultsDialog(Settings &settings, const QString &folder, const DuplicateCheckResult &check,
                           QWidget *parent = nullptr);
    ~DuplicateResultsDialog() override;

    // Fills the lists with `rows`, or with the rows of the check this process made last when none are
    // given; returns how many duplicates were found. Throws cdk::Error when the catalogue cannot be read.
    int loadRows(std::optional<CheckRows> rows = {});

    void setStatusSink(StatusSink sink) { m_status = std::move(sink); }
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // The trash deletions go to; the desktop's own unless a test gives another. Must outlive the dialog.
    void setTrash(platform::TrashService *trash) { m_trash = trash; }
    void setListFileChooser(ListFileChooser chooser) { m_chooseListFile = std::move(chooser); }
    // Opens launched files and the help page; the desktop's own unless a test gives another.
    void setDocumentOpener(std::unique_ptr<DocumentOpener> opener) { m_opener = std::move(opener); }

    DuplicateResultsModel *model() const { return m_model; }
    QTreeWidget *wholeFolders() const { return m_wholeFolders; }
    // The files no catalogued volume holds.
    DuplicateResultsModel *missingModel() const { return m_missing; }
    void showMissingFiles();
    Mode mode() const { return m_mode; }

    void applyToChecked();
    // "+" and "-": check or uncheck the rows whose name matches a mask the user types.
    void checkByMask(bool check);
    // "Save list...": every row, in the list's order, to a CSV or JSON file.
    void saveList();
    // "Copy to..." and "Move to..." of the files not in the catalogue: below the chosen folder they
    // keep the folders they had below the checked one.
    void archiveMissing(FileAction action);

    // Keeps the window's size, the column widths the user set, the splitter and "Check at least" in
    // the settings, for the next results.
    void done(int result) override;

signals:
    // A preview finished decoding, shown or not (for whoever waits on it).
    void previewSettled();
    // The user wants `folder`, where files were just archived, catalogued: as a new volume (`volume`
    // 0) or by an update of the volume numbered `volume`, which holds it.
    void archiveRequested(const QString &folder, qint64 volume);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ActionRun
    {
        std::vector<int> rows; // of the model, in the order of the report's files
        FileActionReport report;
        QString kept;
    };

    QWidget *buildMissingTab();
    // The folders whose every file is a duplicate, one row each above the list, opened on demand.
    void fillWholeFolders();
    void fillWholeFolderFiles(QTreeWidgetItem *item);
    // Shows the model's checks on the folders' rows and the files of the opened ones.
    void showWholeFolderChecks();
    void wholeFolderItemChanged(QTreeWidgetItem *item);
    void setUpList(QTableView *list, DuplicateResultsModel *model);
    bool onMissingTab() const;
    // The model of the tab in view.
    DuplicateResultsModel *shownModel() const;
    // Plans the action on `rows` of `model`, asks the user once, and runs it on record in the
    // catalogue's journal; nullopt when nothing was run.
    std::optional<ActionRun> runAction(DuplicateResultsModel &model, const std::vector<int> &rows,
                                       FileAction action, const QString &target, bool keepFolders);
    // After files were put into `folder`: offers to catalogue it, so that they count as archived.
    void offerArchive(const QString &folder);
    void buildToolBar();
    // Follows the mode buttons, however they were pressed: mouse, keyboard, assistive technology or code.
    void followModeButtons();
    // The one selected row, or -1.
    int selectedRow() const;
    void toggleCurrentRow(bool checked);
    void showCheckedLine();
    // Sizes the columns to a sample of their contents and gives the paths the room that is left.
    void measureColumns();
    void fitColumns();
    void restoreLayout();
    void openHelp();
    // A request of the user that could not be done: a message box and the status line.
    void showFailure(const QString &text);
    void showSelectedRow();
    void requestPreview(const QString &path);
    // Shows the similar picture of `row` beside its twin's stored thumbnail.
    void requestSimilarPreview(int row);
    void clearPreview();
    void launchFile();
    // `kept`: what the action left as the last copies of their content, or empty.
    void applyReport(DuplicateResultsModel &model, const ActionRun &run, FileAction action, const QString &target);
    void status(const QString &text) const;

    Settings &m_settings;
    QString m_folder;
    DuplicateCheckResult m_check;
    std::unique_ptr<Catalogue> m_catalogue;
    DuplicateResultsModel *m_model;
    DuplicateResultsModel *m_missing;
    QTableView *m_list;
    QTableView *m_missingList;
    QListWidget *m_unreadable;
    QLabel *m_unreadableLine;
    QLabel *m_missingLine;
    QTabWidget *m_tabs;
    QTreeWidget *m_wholeFolders;
    bool m_showingChecks = false;
    QLabel *m_heading;
    QFrame *m_previewPanel;
    QLabel *m_preview;
    // In place of m_preview for a similar picture: the local picture beside the twin's thumbnail.
    SimilarPreview *m_similarPreview;
    QCheckBox *m_previewSwitch;
    QPlainTextEdit *m_memo;
    QToolBar *m_toolBar;
    QToolBar *m_modeBar;
    QComboBox *m_strength;
    QSplitter *m_splitter;
    QLabel *m_checkedLine;
    QPushButton *m_buttonPro;
    QPushButton *m_saveList = nullptr;
    QAction *m_checkAll = nullptr;
    QAction *m_checkCurrent = nullptr;
    QActionGroup *m_modes = nullptr;
    QMenu *m_popup;
    Mode m_mode = Mode::Delete;
    StatusSink m_status;
    FolderChooser m_chooseFolder;
    ListFileChooser m_chooseListFile;
    std::unique_ptr<DocumentOpener> m_opener;
    platform::TrashService *m_trash = nullptr;
    // Widths from a sample of the rows; the widths the user gave (0: none), which fitting leaves alone.
    std::array<int, DuplicateResultsModel::ColumnCount> m_naturalWidths{};
    std::array<int, DuplicateResultsModel::ColumnCount> m_userWidths{};
    bool m_fitting = false;
    QThreadPool m_previewPool;
    std::atomic<int> m_previewRequest{0}; // the newest request wins
};

// Opens the results of the check just made of `folder` as a modal dialog owned by `owner`; says so
// in a message box when no duplicate was found, offering the files not in the catalogue where there
// are such. `rows` are the check's rows when they were read already;
// `prepare` sees the dialog before it is shown. Returns the dialog's result. Throws cdk::Error when
// the catalogue cannot be read.
int ShowResultsList(Settings &settings, const QString &folder, const DuplicateCheckResult &check,
                    QWidget *owner, StatusSink status,
                    const std::function<void(DuplicateResultsDialog &)> &prepare = {},
                    std::optional<CheckRows> rows = {});

} // namespace cdk::ui
