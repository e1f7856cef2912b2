/*
 * Builds and runs the main window. Master actions come first, then menus and a tool bar that hold
 * linked copies of them, then the browser panels, the settings and the command objects that work
 * on the catalogue. Each master action carries the state; every copy made by linkedEntry follows
 * that state and triggers the master. setAvailability records why a command is off, so every copy
 * shows the reason. Commands get the catalogue from the session through a lambda on each use, so
 * they see one replaced through Options; updateCommandStates then works out again what may run.
 * Layout, panels and button sizes are read from and written to the session's settings.
 */
#include "ui/main/MainWindow.h"

#include "app/Session.h"
#include "core/Error.h"
#include "core/NativeName.h"
#include "store/Catalogue.h"
#include "ui/browser/PictureView.h"
#include "ui/common/HelpPage.h"
#include "ui/common/ThemeIcon.h"
#include "ui/duplicates/GetDuplicatesCommand.h"
#include "ui/duplicates/HistoryWindow.h"
#include "ui/duplicates/UndoCommand.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/main/AboutDialog.h"
#include "ui/options/OptionsCommand.h"
#include "ui/scan/AddVolumeCommand.h"
#include "ui/scan/VolumeCommands.h"
#include "ui/search/SearchDialog.h"
#include "ui/store/CopyReportsDialog.h"
#include "ui/store/MaintenanceCommands.h"
#include "ui/welcome/WelcomeDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace cdk::ui {

namespace {

QToolButton *buttonOf(QToolBar *toolBar, QAction *action, const char *name)
{
    auto *button = qobject_cast<QToolButton *>(toolBar->widgetForAction(action));
    button->setObjectName(QLatin1String(name));
    return button;
}

// A command's own hint, kept while the hint shown says why it cannot run; and that reason.
const char *const kOwnHint = "cdkOwnHint";
// Both names are dynamic properties stored on QAction objects.
const char *const kUnavailable = "cdkUnavailable";

// Example: hint "Search" with reason "no catalogue" gives "Search (not available: no catalogue)".
// An empty hint gives "Not available: no catalogue", and an empty reason leaves the hint
// unchanged.
QString HintWithReason(const QString &hint, const QString &reason)
{
    if (reason.isEmpty())
        return hint;
    return hint.isEmpty() ? QObject::tr("Not available: %1").arg(reason)
                          : QObject::tr("%1 (not available: %2)").arg(hint, reason);
}

// The one local folder a drag carries, or nothing: files, several items and remote places are not
// taken.
QString DroppedFolder(const QMimeData *data)
{
    // A local path that is not an existing directory also yields an empty string.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return {};
    const QFileInfo folder(data->urls().front().toLocalFile());
    return folder.isDir() ? folder.absoluteFilePath() : QString();
}

} // namespace

MainWindow::MainWindow(Session &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("CD Korvanite"));
    setWindowIcon(ProgramIcon());
    setMinimumSize(100, 100);
    resize(699, 527);
    setAcceptDrops(true);

    // The order matters. Menus copy the actions made first, and createMenus ends with
    // createScanCommands, which makes the drive and recent menus the tool bar needs. The panels
    // then take the picture action and the tree and item menus.
    createActions();
    createMenus();
    createToolBar();
    createPanels();
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    // What the catalogue allows stays in view; hints and status texts come and go beside it.
    m_catalogueState = new QLabel(m_statusBar);
    m_catalogueState->setObjectName(QStringLiteral("CatalogueState"));
    m_statusBar->addPermanentWidget(m_catalogueState);
    setStatusBar(m_statusBar);
    // applySettings and restoreLayout need the panels, splitters and tool bar to exist.
    // updateCommandStates runs last, so every command it greys out has been made.
    applySettings();
    restoreLayout();
    createCatalogueCommands();
    updateCommandStates();

    // A start error wins over a notice. Both go to the status bar, and the error also goes to a
    // message box that does not block.
    if (!session.startError().isEmpty()) {
        showStatus(session.startError());
        tellUser(tr("The catalogue could not be opened:\n%1\n\nYour settings are left as they are.")
                     .arg(session.startError()));
    } else if (!session.startNotice().isEmpty()) {
        showStatus(session.startNotice());
    }
}

// The status tip is set even when empty, but the tool tip only when there is a hint, so an action
// without one keeps Qt's default tool tip taken from its text.
QAction *MainWindow::newAction(const char *name, const QString &text, const QString &hint, const QIcon &icon)
{
    auto *action = new QAction(icon, text, this);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    if (!hint.isEmpty())
        action->setToolTip(hint);
    return action;
}

// Makes a copy of `target` for a menu or the tool bar. Text, hint and icon default to the
// target's, and the copy's state is kept in line with the target's by the follow lambda.
QAction *MainWindow::linkedEntry(const char *name, QAction *target, const QString &text, const QString &hint,
                                 QActionGroup *radioGroup)
{
    const QString ownHint = hint.isEmpty() ? target->statusTip() : hint;
    auto *entry = newAction(name, text.isEmpty() ? target->text() : text, ownHint, target->icon());
    entry->setCheckable(target->isCheckable());
    if (radioGroup)
        radioGroup->addAction(entry);
    // follow copies the enabled, visible and checked state and rebuilds the hint from the target's
    // kUnavailable reason, so a disabled command tells why wherever it appears. With no hint at
    // all, the tool tip falls back to the entry's text.
    const auto follow = [entry, target, ownHint] {
        entry->setEnabled(target->isEnabled());
        entry->setVisible(target->isVisible());
        entry->setChecked(target->isChecked());
        const QString shown = HintWithReason(ownHint, target->property(kUnavailable).toString());
        entry->setStatusTip(shown);
        entry->setToolTip(shown.isEmpty() ? entry->text() : shown);
    };
    follow();
    // changed fires when setAvailability calls setStatusTip and setEnabled on the target, which it
    // does after storing the reason, so the entry reads the new reason here.
    connect(target, &QAction::changed, entry, follow);
    connect(target, &QAction::toggled, entry, follow);
    connect(entry, &QAction::triggered, target, [target, follow] {
        // The entry's own click toggled it; the target decides, and the entry follows.
        follow();
        target->trigger();
    });
    return entry;
}

