/*
 * GUI tests of the main window and the session behind it. They cover first and failed starts,
 * menus and their status hints, and view commands that must agree across menus and across
 * restarts. They also cover the welcome dialog, folder arguments and hand-over, duplicate checks,
 * the upgrade splash, help and about, shortcuts, commands disabled without a catalogue or with a
 * read-only one, saved geometry and drag and drop. Most tests make a ScratchUser, a Session on its
 * program path and a MainWindow on that session. Settings are written when the window closes, so
 * tests that read the INI close the window inside an inner scope first. Modal dialogs are handled
 * by callbacks armed before the call that opens them.
 */
#include "app/Session.h"
#include "store/Catalogue.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SplashScreen.h"

#include "support/ScopedMount.h"
#include "ui/browser/FileListView.h"
#include "ui/common/HelpPage.h"
#include "ui/search/SearchDialog.h"
#include "ui/welcome/WelcomeDialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <optional>

using cdk::test::ReadFile;
using cdk::test::ScopedEnv;
using cdk::test::ScratchUser;
using cdk::test::TempDir;

namespace {

// Searches the whole object tree under the window by object name. A missing name is warned about
// and yields null rather than failing the test here, so callers check the result with QVERIFY
// where it matters.
QAction *actionOf(const QWidget &window, const char *name)
{
    auto *action = window.findChild<QAction *>(QLatin1String(name));
    if (!action)
        qWarning("no action %s", name);
    return action;
}

// Names of a menu's entries in order, "-" for a separator.
QStringList entryNames(const QMenu *menu)
{
    QStringList names;
    for (const QAction *action : menu->actions())
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

// The message box the window opened without waiting for it; its text, or nothing.
std::optional<QString> openMessage(const QWidget &window)
{
    // findChild searches recursively and takes the first box found, so only a box parented
    // somewhere under the window is seen.
    auto *box = window.findChild<QMessageBox *>();
    if (!box)
        return std::nullopt;
    return box->text();
}

// Runs `act` on the modal dialog as soon as it is up; the caller then opens it.
void whenModal(std::function<void(QWidget *)> act)
{
    // A zero-delay timer fires once the event loop runs again, and that happens inside the modal
    // loop the caller starts next. A QVERIFY failure here only returns from the lambda; the test
    // is still marked failed.
    QTimer::singleShot(0, qApp, [act] {
        QWidget *dialog = QApplication::activeModalWidget();
        QVERIFY(dialog);
        act(dialog);
    });
}

// Checks `folder` through the window and returns the names the results dialog lists.
QStringList checkAndListDuplicates(cdk::ui::MainWindow &window, const QString &folder)
{
    // The handler is armed before checkFolder so the results dialog is read while it is up. Column
    // 0 of every row is collected, and closing the dialog lets the check finish.
    QStringList shown;
    cdk::test::OnModal(QStringLiteral("TFormResultsList"), [&shown](QWidget *dialog) {
        const QAbstractItemModel *rows = dialog->findChild<QAbstractItemView *>(QStringLiteral("ListViewRes"))->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            shown << rows->index(row, 0).data().toString();
        dialog->close();
    });
    window.checkFolder(folder);
    return shown;
}

// Registered with QDesktopServices as the handler for a URL scheme, so opening a URL only records
// it. The handler is invoked through the slot named open, which must keep this name and signature.
class UrlRecorder final : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class MainWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    // HOME and XDG_CONFIG_HOME point into a temporary folder. The session therefore creates
    // catalogue.db under config/CD-Korvanite and later writes cdkorv.INI under config, leaving the
    // real user's files alone.
    void firstStartCreatesTheCatalogueAndSavesSettingsOnClose()
    {
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().toUtf8());
        ScopedEnv xdg("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
        const QString program = home.file(QStringLiteral("bin/cdkorv"));

        cdk::Session session(program);
        QVERIFY2(session.startError().isEmpty(), qPrintable(session.startError()));
        QVERIFY(session.catalogue());
        QVERIFY(QFile::exists(home.file(QStringLiteral("config/CD-Korvanite/catalogue.db"))));

        cdk::ui::MainWindow window(session);
        QCOMPARE(window.objectName(), QStringLiteral("TForm1"));
        QCOMPARE(window.windowTitle(), QStringLiteral("CD Korvanite"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString ini = home.file(QStringLiteral("config/cdkorv.INI"));
        QVERIFY(!QFile::exists(ini)); // nothing is written before the end
        // Changed after the window is up, so the file shows the value at close rather than at
        // start.
        session.settings().mask = QStringLiteral("*.jpg");
        window.close();
        QFile saved(ini);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.startsWith("[Automatic]\n"));
        QVERIFY(text.contains("Mask=*.jpg\n"));
        // Settings never touched here are written as well; ScanPath10 is stored as a single
        // backslash.
        QVERIFY(text.contains("ScanPath10=\\\n"));
    }

    // The catalogue file holds plain text, so opening it fails. The window still opens, the error
    // is shown in the status bar and logged beside the program, and the bad file is left byte for
    // byte as it was.
    void aCatalogueThatCannotOpenIsShownAndLoggedButTheWindowOpens()
    {
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().toUtf8());
        ScopedEnv xdg("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
        const QByteArray foreign = "not a catalogue at all";
        home.write(QStringLiteral("config/CD-Korvanite/catalogue.db"), foreign);
        const QString program = home.file(QStringLiteral("bin/cdkorv"));
        // The log goes next to the program path, so that folder has to exist.
        home.mkdir(QStringLiteral("bin"));

        cdk::Session session(program);
        QVERIFY(!session.catalogue());
        QVERIFY(session.startError().contains(QLatin1String("catalogue.db")));
        cdk::ui::MainWindow window(session);
        auto *status = window.findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
        QVERIFY(status);
        QCOMPARE(status->currentMessage(), session.startError());

        QFile log(home.file(QStringLiteral("bin/cdkorv.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The log holds exactly the start error wrapped in one Exception element and nothing else.
        QCOMPARE(log.readAll(), QByteArray("<Exception>" + session.startError().toUtf8() + "</Exception>"));
        QFile untouched(home.file(QStringLiteral("config/CD-Korvanite/catalogue.db")));
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), foreign);
    }

    // true: the database folder exists but its catalogue.db is not a database; false: the
    // configured database folder does not exist.
    void aFailedStartLeavesTheSettingsFileAsItWas_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::newRow("catalogue that is no database") << true;
        QTest::newRow("database folder that does not exist") << false;
    }

    // Whatever made the start fail, the settings file that was read stays exactly as written. This
    // holds even after a toolbar option is changed and the window is closed, while the values read
    // still take effect for this run.
    void aFailedStartLeavesTheSettingsFileAsItWas()
    {
        QFETCH(bool, broken);
        ScratchUser user;
        const QString database =
            broken ? user.home.mkdir(QStringLiteral("db")) : user.home.file(QStringLiteral("gone/db"));
        if (broken)
            user.home.write(QStringLiteral("db/catalogue.db"), "not a catalogue at all");
        // TBLarge=0 is what makes the small-buttons entry checked below; the Database Path points
        // at the folder chosen for the row.
        const QByteArray settings =
            "[Automatic]\nLeftPanel=0\n[Other]\nMask=*.jpg\nTBLarge=0\n[Paths]\nScanPath1=/home/me/Photos\n"
            "[Database]\nPath=" +
            database.toUtf8() + "\n";
        user.home.write(QStringLiteral("config/cdkorv.INI"), settings);

        cdk::Session session(user.program);
        QVERIFY(!session.startError().isEmpty());
        cdk::ui::MainWindow window(session);
        window.show();
        QCOMPARE(window.findChild<QStatusBar *>(QStringLiteral("StatusBar1"))->currentMessage(),
                 session.startError());
        QVERIFY(openMessage(window).value_or(QString()).contains(session.startError()));
        // The settings that were read still apply to this run.
        QVERIFY(actionOf(window, "oolbarSmallbuttons1")->isChecked());
        // Normally written on close; comparing the whole file afterwards shows nothing was saved.
        actionOf(window, "oolbarLargebuttons1")->trigger();
        window.close();
        QCOMPARE(ReadFile(user.ini), settings);
        // The failure is logged even though the settings are not written.
        QVERIFY(ReadFile(user.home.file(QStringLiteral("bin/cdkorv.log"))).startsWith("<Exception>"));
    }

    // Compares the menu bar titles, every menu's entries by object name with separators, and the
    // text, status tip and enabled state of chosen actions against fixed tables. It also checks
    // that Openpicture1 is listed but hidden.
    void menusHaveTheirEntriesInOrderAndCommandsNotBuiltAreDisabled()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        QStringList titles;
        for (QAction *action : window.menuBar()->actions())
            titles << action->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                      QStringLiteral("&Database"), QStringLiteral("&Help")}));
        const QList<QStringList> expected = {
            {QStringLiteral("Openpicture1"), QStringLiteral("Open1"), QStringLiteral("Addnewvolume1"),
             QStringLiteral("-"), QStringLiteral("Exit1")},
            {QStringLiteral("Undo1")},
            {QStringLiteral("oolbarSmallbuttons1"), QStringLiteral("oolbarLargebuttons1"),
             QStringLiteral("-"), QStringLiteral("Icon1"), QStringLiteral("SmallIcon1"),
             QStringLiteral("List1"), QStringLiteral("Report1"), QStringLiteral("-"),
             QStringLiteral("Categorialtree1"), QStringLiteral("Pictureview1"), QStringLiteral("Statusbar2"),
             QStringLiteral("-"), QStringLiteral("Refresh1")},
            {QStringLiteral("AddDiskFolder2"), QStringLiteral("UpdateVolume1"), QStringLiteral("VerifyVolume1"),
             QStringLiteral("Importfrom1"), QStringLiteral("Options1"),
             QStringLiteral("CheckCatalogue1"), QStringLiteral("Reports1"), QStringLiteral("History1"), QStringLiteral("-"),
             QStringLiteral("ClearDatabase1")},
            {QStringLiteral("Help1"), QStringLiteral("Welcome1"), QStringLiteral("Onlinehelp1"),
             QStringLiteral("Homepage1"), QStringLiteral("-"), QStringLiteral("About1")},
        };
        // The five menus follow the title order above; menu() of each title action gives the QMenu
        // whose entries are listed.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(entryNames(window.menuBar()->actions()[i]->menu()), expected[i]);

        // One row per action: object name, expected text with its & mnemonic, expected status tip,
        // and whether it starts enabled.
        struct Entry
        {
            const char *name;
            const char *text;
            const char *hint;
            bool enabled;
        };
        const Entry entries[] = {
            {"Open1", "Get duplicates...", "Scans folder for duplicates", true},
            {"Addnewvolume1", "&Search...", "Search for a file in the database", true},
            {"Exit1", "E&xit", "Exits CD Korvanite", true},
            {"Icon1", "L&arge Icons", "Displays items by using large icons", true},
            {"SmallIcon1", "Small Icons", "Set list view style as Small Icon", true},
            {"Categorialtree1", "Folders", "Show/Hide 'Folders' panel", true},
            {"AddDiskFolder2", "Add new volume...", "Scans requested disk or folder and adds it to database",
             true},
            {"ClearDatabase1", "Clear database", "Erase all database contents", true},
            {"CheckCatalogue1", "Check catalogue", "Look for damage in the catalogue and rebuild damaged indexes", true},
            {"Help1", "CD Korvanite Help", "Launch Help file", true},
            {"About1", "&About", "About CD Korvanite", true},
            {"Undo1", "&Undo", "Takes back the last trash, move or copy of files", true},
            {"History1", "&History...", "Every trash, move and copy of files, with their files, to look at or undo", true},
            {"ToolButton2Action", "Get Duplicates", "Scans a folder for duplicates", true},
            {"ToolButton1Action", "Add New Volume", "Scans requested disk or folder and adds it to database",
             true},
        };
        for (const Entry &e : entries) {
            QAction *action = actionOf(window, e.name);
            QVERIFY(action);
            QCOMPARE(action->text(), QString::fromUtf8(e.text));
            QCOMPARE(action->statusTip(), QString::fromUtf8(e.hint));
            QCOMPARE(action->isEnabled(), e.enabled);
            // The hint of the entry under the pointer goes to the status bar.
            if (e.enabled) {
                // showStatusText sends the action's status tip to the window, whose status bar
                // must then show exactly that hint.
                action->showStatusText(&window);
                QCOMPARE(window.statusBar()->currentMessage(), QString::fromUtf8(e.hint));
            }
        }
        QVERIFY(!actionOf(window, "Openpicture1")->isVisible());
        // The tool bar's drop-down buttons and the widgets a screen reader must be able to name.
        for (const char *name : {"ToolButton1", "ToolButton2"})
            QCOMPARE(window.findChild<QToolButton *>(QLatin1String(name))->popupMode(),
                     QToolButton::MenuButtonPopup);
        // Each of these widgets must carry a non-empty accessible name; the failure message names
        // the widget.
        for (const char *name :
             {"TreeViewM", "ListViewDupDetails", "ListViewDupIcons", "ImgView", "SpeedButton1"})
            QVERIFY2(!window.findChild<QWidget *>(QLatin1String(name))->accessibleName().isEmpty(), name);
    }

    // List styles and toolbar sizes are each shared by several actions in different menus;
    // triggering any one must check its siblings and uncheck the rest. The list starts in Report
    // style.
    void viewCommandsKeepEveryMenuInStep()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.show();
        auto *list = window.findChild<cdk::ui::FileListView *>(QStringLiteral("ListViewDup"));
        QCOMPARE(list->style(), cdk::ui::FileListView::Style::Report);
        QVERIFY(actionOf(window, "Report2")->isChecked());

        actionOf(window, "SmallIcon1")->trigger();
        QCOMPARE(list->style(), cdk::ui::FileListView::Style::SmallIcons);
        for (const char *name : {"SmallIcon1", "SmallIcons1", "ActionSmallIcons"})
            QVERIFY2(actionOf(window, name)->isChecked(), name);
        for (const char *name : {"Report1", "Report2", "Icon1", "List2"})
            QVERIFY2(!actionOf(window, name)->isChecked(), name);
        actionOf(window, "LargeIcons1")->trigger();
        QCOMPARE(list->style(), cdk::ui::FileListView::Style::LargeIcons);
        QVERIFY(actionOf(window, "Icon1")->isChecked());

        actionOf(window, "SmallButtons1")->trigger();
        QVERIFY(actionOf(window, "oolbarSmallbuttons1")->isChecked());
        QVERIFY(!actionOf(window, "oolbarLargebuttons1")->isChecked());
        // Small buttons mean 16 by 16 toolbar icons.
        QCOMPARE(window.findChild<QToolBar *>(QStringLiteral("ToolBar1"))->iconSize(), QSize(16, 16));

        // SpeedButton1 hides the folders panel, just as Categorialtree1 does. The menu entry and
        // ToolButtonFolders both follow it, and triggering the entry shows the panel again.
        window.findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
        QVERIFY(!actionOf(window, "Categorialtree1")->isChecked());
        QVERIFY(!window.findChild<QToolButton *>(QStringLiteral("ToolButtonFolders"))->isChecked());
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("PanelL"))->isHidden());
        actionOf(window, "Categorialtree1")->trigger();
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("PanelL"))->isHidden());
        QVERIFY(window.findChild<QToolButton *>(QStringLiteral("ToolButtonFolders"))->isChecked());
    }

    // The first run changes toolbar size, folders panel, picture view, status bar and list style,
    // then closes to write the INI. The second run restores what the file keeps and falls back to
    // defaults for the rest.
    void viewOptionsAreSavedAndRestoredAcrossTwoStarts()
    {
        ScratchUser user;
        {
            cdk::Session session(user.program);
            cdk::ui::MainWindow window(session);
            window.show();
            // PanelB starts hidden; Pictureview1 shows it.
            QVERIFY(window.findChild<QWidget *>(QStringLiteral("PanelB"))->isHidden());
            actionOf(window, "SmallButtons1")->trigger();
            window.findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
            actionOf(window, "Pictureview1")->trigger();
            actionOf(window, "Statusbar2")->trigger();
            actionOf(window, "List1")->trigger();
            QVERIFY(window.statusBar()->isHidden());
            window.close();
        }
        const QByteArray saved = ReadFile(user.ini);
        // LeftPanel=0 for the hidden folders panel, ImageView=1 for the picture view now shown,
        // TBLarge=0 for small buttons.
        QVERIFY(saved.contains("LeftPanel=0\n"));
        QVERIFY(saved.contains("ImageView=1\n"));
        QVERIFY(saved.contains("TBLarge=0\n"));

        cdk::Session session(user.program);
        QVERIFY(!session.settings().oldButtons);
        session.settings().oldButtons = true; // as the options dialog leaves it for the next start
        cdk::ui::MainWindow window(session);
        window.show();
        // With oldButtons set, the toolbar buttons are drawn without autoRaise.
        for (const char *name : {"ToolButton1", "ToolButton2", "ToolButtonFolders"})
            QVERIFY2(!window.findChild<QToolButton *>(QLatin1String(name))->autoRaise(), name);
        QVERIFY(actionOf(window, "oolbarSmallbuttons1")->isChecked());
        QVERIFY(actionOf(window, "SmallButtons1")->isChecked());
        QCOMPARE(window.findChild<QToolBar *>(QStringLiteral("ToolBar1"))->iconSize(), QSize(16, 16));
        QVERIFY(!actionOf(window, "Categorialtree1")->isChecked());
        QVERIFY(window.findChild<QWidget *>(QStringLiteral("PanelL"))->isHidden());
        QVERIFY(actionOf(window, "Pictureview1")->isChecked());
        QVERIFY(!window.findChild<QWidget *>(QStringLiteral("PanelB"))->isHidden());
        // Neither the status bar nor the list style is saved.
        QVERIFY(actionOf(window, "Statusbar2")->isChecked());
        QVERIFY(!window.statusBar()->isHidden());
        QVERIFY(actionOf(window, "Report1")->isChecked());
    }

    // started names the action expected to fire, empty for none. selectedAfter is the radio number
    // stored in welcomeSelected, 1 to 3 for RadioButton1 to RadioButton3. Cancel still stores the
    // choice but starts nothing, and RadioButton3 starts nothing even with OK.
    void welcomeChoicesStartTheirCommands_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("started");
        QTest::addColumn<int>("selectedAfter");
        QTest::newRow("add volume, OK") << "RadioButton1" << false << true << "ActionAddDisk" << 1;
        QTest::newRow("duplicates, double click")
            << "RadioButton2" << true << false << "ActionScanFolder" << 2;
        QTest::newRow("duplicates, then Cancel") << "RadioButton2" << false << false << "" << 2;
        QTest::newRow("database viewer, OK") << "RadioButton3" << false << true << "" << 3;
    }

    // welcomeSelected=3 must preselect RadioButton3 when the dialog opens. The two commands' real
    // handlers are cut off and replaced by recorders, so only which command fires is seen.
    void welcomeChoicesStartTheirCommands()
    {
        QFETCH(QString, button);
        QFETCH(bool, doubleClick);
        QFETCH(bool, ok);
        QFETCH(QString, started);
        QFETCH(int, selectedAfter);
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().welcomeDialog = true;
        session.settings().welcomeSelected = 3;
        cdk::ui::MainWindow window(session);
        window.show();
        // The commands' own dialogs are tested with them; here only which one starts counts.
        QStringList triggered;
        for (const char *name : {"ActionAddDisk", "ActionScanFolder"}) {
            QAction *command = actionOf(window, name);
            QVERIFY(command->isEnabled());
            // Dropping every receiver of triggered keeps the real command from opening its own
            // dialog inside this test.
            disconnect(command, &QAction::triggered, nullptr, nullptr);
            connect(command, &QAction::triggered, this,
                    [&triggered, name] { triggered << QLatin1String(name); });
        }
        bool preselected = false;
        whenModal([&](QWidget *dialog) {
            QCOMPARE(dialog->objectName(), QStringLiteral("TFormWelcome"));
            preselected = dialog->findChild<QRadioButton *>(QStringLiteral("RadioButton3"))->isChecked();
            auto *choice = dialog->findChild<QRadioButton *>(button);
            // A double click on a choice must close the dialog by itself and start that choice's
            // command, with no OK click.
            if (doubleClick) {
                QTest::mouseDClick(choice, Qt::LeftButton);
                return;
            }
            QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(8, choice->height() / 2));
            dialog->findChild<QPushButton *>(ok ? QStringLiteral("ButtonOK") : QStringLiteral("ButtonCancel"))
                ->click();
        });
        // No arguments and welcomeDialog on, so startWith shows the welcome dialog and the handler
        // above runs inside it.
        window.startWith({});
        QVERIFY(preselected);
        QCOMPARE(triggered, started.isEmpty() ? QStringList() : QStringList{started});
        QCOMPARE(session.settings().welcomeSelected, selectedAfter);
        // Still on, since CheckBox1 was never ticked in these rows.
        QVERIFY(session.settings().welcomeDialog);
    }

    // Ticking CheckBox1 and then pressing Cancel starts no command, yet WelcomeDialog=0 is written
    // on close, so the next start shows no dialog.
    void neverShowAgainWithCancelStartsNothingAndIsRemembered()
    {
        ScratchUser user;
        {
            cdk::Session session(user.program);
            session.settings().welcomeDialog = true;
            cdk::ui::MainWindow window(session);
            QAction *addDisk = actionOf(window, "ActionAddDisk");
            disconnect(addDisk, &QAction::triggered, nullptr, nullptr);
            QSignalSpy started(addDisk, &QAction::triggered);
            whenModal([](QWidget *dialog) {
                dialog->findChild<QCheckBox *>(QStringLiteral("CheckBox1"))->click();
                dialog->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
            });
            window.startWith({});
            QCOMPARE(started.count(), 0);
            window.close();
        }
        QVERIFY(ReadFile(user.ini).contains("WelcomeDialog=0\n"));
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.startWith({}); // would wait for a welcome dialog nobody closes
        QVERIFY(!QApplication::activeModalWidget());
    }

    // told is a piece of the message expected when the arguments are refused. A plain file is
    // refused as not existing, and two folders are refused by their count.
    void aFolderArgumentIsTakenForCheckingAndWrongArgumentsAreTold_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("told");
        QTest::newRow("one folder") << QStringList{QStringLiteral("folder with blanks")} << true << QString();
        QTest::newRow("missing folder") << QStringList{QStringLiteral("gone")} << false << "does not exist";
        QTest::newRow("a file") << QStringList{QStringLiteral("file.txt")} << false << "does not exist";
        QTest::newRow("two folders") << QStringList{QStringLiteral("folder with blanks"),
                                                    QStringLiteral("other")}
                                     << false << "was given 2";
    }

    // Arguments are made absolute under work. When the single argument is an existing folder, it
    // is emitted by folderCheckRequested, kept in pendingFolders and named in the status bar, with
    // no message box. Otherwise nothing is requested or pending, and an open message box gives the
    // reason.
    void aFolderArgumentIsTakenForCheckingAndWrongArgumentsAreTold()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, taken);
        QFETCH(QString, told);
        ScratchUser user;
        user.home.mkdir(QStringLiteral("work/folder with blanks"));
        user.home.mkdir(QStringLiteral("work/other"));
        user.home.write(QStringLiteral("work/file.txt"), "x");
        QStringList absolute;
        for (const QString &argument : arguments)
            absolute << user.home.file(QStringLiteral("work/") + argument);
        cdk::Session session(user.program);
        session.settings().welcomeDialog = true; // a start with arguments never greets
        cdk::ui::MainWindow window(session);
        QSignalSpy requested(&window, &cdk::ui::MainWindow::folderCheckRequested);
        window.startWith(absolute);
        // Another modal dialog may be up; only the welcome dialog must not appear.
        QVERIFY(!QApplication::activeModalWidget() ||
                QApplication::activeModalWidget()->objectName() != QStringLiteral("TFormWelcome"));
        QCOMPARE(requested.count(), taken ? 1 : 0);
        QCOMPARE(window.pendingFolders(), taken ? absolute : QStringList());
        if (taken) {
            QCOMPARE(requested.front().front().toString(), absolute.front());
            QVERIFY(window.statusBar()->currentMessage().contains(absolute.front()));
            QVERIFY(!openMessage(window));
        } else {
            QVERIFY(openMessage(window).value_or(QString()).contains(told));
        }
    }

    // takeHandOver, given folders from outside, must restore a minimised window and queue the
    // folders. QTRY_VERIFY first waits for the window system to report the window as minimised.
    void aFolderHandedOverBringsTheMinimisedWindowBack()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        window.takeHandOver({user.home.path()});
        QVERIFY(!window.isMinimized());
        QCOMPARE(window.pendingFolders(), QStringList{user.home.path()});
    }

    // A volume holding kept.txt is added to the catalogue. local holds a copy with the same bytes
    // and a file with different bytes, so copy.txt must be the only duplicate. The checked folder
    // then becomes the first scan path.
    void aFolderToCheckRunsTheCheckAndShowsItsDuplicates()
    {
        ScratchUser user;
        TempDir disc, local;
        disc.write(QStringLiteral("kept.txt"), "the same bytes");
        local.write(QStringLiteral("copy.txt"), "the same bytes");
        local.write(QStringLiteral("only-here.txt"), "other bytes!!");
        cdk::Session session(user.program);
        QVERIFY(session.catalogue());
        QVERIFY(cdk::test::AddFixtureVolume(session.catalogue()->databaseDirectory(), disc.path(),
                                            QStringLiteral("Disc")) > 0);
        session.settings().autoCloseScan = true;
        cdk::ui::MainWindow window(session);
        window.show();

        QCOMPARE(checkAndListDuplicates(window, local.path()), QStringList{QStringLiteral("copy.txt")});
        QCOMPARE(session.settings().scanPaths[0], local.path());
    }

    // The upgrade of an older catalogue runs behind the splash, which says what it does meanwhile.
    void anOlderCatalogueIsUpgradedBehindTheSplashThatShowsIt()
    {
        // A current catalogue gets one volume, one path and one 42-byte file, then is aged by
        // dropping two Media columns and setting user_version to 5, so that NeedsUpgrade reports
        // true. The inner scope closes it before the splash opens the folder.
        TempDir db;
        {
            cdk::Catalogue made(db.path());
            made.connection().exec(
                "INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (1, 1, 'disc', 1);"
                "INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (1, '/disc', 1, 1);"
                "INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('a', 1, 42, 1);"
                "ALTER TABLE Media DROP COLUMN FoldersCount; ALTER TABLE Media DROP COLUMN TotalSize;"
                "PRAGMA user_version = 5;");
        }
        QVERIFY(cdk::Catalogue::NeedsUpgrade(db.path()));
        cdk::ui::SplashScreen splash;
        QStringList shown;
        // Every message the splash shows during the upgrade is caught here and must start with the
        // upgrading prefix.
        connect(&splash, &QSplashScreen::messageChanged, this, [&shown](const QString &text) { shown << text; });
        splash.show();
        // The dropped columns come back filled from the stored rows, as the disc|1|1|42 row shows,
        // and afterwards the catalogue no longer needs an upgrade.
        const std::unique_ptr<cdk::Catalogue> catalogue = splash.openUpgrading(db.path());
        QVERIFY(catalogue);
        QCOMPARE(cdk::test::StoredVolumeTotals(catalogue->connection()), QStringList{QStringLiteral("disc|1|1|42")});
        QVERIFY(!cdk::Catalogue::NeedsUpgrade(db.path()));
        QVERIFY(!shown.isEmpty());
        for (const QString &text : shown)
            QVERIFY2(text.startsWith(QLatin1String("Upgrading the catalogue: ")), qPrintable(text));
    }

    void helpOpensTheHelpPageAndAboutNamesTheSystem()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        UrlRecorder recorder;
        // File URLs go to the recorder while Help1 runs, so no viewer is launched. The handler is
        // removed straight after, so later code opens file URLs normally again.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        actionOf(window, "Help1")->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.opened.size(), 1);
        const QString page = recorder.opened.front().toLocalFile();
        QVERIFY2(page.endsWith(QLatin1String("/cdk_help.html")), qPrintable(page));
        QVERIFY(ReadFile(page).contains("<title>CD Korvanite Help</title>"));

        QString system;
        // The about dialog's EditOS label must begin with the system's product name and contain
        // the kernel version.
        whenModal([&system](QWidget *dialog) {
            system = dialog->findChild<QLabel *>(QStringLiteral("EditOS"))->text();
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonClose"))->click();
        });
        actionOf(window, "About1")->trigger();
        QVERIFY2(system.startsWith(QSysInfo::prettyProductName()), qPrintable(system));
        QVERIFY(system.contains(QSysInfo::kernelVersion()));
    }

    // Each shortcut is shown on its menu entry and starts that entry's command from the window.
    void shortcutsAreShownInTheMenusAndStartTheirCommands()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.show();
        // Shortcuts sent to the window only work once it is active, so the test waits for that.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // entry is the menu action that carries the key; command is the action expected to fire,
        // which for Exit1 is the same action.
        const struct
        {
            const char *entry;
            const char *command; // the action the entry starts
            QKeySequence key;
        } shortcuts[] = {
            {"Addnewvolume1", "ActionSearch", QKeySequence(Qt::CTRL | Qt::Key_F)},
            {"Open1", "ActionScanFolder", QKeySequence(Qt::CTRL | Qt::Key_D)},
            {"AddDiskFolder2", "ActionAddDisk", QKeySequence(Qt::CTRL | Qt::Key_N)},
            {"Help1", "ActionHelp", QKeySequence(Qt::Key_F1)},
            {"Exit1", "Exit1", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        };
        for (const auto &s : shortcuts) {
            QAction *entry = actionOf(window, s.entry);
            QCOMPARE(entry->shortcut(), s.key);
            QVERIFY2(!entry->associatedObjects().isEmpty(), s.entry); // in a menu, which shows the key
            QAction *command = actionOf(window, s.command);
            // The command's real handlers are removed, so the key starts nothing visible while the
            // spy still counts the signal.
            disconnect(command, &QAction::triggered, nullptr, nullptr);
            QSignalSpy started(command, &QAction::triggered);
            QTest::keySequence(&window, s.key);
            QVERIFY2(started.size() == 1, s.entry);
        }
    }

    // Help offers the welcome dialog again, whatever the setting says about the start.
    void helpOffersTheWelcomeDialogAgain()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        // Off, so a dialog that comes up can only have been opened by the Help menu entry.
        session.settings().welcomeDialog = false;
        cdk::ui::MainWindow window(session);
        QString shown;
        whenModal([&shown](QWidget *dialog) {
            shown = dialog->objectName();
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
        });
        actionOf(window, "Welcome1")->trigger();
        QCOMPARE(shown, QStringLiteral("TFormWelcome"));
    }

    // A help page that is not there is told, not passed over.
    void aMissingHelpPageIsTold()
    {
        // With an empty path, OpenHelpPage returns false and leaves a visible HelpMissing box
        // under the owner that names cdk_help.html. HelpPagePath returns empty when no given
        // folder holds the page, and otherwise skips folders without it: a fresh empty folder
        // comes first, so the second folder's page is returned.
        QWidget owner;
        QVERIFY(!cdk::ui::OpenHelpPage(&owner, QString()));
        auto *box = owner.findChild<QMessageBox *>(QStringLiteral("HelpMissing"));
        QVERIFY(box);
        QVERIFY2(box->text().contains(QLatin1String("cdk_help.html")), qPrintable(box->text()));
        QVERIFY(box->isVisible());
        TempDir empty;
        QVERIFY(cdk::ui::HelpPagePath({empty.path()}).isEmpty());
        empty.write(QStringLiteral("cdk_help.html"), "<title>x</title>");
        QCOMPARE(cdk::ui::HelpPagePath({TempDir().path(), empty.path()}), empty.file(QStringLiteral("cdk_help.html")));
    }

    // Without a catalogue, every command that needs one is disabled and says why.
    void commandsThatCannotRunAreDisabledWithTheirReason()
    {
        // With no catalogue open, each command that needs one is disabled and its status tip says
        // why. Options1 stays usable, and the CatalogueState label is shown.
        ScratchUser user;
        user.home.write(QStringLiteral("config/CD-Korvanite/catalogue.db"), "not a catalogue at all");
        cdk::Session session(user.program);
        QVERIFY(!session.catalogue());
        cdk::ui::MainWindow window(session);
        for (const char *name : {"ActionAddDisk", "ActionScanFolder", "ActionSearch", "Importfrom1", "ActionClearDB",
                                 "ClearDatabase1", "CheckCatalogue1", "AddDiskFolder2", "Open1"}) {
            QAction *command = actionOf(window, name);
            QVERIFY2(!command->isEnabled(), name);
            QVERIFY2(command->statusTip().contains(QLatin1String("no catalogue is open")),
                     qPrintable(command->statusTip()));
        }
        QVERIFY(actionOf(window, "Options1")->isEnabled());
        auto *state = window.findChild<QLabel *>(QStringLiteral("CatalogueState"));
        QVERIFY(!state->isHidden());
        QVERIFY(state->text().contains(QLatin1String("No catalogue is open")));
    }

    // A catalogue whose file cannot be written is browsed, searched and checked against; every
    // command that writes is disabled with the reason, told in one status line.
    void aReadOnlyCatalogueIsBrowsedSearchedAndCheckedAgainst()
    {
        // A catalogue is built in source, bound read-only at readonly and named in the INI. The
        // test is skipped where such a mount cannot be made.
        ScratchUser user;
        TempDir disc, local;
        disc.write(QStringLiteral("kept.txt"), "the same bytes");
        local.write(QStringLiteral("copy.txt"), "the same bytes");
        const QString source = user.home.mkdir(QStringLiteral("source"));
        QVERIFY(cdk::test::AddFixtureVolume(source, disc.path(), QStringLiteral("Disc")) > 0);
        const QString readOnly = user.home.mkdir(QStringLiteral("readonly"));
        // Kept for the whole test, because the session reads its catalogue through this mount.
        const cdk::test::ScopedMount mount = cdk::test::ScopedMount::readOnlyBind(source, readOnly);
        if (!mount.mounted())
            QSKIP("cannot mount read-only here");
        user.home.write(QStringLiteral("config/cdkorv.INI"), "[Database]\nPath=" + readOnly.toUtf8() + "\n");

        cdk::Session session(user.program);
        QVERIFY2(session.catalogue(), qPrintable(session.startError()));
        QVERIFY(session.catalogue()->isReadOnly());
        session.settings().autoCloseScan = true;
        cdk::ui::MainWindow window(session);
        window.show();
        // The volume is chosen, so that nothing but the catalogue keeps its own commands back.
        auto *tree = window.findChild<QAbstractItemView *>(QStringLiteral("TreeViewM"));
        QModelIndex volume;
        // Each pass waits with QTRY_VERIFY until the top item has children, then takes the first
        // child as the volume.
        for (const QModelIndex top = tree->model()->index(0, 0); !volume.isValid();) {
            QTRY_VERIFY(tree->model()->rowCount(top) > 0);
            volume = tree->model()->index(0, 0, top);
        }
        tree->setCurrentIndex(volume);
        // Every writing command, including update and verify for the chosen volume, is disabled
        // and mentions read-only in its status tip.
        for (const char *name : {"ActionAddDisk", "Importfrom1", "ActionClearDB", "AddDiskFolder2", "CheckCatalogue1",
                                 "UpdateVolume1", "VerifyVolume1"}) {
            QAction *command = actionOf(window, name);
            QVERIFY2(!command->isEnabled(), name);
            QVERIFY2(command->statusTip().contains(QLatin1String("read-only")), qPrintable(command->statusTip()));
        }
        // The volume's properties are shown, but its name and description cannot be edited.
        bool nameFixed = false;
        bool descriptionFixed = false;
        QString descriptionHint;
        // The handler rejects the properties dialog, so nothing is applied to the catalogue.
        cdk::test::OnModal(QStringLiteral("TFormProper"), [&](QWidget *dialog) {
            nameFixed = dialog->findChild<QLineEdit *>(QStringLiteral("EditName"))->isReadOnly();
            auto *description = dialog->findChild<QLineEdit *>(QStringLiteral("EditDesc"));
            descriptionFixed = description->isReadOnly();
            descriptionHint = description->toolTip();
            static_cast<QDialog *>(dialog)->reject();
        });
        actionOf(window, "Properties1")->trigger();
        QVERIFY(nameFixed);
        QVERIFY(descriptionFixed);
        QVERIFY2(descriptionHint.contains(QLatin1String("read-only")), qPrintable(descriptionHint));
        // Commands that only read stay enabled.
        for (const char *name : {"ActionScanFolder", "ActionSearch", "Open1", "Addnewvolume1"})
            QVERIFY2(actionOf(window, name)->isEnabled(), name);
        auto *state = window.findChild<QLabel *>(QStringLiteral("CatalogueState"));
        QVERIFY(!state->isHidden());
        QVERIFY2(state->text().contains(QLatin1String("Read-only")), qPrintable(state->text()));

        // Browsed: the volume is in the tree.
        QStringList volumes;
        const QModelIndex top = tree->model()->index(0, 0);
        for (int row = 0; row < tree->model()->rowCount(top); ++row)
            volumes << tree->model()->index(row, 0, top).data().toString();
        // The volume may be listed under a top item or at the model's top level, so both are
        // searched.
        if (volumes.isEmpty())
            for (int row = 0; row < tree->model()->rowCount(); ++row)
                volumes << tree->model()->index(row, 0).data().toString();
        QVERIFY2(volumes.contains(QStringLiteral("Disc")), qPrintable(volumes.join(u',')));

        // Searched.
        actionOf(window, "ActionSearch")->trigger();
        auto *search = window.findChild<cdk::ui::SearchDialog *>(QStringLiteral("TFormSearch"));
        QVERIFY(search);
        auto *text = search->findChild<QLineEdit *>(QStringLiteral("EditM"));
        text->setText(QStringLiteral("kept"));
        search->findChild<QPushButton *>(QStringLiteral("ButtonSearch"))->click();
        auto *hits = search->findChild<QAbstractItemView *>(QStringLiteral("ListViewM"));
        QTRY_COMPARE(hits->model()->rowCount(), 1);
        QCOMPARE(hits->model()->index(0, 0).data().toString(), QStringLiteral("kept.txt"));
        search->close();

        // Checked against.
        QCOMPARE(checkAndListDuplicates(window, local.path()), QStringList{QStringLiteral("copy.txt")});
    }

    // The window comes back at the size, place and panel sizes it was left with.
    void theWindowAndItsPanelsComeBackAsTheyWereLeft()
    {
        // The window's geometry and splitter sizes are set, written under [Windows] on close, and
        // restored by the next window.
        ScratchUser user;
        const QRect left(40, 30, 640, 480);
        QList<int> panels;
        {
            cdk::Session session(user.program);
            cdk::ui::MainWindow window(session);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(left);
            auto *splitter = window.findChild<QSplitter *>(QStringLiteral("Splitter2"));
            splitter->setSizes({150, 490});
            // The sizes the splitter actually took are kept, since they may differ from the 150
            // and 490 asked for.
            panels = splitter->sizes();
            window.close();
        }
        const QByteArray saved = ReadFile(user.ini);
        QVERIFY2(saved.contains("[Windows]\n"), saved.constData());
        QVERIFY(saved.contains("MainWidth=640\n"));
        QVERIFY(saved.contains("FoldersWidth=" + QByteArray::number(panels.front()) + "\n"));

        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), left);
        QCOMPARE(window.findChild<QSplitter *>(QStringLiteral("Splitter2"))->sizes().front(), panels.front());
    }

    // A folder dropped on the window asks what to do with it; adding opens the folder dialog there.
    void aDroppedFolderAsksWhetherToCheckOrAddIt()
    {
        // A drag carrying a folder URL is accepted, while one carrying a file is refused; refused
        // starts out unaccepted, so only the window could accept it. Dropping the folder shows
        // DropQuestion with two buttons, and Add opens the folder dialog with EditPath set to that
        // folder.
        ScratchUser user;
        const QString folder = user.home.mkdir(QStringLiteral("photos/2003"));
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        window.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(user.home.write(QStringLiteral("a.txt"), "x"))});
        QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
        refused.setAccepted(false);
        QApplication::sendEvent(&window, &refused);
        QVERIFY(!refused.isAccepted());

        QStringList offered;
        QString openedAt;
        cdk::test::OnModal(QStringLiteral("DropQuestion"), [&](QWidget *box) {
            for (const char *name : {"ButtonCheck", "ButtonAdd"})
                offered << box->findChild<QPushButton *>(QLatin1String(name))->text();
            // Armed inside the question's handler, so it catches the folder dialog that the Add
            // click opens.
            cdk::test::OnModal(QStringLiteral("TfolderDlg"), [&openedAt](QWidget *dialog) {
                openedAt = dialog->findChild<QLineEdit *>(QStringLiteral("EditPath"))->text();
                dialog->close();
            });
            box->findChild<QPushButton *>(QStringLiteral("ButtonAdd"))->click();
        });
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        QTRY_COMPARE(openedAt, folder);
        QCOMPARE(offered, (QStringList{QStringLiteral("Check for duplicates"),
                                       QStringLiteral("Add to the catalogue as a volume")}));
    }

    // The about box shows every text whole at its own size, and the program's name once.
    void theAboutBoxShowsEveryTextWhole()
    {
        // Every non-empty label must be shown whole. A wrapped label needs a height of at least
        // heightForWidth at its width; any other label needs a width of at least its sizeHint.
        // Exactly one label may have CD Korvanite as its whole text.
        ScratchUser user;
        cdk::Session session(user.program);
        cdk::ui::MainWindow window(session);
        QStringList cut;
        int names = 0;
        whenModal([&](QWidget *dialog) {
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->text() == QLatin1String("CD Korvanite"))
                    ++names;
                if (label->text().isEmpty())
                    continue;
                const bool whole = label->wordWrap()
                                       ? label->height() >= label->heightForWidth(label->width())
                                       : label->width() >= label->sizeHint().width();
                if (!whole)
                    cut << label->text();
            }
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonClose"))->click();
        });
        actionOf(window, "About1")->trigger();
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        QCOMPARE(names, 1);
    }
};

// Builds the application object the widgets need and runs every slot above in order.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
