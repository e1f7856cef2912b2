#pragma once

#include "ui/duplicates/DuplicateResultsDialog.h"

#include <QObject>

class QMenu;
class QWidget;

namespace cdk {
struct Settings;
}

namespace cdk::ui {

// Checks a local folder for duplicates and opens the results: asked for with a folder chooser, taken
// from the ten recent folders of the settings, or handed over at start.
class GetDuplicatesCommand final : public QObject
{
    Q_OBJECT

public:
    // `owner` is the main window; the check runs in the progress window, modal to it.
    GetDuplicatesCommand(Settings &settings, QWidget *owner);

    // The tool bar's drop-down: rebuilt from the recent folders each time it opens.
    QMenu *recentMenu() const { return m_menu; }

    // Asks for a folder, then checks it.
    void chooseAndCheckFolder();
    // Checks the folder of recent slot `slot` (1 to 10); a folder that is gone leaves the list.
    void scanRecent(int slot);
    // Puts `folder` at the top of the recent folders, checks it and shows the results.
    void checkFolder(const QString &folder);

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // Called with the results dialog before it is shown, so that a caller can adjust it.
    void setResultsHook(std::function<void(DuplicateResultsDialog &)> hook)
    {
        m_resultsHook = std::move(hook);
    }

signals:
    // A line for the main window's status bar.
    void statusMessage(const QString &text);
    // The user wants a folder files were archived to catalogued (see DuplicateResultsDialog).
    void archiveRequested(const QString &folder, qint64 volume);

private:
    void fillRecentMenu();
    void checkAndShow(const QString &folder);

    Settings &m_settings;
    QWidget *m_owner;
    QMenu *m_menu;
    FolderChooser m_chooseFolder;
    std::function<void(DuplicateResultsDialog &)> m_resultsHook;
};

} // namespace cdk::ui