void MainWindow::createActions()
{
    // Starts hidden and disabled. It is handed to BrowserCommands in createPanels, and each linked
    // copy mirrors whatever state it is given there.
    m_actionImageShow =
        newAction("ActionImageShow", tr("&Run"), tr("Launch an item, using the Windows assosiated application"));
    m_actionImageShow->setVisible(false);
    m_actionImageShow->setEnabled(false);
    m_actionAddDisk = newAction("ActionAddDisk", tr("Add new volume"),
                                tr("Scans requested disk or folder and adds it to database"),
                                ThemeIcon("media-optical", QStyle::SP_DriveCDIcon));
    m_actionScanFolder = newAction("ActionScanFolder", tr("Get Duplicates"),
                                   tr("Scans folder for duplicates and similar pictures"),
                                   ThemeIcon("edit-find-replace", QStyle::SP_DirOpenIcon));
    m_actionSearch = newAction("ActionSearch", tr("&Search"), tr("Search for a file in the database"),
                               ThemeIcon("edit-find", QStyle::SP_FileDialogContentsView));
    m_actionFolders = newAction("ActionFolders", tr("Folders"), tr("Show/Hide 'Folders' panel"),
                                ThemeIcon("view-list-tree", QStyle::SP_DirClosedIcon));
    // Folders is checkable and starts checked; when triggered, it shows or hides the left panel
    // according to its new check state.
    m_actionFolders->setCheckable(true);
    m_actionFolders->setChecked(true);
    connect(m_actionFolders, &QAction::triggered, this, &MainWindow::applyFoldersPanel);
    m_actionSettings = newAction("ActionSettings", tr("Options"), tr("Program options"),
                                 ThemeIcon("preferences-system", QStyle::SP_FileDialogDetailedView));
    m_actionClearDB = newAction("ActionClearDB", tr("Clear database"), tr("Erase all database contents"));

    // The group makes the four view styles exclusive; triggering one sets its style on the file
    // list.
    auto *listStyles = new QActionGroup(this);
    const auto listStyle = [this, listStyles](const char *name, const QString &text, const QString &hint,
                                              FileListView::Style style) {
        QAction *action = newAction(name, text, hint);
        action->setCheckable(true);
        listStyles->addAction(action);
        connect(action, &QAction::triggered, this, [this, style] { setListStyle(style); });
        return action;
    };
    m_actionReport = listStyle("ActionReport", tr("&Details"), tr("Displays information about each item"),
                               FileListView::Style::Report);
    m_actionList = listStyle("ActionList", tr("L&ist"), tr("Displays items in a list"), FileListView::Style::List);
    m_actionSmallIcons = listStyle("ActionSmallIcons", tr("Sma&ll Icons"), tr("Displays items by using small icons"),
                                   FileListView::Style::SmallIcons);
    m_actionIcons = listStyle("ActionIcons", tr("L&arge Icons"), tr("Displays items by using large icons"),
                              FileListView::Style::LargeIcons);
    m_actionReport->setChecked(true);

    auto *buttonSizes = new QActionGroup(this);
    m_actionSmallB = newAction("ActionSmallB", tr("&Small buttons"), {});
    m_actionLargeB = newAction("ActionLargeB", tr("&Large buttons"), {});
    for (QAction *size : {m_actionSmallB, m_actionLargeB}) {
        size->setCheckable(true);
        buttonSizes->addAction(size);
    }
    // Large buttons is checked at start; applySettings later applies the stored choice.
    m_actionLargeB->setChecked(true);
    connect(m_actionSmallB, &QAction::triggered, this, [this] { setLargeButtons(false); });
    connect(m_actionLargeB, &QAction::triggered, this, [this] { setLargeButtons(true); });

    m_actionHelp = newAction("ActionHelp", tr("Help"), {}, ThemeIcon("help-contents", QStyle::SP_DialogHelpButton));
    connect(m_actionHelp, &QAction::triggered, this, &MainWindow::openHelp);

    m_pictureView = newAction("Pictureview1", tr("Picture view"), {});
    m_pictureView->setCheckable(true);
    // Picture view shows or hides the lower right panel directly. saveLayout reads the panel's
    // hidden state, not this action's check.
    connect(m_pictureView, &QAction::triggered, this, [this](bool on) { m_panelB->setVisible(on); });
    m_statusBarShown = newAction("Statusbar2", tr("Status bar"), {});
    m_statusBarShown->setCheckable(true);
    m_statusBarShown->setChecked(true);
    connect(m_statusBarShown, &QAction::triggered, this, [this](bool on) { m_statusBar->setVisible(on); });
}

void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));

    QMenu *file = bar->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("File1"));
    file->addAction(linkedEntry("Openpicture1", m_actionImageShow));
    // The shortcuts belong to the menu entries, which show them; the tool bar's buttons are copies
    // that must not claim the same keys.
    QAction *getDuplicates =
        linkedEntry("Open1", m_actionScanFolder, tr("Get duplicates..."), tr("Scans folder for duplicates"));
    getDuplicates->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    file->addAction(getDuplicates);
    QAction *search = linkedEntry("Addnewvolume1", m_actionSearch, tr("&Search..."));
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    file->addAction(search);
    file->addSeparator();
    QAction *exit = newAction("Exit1", tr("E&xit"), tr("Exits CD Korvanite"),
                              ThemeIcon("application-exit", QStyle::SP_DialogCloseButton));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    file->addAction(exit);

    QMenu *edit = bar->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    QAction *undo = newAction("Undo1", tr("&Undo"), tr("Takes back the last trash, move or copy of files"),
                              ThemeIcon("edit-undo", QStyle::SP_ArrowBack));
    undo->setShortcut(QKeySequence::Undo);
    // Undo needs an open catalogue; without one the user is told, and UndoLastAction is not
    // called.
    connect(undo, &QAction::triggered, this, [this] {
        if (m_session.catalogue())
            UndoLastAction(this, m_session.settings());
        else
            tellUser(tr("No catalogue is open, so there is no history to undo from."));
    });
    edit->addAction(undo);

    QMenu *view = bar->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("View1"));
    // Each place that offers the size or style choices has its own QActionGroup, so the copies
    // there are exclusive among themselves while they follow the shared targets.
    auto *sizes = new QActionGroup(this);
    view->addAction(linkedEntry("oolbarSmallbuttons1", m_actionSmallB, tr("Toolbar: &Small buttons"), {}, sizes));
    view->addAction(linkedEntry("oolbarLargebuttons1", m_actionLargeB, tr("Toolbar: &Large buttons"), {}, sizes));
    view->addSeparator();
    auto *styles = new QActionGroup(this);
    view->addAction(linkedEntry("Icon1", m_actionIcons, {}, {}, styles));
    view->addAction(
        linkedEntry("SmallIcon1", m_actionSmallIcons, tr("Small Icons"), tr("Set list view style as Small Icon"), styles));
    view->addAction(linkedEntry("List1", m_actionList, {}, {}, styles));
    view->addAction(linkedEntry("Report1", m_actionReport, {}, {}, styles));
    view->addSeparator();
    QAction *folders = linkedEntry("Categorialtree1", m_actionFolders, tr("Folders"), tr("Show/Hide 'Folders' panel"));
    folders->setIcon({}); // a check item: its check mark, not the tool bar's picture, shows its state
    view->addAction(folders);
    view->addAction(m_pictureView);
    view->addAction(m_statusBarShown);

    QMenu *database = bar->addMenu(tr("&Database"));
    database->setObjectName(QStringLiteral("Database1"));
    QAction *addVolume = linkedEntry("AddDiskFolder2", m_actionAddDisk, tr("Add new volume..."));
    addVolume->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    database->addAction(addVolume);
    // Import starts disabled. createCatalogueCommands connects it, and updateCommandStates enables
    // it when the catalogue can be written.
    QAction *import = newAction("Importfrom1", tr("&Import from..."), {});
    import->setEnabled(false);
    database->addAction(import);
    database->addAction(linkedEntry("Options1", m_actionSettings, tr("Options...")));
    QAction *check = newAction("CheckCatalogue1", tr("Check catalogue"),
                               tr("Look for damage in the catalogue and rebuild damaged indexes"));
    // Check catalogue is handled the same way: connected later and enabled by updateCommandStates.
    check->setEnabled(false);
    database->addAction(check);
    database->addSeparator();
    database->addAction(linkedEntry("ClearDatabase1", m_actionClearDB));

    QMenu *help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("Help2"));
    QAction *helpPage = linkedEntry("Help1", m_actionHelp, tr("CD Korvanite Help"), tr("Launch Help file"));
    helpPage->setShortcut(QKeySequence(Qt::Key_F1));
    help->addAction(helpPage);
    QAction *welcome = newAction("Welcome1", tr("&Welcome..."),
                                 tr("Show the welcome dialog again: add a volume or check a folder from there"));
    connect(welcome, &QAction::triggered, this, &MainWindow::offerWelcome);
    help->addAction(welcome);
    // The product has no web pages of its own to open.
    QAction *online = newAction("Onlinehelp1", tr("&Online Help"), tr("Open online help web-page"));
    QAction *home = newAction("Homepage1", tr("CD Korvanite &Home Page"), tr("Open CD Korvanite Home Page"));
    online->setEnabled(false);
    home->setEnabled(false);
    help->addAction(online);
    help->addAction(home);
    help->addSeparator();
    QAction *about = newAction("About1", tr("&About"), tr("About CD Korvanite"));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);
    help->addAction(about);

    // The tool bar's context menu offers the two button sizes again.
    m_popupMenuTB = new QMenu(this);
    m_popupMenuTB->setObjectName(QStringLiteral("PopupMenuTB"));
    auto *tbSizes = new QActionGroup(this);
    m_popupMenuTB->addAction(linkedEntry("SmallButtons1", m_actionSmallB, {}, {}, tbSizes));
    m_popupMenuTB->addAction(linkedEntry("LargeButtons1", m_actionLargeB, {}, {}, tbSizes));

    m_popupMenuItem = new QMenu(this);
    m_popupMenuItem->setObjectName(QStringLiteral("PopupMenuItem"));
    m_popupMenuItem->addAction(linkedEntry("Run1", m_actionImageShow, tr("Run")));
    QAction *copyMd5 = m_popupMenuItem->addAction(tr("&Copy MD5 to clipboard"));
    copyMd5->setObjectName(QStringLiteral("CopyMD5toclipboard1"));
    QMenu *itemView = m_popupMenuItem->addMenu(tr("&View"));
    itemView->setObjectName(QStringLiteral("View2"));
    auto *itemStyles = new QActionGroup(this);
    itemView->addAction(linkedEntry("LargeIcons1", m_actionIcons, {}, {}, itemStyles));
    itemView->addAction(linkedEntry("SmallIcons1", m_actionSmallIcons, {}, {}, itemStyles));
    itemView->addAction(linkedEntry("List2", m_actionList, {}, {}, itemStyles));
    itemView->addAction(linkedEntry("Report2", m_actionReport, {}, {}, itemStyles));
    QAction *itemProperties = m_popupMenuItem->addAction(tr("&Properties"));
    itemProperties->setObjectName(QStringLiteral("Properties2"));

    m_popupMenuTree = new QMenu(this);
    m_popupMenuTree->setObjectName(QStringLiteral("PopupMenuTree"));
    // The tree entries are plain actions. Later code finds them by object name, such as Exportto1
    // and Deletefromdatabase1, to connect them.
    const std::pair<const char *, QString> treeEntries[] = {{"Expand1", tr("&Expand")},
                                                            {"Exportto1", tr("E&xport to...")},
                                                            {"Deletefromdatabase1", tr("&Delete from database")},
                                                            {"Properties1", tr("&Properties")}};
    for (const auto &[name, text] : treeEntries)
        m_popupMenuTree->addAction(newAction(name, text, {}));
    // Export and delete come with their own commands; the browser enables the rest.
    for (QAction *later : m_popupMenuTree->actions() + QList<QAction *>{copyMd5, itemProperties})
        later->setEnabled(false);

    // Called here because createToolBar, which runs next, needs the drive and recent menus this
    // call makes.
    createScanCommands();
}

void MainWindow::createScanCommands()
{
    const auto status = [this](const QString &text) { showStatus(text); };

    // The catalogue is passed as a lambda, so the command asks the session for the current one on
    // each use.
    m_addVolume = new AddVolumeCommand(this, m_session.settings(), [this] { return m_session.catalogue(); }, this);
    connect(m_addVolume, &AddVolumeCommand::statusText, this, status);
    connect(m_addVolume, &AddVolumeCommand::volumeAdded, this, &MainWindow::catalogueChanged);
    // Every catalogueChanged, from any source, rebuilds the tree.
    connect(this, &MainWindow::catalogueChanged, this, &MainWindow::rebuildTree);
    connect(m_actionAddDisk, &QAction::triggered, m_addVolume, [this] { m_addVolume->addFolder(); });
    m_popupMenuNewDisk = m_addVolume->driveMenu();

    m_getDuplicates = new GetDuplicatesCommand(m_session.settings(), this);
    connect(m_getDuplicates, &GetDuplicatesCommand::statusMessage, this, status);
    connect(m_actionScanFolder, &QAction::triggered, m_getDuplicates,
            [this] { m_getDuplicates->chooseAndCheckFolder(); });
    m_popupMenuToolScan = m_getDuplicates->recentMenu();
    // Files just put into an archive folder count as archived once that folder is catalogued.
    connect(m_getDuplicates, &GetDuplicatesCommand::archiveRequested, this, [this](const QString &folder, qint64 volume) {
        // Volume 0 means the archive folder is not a volume yet, so it is added. Any other number
        // updates that volume, provided the volume commands have been made by then.
        if (volume == 0)
            m_addVolume->addFolder(folder);
        else if (m_volumeCommands)
            m_volumeCommands->updateVolume(volume);
    });
}

void MainWindow::checkFolder(const QString &folder)
{
    // Without a catalogue, the folder is ignored without a message.
    if (m_session.catalogue())
        m_getDuplicates->checkFolder(folder);
}

void MainWindow::createToolBar()
{
    m_toolBar = addToolBar(tr("Tool bar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
    m_toolBar->setMovable(false);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A right click anywhere on the tool bar opens the button-size popup at the point clicked.
    m_toolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_toolBar, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popupMenuTB->popup(m_toolBar->mapToGlobal(at)); });

    QAction *addDisk = linkedEntry("ToolButton1Action", m_actionAddDisk, tr("Add New Volume"));
    m_toolBar->addAction(addDisk);
    QToolButton *button1 = buttonOf(m_toolBar, addDisk, "ToolButton1");
    button1->setMenu(m_popupMenuNewDisk);
    // MenuButtonPopup: the body of the button runs Add, and its arrow opens the drive menu; the
    // scan button below does the same with the recent folders.
    button1->setPopupMode(QToolButton::MenuButtonPopup);

    QAction *scan = linkedEntry("ToolButton2Action", m_actionScanFolder, {}, tr("Scans a folder for duplicates"));
    m_toolBar->addAction(scan);
    QToolButton *button2 = buttonOf(m_toolBar, scan, "ToolButton2");
    button2->setMenu(m_popupMenuToolScan);
    button2->setPopupMode(QToolButton::MenuButtonPopup);

    m_toolBar->addSeparator();
    QAction *search = linkedEntry("ToolButton6Action", m_actionSearch, tr("Search"));
    m_toolBar->addAction(search);
    buttonOf(m_toolBar, search, "ToolButton6");
    // Folders and Options are added as the master actions themselves, not as linked copies.
    m_toolBar->addAction(m_actionFolders);
    buttonOf(m_toolBar, m_actionFolders, "ToolButtonFolders");
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionSettings);
    buttonOf(m_toolBar, m_actionSettings, "ToolButton4");
}

void MainWindow::createPanels()
{
    // BrowserCommands gets the actions and menus it drives, and it also gets the catalogue through
    // a lambda.
    m_browser = new BrowserCommands(
        {this, m_actionImageShow, m_popupMenuTree, m_popupMenuItem, m_actionAddDisk, m_actionScanFolder},
        [this] { return m_session.catalogue(); }, m_session.settings(), this);
    // View1 exists because createMenus has run; the browser's refresh action goes at its end.
    QMenu *view = findChild<QMenu *>(QStringLiteral("View1"));
    view->addSeparator();
    view->addAction(m_browser->refreshAction());
    connect(m_browser, &BrowserCommands::statusText, this, &MainWindow::showStatus);
    connect(m_browser, &BrowserCommands::userMessage, this, &MainWindow::tellUser);
    // Showing a picture checks Picture view and opens the panel together, which keeps the action
    // and the panel in step.
    connect(m_browser, &BrowserCommands::pictureShown, this, [this] {
        m_pictureView->setChecked(true);
        m_panelB->show();
    });
    m_splitter2 = new QSplitter(Qt::Horizontal, this);
    m_splitter2->setObjectName(QStringLiteral("Splitter2"));
    m_splitter2->setHandleWidth(5);
    // Panes may not collapse to nothing, and the left panel also keeps at least 80 pixels.
    m_splitter2->setChildrenCollapsible(false);

    m_panelL = new QFrame(m_splitter2);
    m_panelL->setObjectName(QStringLiteral("PanelL"));
    static_cast<QFrame *>(m_panelL)->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_panelL->setMinimumWidth(80);
    auto *left = new QVBoxLayout(m_panelL);
    left->setContentsMargins(1, 1, 1, 1);
    left->setSpacing(0);
    auto *header = new QWidget(m_panelL);
    header->setObjectName(QStringLiteral("PanelT"));
    header->setFixedHeight(21 + 2);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 0, 0, 0);
    auto *label = new QLabel(tr("Folders"), header);
    headerLayout->addWidget(label, 1);
    auto *close = new QToolButton(header);
    close->setObjectName(QStringLiteral("SpeedButton1"));
    close->setAutoRaise(true);
    close->setIcon(ThemeIcon("window-close", QStyle::SP_TitleBarCloseButton));
    close->setIconSize(QSize(12, 12));
    close->setToolTip(tr("Close the Folders panel"));
    close->setAccessibleName(tr("Close Folders"));
    // The panel's close button unchecks Folders first, so applyFoldersPanel hides the panel and
    // every copy of the action shows it as off.
    connect(close, &QToolButton::clicked, this, [this] {
        m_actionFolders->setChecked(false);
        applyFoldersPanel();
    });
    headerLayout->addWidget(close);
    left->addWidget(header);

    m_tree = m_browser->tree();
    connect(m_tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popupMenuTree->popup(m_tree->viewport()->mapToGlobal(at)); });
    left->addWidget(m_tree);

    m_splitter3 = new QSplitter(Qt::Vertical, m_splitter2);
    m_splitter3->setObjectName(QStringLiteral("PanelRight"));
    m_splitter3->setHandleWidth(5);
    auto *frameDuplist = new QWidget(m_splitter3);
    frameDuplist->setObjectName(QStringLiteral("frameDuplist1"));
    auto *listLayout = new QVBoxLayout(frameDuplist);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_fileList = m_browser->fileList();
    listLayout->addWidget(m_fileList);
    // Both views of the file list get the item popup, whichever style is showing.
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_fileList->detailsView()),
                                    static_cast<QAbstractItemView *>(m_fileList->iconView())}) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint &at) {
            m_popupMenuItem->popup(view->mapToGlobal(at));
        });
    }

    m_panelB = new QWidget(m_splitter3);
    m_panelB->setObjectName(QStringLiteral("PanelB"));
    auto *pictureLayout = new QVBoxLayout(m_panelB);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    QWidget *frameImage = m_browser->picture();
    pictureLayout->addWidget(frameImage);
    // The starting split gives the picture 170 of the 527-pixel default height, and stretch puts
    // extra height in the list. restoreLayout may override this from the settings.
    m_splitter3->setSizes({527 - 170, 170});
    m_splitter3->setStretchFactor(0, 1);

    // 241 pixels go to the folders out of the 699-pixel default width, and the right side takes
    // any growth.
    m_splitter2->setSizes({241, 699 - 241});
    m_splitter2->setStretchFactor(1, 1);
    setCentralWidget(m_splitter2);
}

void MainWindow::applySettings()
{
    const Settings &settings = m_session.settings();
    m_pictureView->setChecked(settings.imageView);
    m_panelB->setVisible(settings.imageView);
    // oldButtons turns auto-raise off, so the tool buttons keep a frame at all times.
    for (QToolButton *button : m_toolBar->findChildren<QToolButton *>())
        button->setAutoRaise(!settings.oldButtons);
    (settings.tbLarge ? m_actionLargeB : m_actionSmallB)->setChecked(true);
    setLargeButtons(settings.tbLarge);
    m_actionFolders->setChecked(settings.leftPanel);
    // setChecked does not emit triggered, so the panel has to be shown or hidden by hand.
    applyFoldersPanel();
}

void MainWindow::createCatalogueCommands()
{
    const auto catalogue = [this] { return m_session.catalogue(); };
    m_exchange = new ExchangeCommands(this, m_session.settings(), catalogue, this);
    m_maintenance = new MaintenanceCommands(this, m_session.settings(), catalogue, this);
    auto *options = new OptionsCommand(this, m_session, this);
    connect(m_exchange, &ExchangeCommands::statusText, this, &MainWindow::showStatus);
    connect(m_maintenance, &MaintenanceCommands::statusText, this, &MainWindow::showStatus);
    connect(options, &OptionsCommand::statusText, this, &MainWindow::showStatus);
    connect(m_exchange, &ExchangeCommands::volumeImported, this, &MainWindow::catalogueChanged);
    connect(m_maintenance, &MaintenanceCommands::catalogueChanged, this, &MainWindow::catalogueChanged);
    // Moving the catalogue in Options leads to takeNewCatalogue, which works out the command
    // states again.
    connect(options, &OptionsCommand::catalogueMoved, this, &MainWindow::takeNewCatalogue);

    auto *import = findChild<QAction *>(QStringLiteral("Importfrom1"));
    connect(import, &QAction::triggered, m_exchange, &ExchangeCommands::importVolume);
    connect(m_actionClearDB, &QAction::triggered, m_maintenance, &MaintenanceCommands::clearCatalogue);
    connect(m_actionSettings, &QAction::triggered, options, &OptionsCommand::editOptions);
    connect(m_actionSearch, &QAction::triggered, this, &MainWindow::openSearch);
    auto *check = findChild<QAction *>(QStringLiteral("CheckCatalogue1"));
    connect(check, &QAction::triggered, m_maintenance, &MaintenanceCommands::checkCatalogue);
    // Options is enabled here and is not among the commands updateCommandStates greys out, because
    // it is where the catalogue's place is set.
    m_actionSettings->setEnabled(true);

    // The tree's own commands act on the volume node it has selected.
    auto *exportTo = findChild<QAction *>(QStringLiteral("Exportto1"));
    // Both tree commands act only when the selected node is a volume; on any other node they do
    // nothing.
    connect(exportTo, &QAction::triggered, this, [this] {
        if (m_browser->selectedKind() == ItemKind::Volume)
            m_exchange->exportVolume(m_browser->selectedNumber());
    });
    connect(findChild<QAction *>(QStringLiteral("Deletefromdatabase1")), &QAction::triggered, this, [this] {
        if (m_browser->selectedKind() == ItemKind::Volume)
            m_maintenance->deleteVolume(m_browser->selectedNumber(),
                                        m_browser->tree()->currentIndex().data(NameRole).toString());
    });
    // A folder chosen in the search window is shown in the browser.
    connect(this, &MainWindow::searchHitChosen, m_browser, &BrowserCommands::showFolder);

    // Update and verify of the tree's volume: in its menu, and beside the other volume commands.
    m_volumeCommands = new VolumeCommands(this, m_session.settings(), catalogue, this);
    m_volumeCommands->followTree(m_browser->tree());
    connect(m_volumeCommands, &VolumeCommands::statusText, this, &MainWindow::showStatus);
    connect(m_volumeCommands, &VolumeCommands::volumeUpdated, this, [this](qint64 volume) {
        emit catalogueChanged();
        m_browser->relistVolume(volume);
    });
    connect(this, &MainWindow::catalogueChanged, m_volumeCommands, &VolumeCommands::updateEnabled);
    const QList<QAction *> volumeActions{m_volumeCommands->updateAction(), m_volumeCommands->verifyAction()};
    // The same two actions appear in both menus: before Delete in the tree menu and before Import
    // in the Database menu.
    m_popupMenuTree->insertActions(findChild<QAction *>(QStringLiteral("Deletefromdatabase1")), volumeActions);
    auto *databaseMenu = findChild<QMenu *>(QStringLiteral("Database1"));
    databaseMenu->insertActions(findChild<QAction *>(QStringLiteral("Importfrom1")), volumeActions);

    QAction *reports = newAction("Reports1", tr("&Reports..."),
                                 tr("Files that no other volume holds, and volumes whose every file another holds"));
    const QList<QAction *> entries = databaseMenu->actions();
    // Reports goes right after Check catalogue. If Check were last, value() would give a null
    // action and insertAction would append.
    databaseMenu->insertAction(entries.value(entries.indexOf(findChild<QAction *>(QStringLiteral("CheckCatalogue1"))) + 1),
                               reports);
    connect(reports, &QAction::triggered, this, [this] {
        if (Catalogue *catalogue = m_session.catalogue())
            ShowCopyReports(this, m_session.settings(), *catalogue);
        else
            tellUser(tr("No catalogue is open to report on."));
    });
    QAction *history = newAction("History1", tr("&History..."),
                                 tr("Every trash, move and copy of files, with their files, to look at or undo"));
    databaseMenu->insertAction(databaseMenu->actions().value(databaseMenu->actions().indexOf(reports) + 1), history);
    connect(history, &QAction::triggered, this, [this] {
        if (!m_session.catalogue()) {
            tellUser(tr("No catalogue is open, so there is no history to show."));
            return;
        }
        // HistoryWindow opens its own catalogue in its constructor and throws Error when it
        // cannot; the message is then shown to the user.
        try {
            HistoryWindow window(m_session.settings(), this);
            window.exec();
        } catch (const Error &e) {
            tellUser(e.message());
        }
    });
    // The browser offers deletion for a volume node as its menu opens; a catalogue that cannot be
    // written takes that back, after it.
    connect(m_popupMenuTree, &QMenu::aboutToShow, this, [this] {
        Catalogue *catalogue = m_session.catalogue();
        if (catalogue && catalogue->isReadOnly())
            setAvailability(findChild<QAction *>(QStringLiteral("Deletefromdatabase1")), tr("the catalogue is read-only"));
    });
}

void MainWindow::setAvailability(QAction *command, const QString &reason)
{
    // The first call saves the command's own tip, and later calls reuse it, so reasons never pile
    // up in the hint.
    if (!command->property(kOwnHint).isValid())
        command->setProperty(kOwnHint, command->statusTip());
    // The reason is stored before the tip and enabled state change, because those changes emit
    // changed and linked entries read the reason at that moment.
    command->setProperty(kUnavailable, reason);
    const QString hint = HintWithReason(command->property(kOwnHint).toString(), reason);
    command->setStatusTip(hint);
    command->setToolTip(hint.isEmpty() ? command->text() : hint);
    // An empty reason enables the command, and any reason disables it.
    command->setEnabled(reason.isEmpty());
}

void MainWindow::updateCommandStates()
{
    Catalogue *catalogue = m_session.catalogue();
    const QString none = catalogue ? QString() : tr("no catalogue is open; Database > Options... tells where it is");
    // Without a catalogue, the writing commands get the same reason as the reading ones.
    const QString cannotWrite = !catalogue              ? none
                                : catalogue->isReadOnly() ? tr("the catalogue is read-only")
                                                          : QString();
    // Reading commands need a catalogue; those that write need one that can be written. The check
    // counts as writing: it mends what it finds, and its job opens the catalogue for writing.
    for (const char *reads : {"ActionScanFolder", "ActionSearch", "Exportto1"})
        setAvailability(findChild<QAction *>(QLatin1String(reads)), none);
    for (const char *writes : {"ActionAddDisk", "Importfrom1", "ActionClearDB", "CheckCatalogue1"})
        setAvailability(findChild<QAction *>(QLatin1String(writes)), cannotWrite);
    // The drive menu needs a writable catalogue, like Add; the recent-folders menu needs only an
    // open one, like Get Duplicates.
    m_popupMenuNewDisk->setEnabled(cannotWrite.isEmpty());
    m_popupMenuToolScan->setEnabled(none.isEmpty());

    QString state;
    if (!catalogue)
        state = tr("No catalogue is open: Database > Options... sets where it is");
    else if (catalogue->isReadOnly())
        state = tr("Read-only catalogue: its file cannot be written, so nothing can be added or changed");
    // The permanent label is hidden while an open catalogue can be written, and its tool tip shows
    // the catalogue file's native path.
    m_catalogueState->setText(state);
    m_catalogueState->setToolTip(catalogue ? QDir::toNativeSeparators(catalogue->fileName()) : QString());
    m_catalogueState->setVisible(!state.isEmpty());
}

void MainWindow::takeNewCatalogue()
{
    // The search window reads the old catalogue; a new search is opened on the new one.
    delete m_search;
    // Command states are updated first, then catalogueChanged rebuilds the tree and lets the
    // volume commands update themselves.
    updateCommandStates();
    emit catalogueChanged();
}

void MainWindow::openSearch()
{
    Catalogue *catalogue = m_session.catalogue();
    if (!catalogue) {
        tellUser(tr("No catalogue is open to search in."));
        return;
    }
    // There is only one search window; another request brings the existing one forward and
    // restores it if it was minimised.
    if (m_search) {
        m_search->showNormal();
        m_search->raise();
        m_search->activateWindow();
        return;
    }
    // An ordinary window beside the main one, which stays usable: a hit chosen in it is shown there.
    m_search = new SearchDialog(*catalogue, this);
    // The window deletes itself when closed.
    m_search->setAttribute(Qt::WA_DeleteOnClose);
    m_search->setWindowFlag(Qt::Window);
    Settings &settings = m_session.settings();
    // A saved size is applied only when both of its sides are positive.
    if (settings.searchWidth > 0 && settings.searchHeight > 0)
        m_search->setGrownSize(QSize(settings.searchWidth, settings.searchHeight));
    // The width is the larger of the window's own width and the saved width.
    m_search->resize(std::max(m_search->width(), settings.searchWidth), m_search->height());
    connect(m_search, &SearchDialog::folderChosen, this, &MainWindow::searchHitChosen);
    // On finish, the grown size goes back into the settings; saveLayout does the same for a window
    // still open at exit.
    connect(m_search, &QDialog::finished, this, [this, &settings] {
        const QSize size = m_search->grownSize();
        settings.searchWidth = size.width();
        settings.searchHeight = size.height();
    });
    m_search->show();
}

void MainWindow::setLargeButtons(bool large)
{
    // Icons are 24 or 16 pixels; the choice is checked in its group and written to the settings at
    // once.
    m_toolBar->setIconSize(large ? QSize(24, 24) : QSize(16, 16));
    (large ? m_actionLargeB : m_actionSmallB)->setChecked(true);
    m_session.settings().tbLarge = large;
}

void MainWindow::setListStyle(FileListView::Style style)
{
    m_fileList->setStyle(style);
}

void MainWindow::applyFoldersPanel()
{
    m_panelL->setVisible(m_actionFolders->isChecked());
}

void MainWindow::showStatus(const QString &text)
{
    m_statusBar->showMessage(text);
}

void MainWindow::tellUser(const QString &text)
{
    // Each message is a warning box owned by the window and deleted when it closes.
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("CD Korvanite"), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("MessageBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not exec(): a start-up message must not hold the start (or a second instance's hand-over) up.
    box->open();
}

void MainWindow::runCommand(QAction *command)
{
    // An enabled command runs. A disabled one with a reason shows that reason in the status bar,
    // and one disabled without a reason is reported as not available.
    const QString reason = command->property(kUnavailable).toString();
    if (command->isEnabled())
        command->trigger();
    else if (!reason.isEmpty())
        showStatus(tr("\"%1\" cannot run: %2").arg(command->text(), reason));
    else
        showStatus(tr("\"%1\" is not available in this version").arg(command->text()));
}

void MainWindow::checkArguments(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return;
    // More than one argument means none is checked, and the user is shown every one.
    if (arguments.size() > 1) {
        QStringList shown;
        for (const QString &argument : arguments)
            shown << ForDisplay(argument);
        tellUser(tr("CD Korvanite checks one folder at a time, but was given %1:\n%2\n\nNone of them was checked.")
                     .arg(arguments.size())
                     .arg(shown.join(QLatin1Char('\n'))));
        return;
    }
    const QFileInfo folder(arguments.front());
    if (!folder.isDir()) {
        tellUser(tr("The folder to check does not exist:\n%1").arg(ForDisplay(arguments.front())));
        return;
    }
    // The absolute path is kept in m_pendingFolders and sent out with folderCheckRequested.
    const QString path = folder.absoluteFilePath();
    m_pendingFolders << path;
    showStatus(tr("Folder to check for duplicates: %1").arg(ForDisplay(path)));
    emit folderCheckRequested(path);
}

void MainWindow::startWith(const QStringList &arguments)
{
    // Arguments win over the welcome dialog, which is offered only when none were given and the
    // setting asks for it.
    if (!arguments.isEmpty()) {
        checkArguments(arguments);
        return;
    }
    if (m_session.settings().welcomeDialog)
        offerWelcome();
}

void MainWindow::offerWelcome()
{
    Settings &settings = m_session.settings();
    if (ShowWelcome(settings, this) != QDialog::Accepted)
        return;
    // A choice of 1 adds a volume and 2 checks a folder; runCommand explains instead when the
    // chosen command cannot run.
    if (settings.welcomeSelected == 1)
        runCommand(m_actionAddDisk);
    else if (settings.welcomeSelected == 2)
        runCommand(m_actionScanFolder);
}

void MainWindow::takeHandOver(const QStringList &arguments)
{
    // A minimised window would stay minimised when only raised.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    checkArguments(arguments);
}

void MainWindow::openHelp()
{
    OpenHelpPage(this);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Only a drag of one local folder is accepted.
    if (!DroppedFolder(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString folder = DroppedFolder(event->mimeData());
    if (folder.isEmpty())
        return;
    event->acceptProposedAction();
    // Asked once the drop is over: the dragging program waits for the drop to end.
    QTimer::singleShot(0, this, [this, folder] { takeDroppedFolder(folder); });
}

void MainWindow::takeDroppedFolder(const QString &folder)
{
    // Cancel plus two choices; each choice is enabled only when its command is, and shows the
    // command's tip, which carries any reason from setAvailability.
    QMessageBox question(QMessageBox::Question, tr("CD Korvanite"),
                         tr("What is to be done with %1?").arg(ForDisplay(folder)), QMessageBox::Cancel, this);
    question.setObjectName(QStringLiteral("DropQuestion"));
    QPushButton *check = question.addButton(tr("Check for duplicates"), QMessageBox::AcceptRole);
    check->setObjectName(QStringLiteral("ButtonCheck"));
    QPushButton *add = question.addButton(tr("Add to the catalogue as a volume"), QMessageBox::AcceptRole);
    add->setObjectName(QStringLiteral("ButtonAdd"));
    // A choice that cannot run is offered with its reason instead of failing after it was made.
    for (const auto &[button, command] : {std::pair{check, m_actionScanFolder}, std::pair{add, m_actionAddDisk}}) {
        button->setEnabled(command->isEnabled());
        button->setToolTip(command->statusTip());
    }
    question.setDefaultButton(check->isEnabled() ? check : nullptr);
    question.exec();
    // The click is matched against each choice together with its enabled state; anything else,
    // Cancel included, does nothing.
    if (question.clickedButton() == check && check->isEnabled())
        checkFolder(folder);
    else if (question.clickedButton() == add && add->isEnabled())
        m_addVolume->addFolder(folder);
}

void MainWindow::showAbout()
{
    AboutDialog box(this);
    box.exec();
}

void MainWindow::restoreLayout()
{
    const Settings &settings = m_session.settings();
    // Geometry is restored only when a size was saved.
    if (settings.mainWidth > 0 && settings.mainHeight > 0) {
        QRect wanted(settings.mainLeft, settings.mainTop, settings.mainWidth, settings.mainHeight);
        // A window left on a screen that is gone, or larger than the screen now, comes back whole on one
        // that is there.
        const QScreen *screen = QGuiApplication::screenAt(wanted.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            // Example: a saved 1000 by 800 window at x 1900 on a 1920 by 1080 area starting at 0
            // keeps its size and moves left to x 920, the last x where it fits whole (1919 - 1000
            // + 1).
            wanted.setSize(wanted.size().boundedTo(area.size()));
            wanted.moveLeft(std::clamp(wanted.left(), area.left(), area.right() - wanted.width() + 1));
            wanted.moveTop(std::clamp(wanted.top(), area.top(), area.bottom() - wanted.height() + 1));
        }
        resize(wanted.size());
        move(wanted.topLeft());
    }
    // Maximised is set after the normal geometry, which Qt keeps for when the window is restored.
    if (settings.mainMaximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    // The splitter sizes use the saved window size, or 699 and 527 when none was saved, and every
    // other pane gets at least 1 pixel.
    const int width = settings.mainWidth > 0 ? settings.mainWidth : 699;
    const int height = settings.mainHeight > 0 ? settings.mainHeight : 527;
    if (settings.foldersWidth > 0)
        m_splitter2->setSizes({settings.foldersWidth, std::max(width - settings.foldersWidth, 1)});
    if (settings.pictureHeight > 0)
        m_splitter3->setSizes({std::max(height - settings.pictureHeight, 1), settings.pictureHeight});
}

void MainWindow::saveLayout()
{
    Settings &settings = m_session.settings();
    settings.leftPanel = m_actionFolders->isChecked();
    // The panel's own hidden state is saved, not the Picture view check.
    settings.imageView = !m_panelB->isHidden();
    // A maximised window keeps the place and size it had before, to come back to when restored.
    settings.mainMaximized = isMaximized();
    if (!isMaximized() && !isMinimized()) {
        settings.mainLeft = pos().x();
        settings.mainTop = pos().y();
        settings.mainWidth = width();
        settings.mainHeight = height();
    }
    // A hidden panel has no size of its own; the one it had is kept for when it comes back.
    if (!m_panelL->isHidden())
        settings.foldersWidth = m_splitter2->sizes().constFirst();
    if (!m_panelB->isHidden())
        settings.pictureHeight = m_splitter3->sizes().constLast();
    if (m_search) {
        const QSize size = m_search->grownSize();
        settings.searchWidth = size.width();
        settings.searchHeight = size.height();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The layout goes into the settings before the session saves them, and the close is then
    // accepted.
    saveLayout();
    m_session.save();
    event->accept();
}

} // namespace cdk::ui
