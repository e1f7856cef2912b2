/*
 * Drives the catalogue browser of the main window through Qt Test. Each test slot builds a fresh
 * Fixture, which is a scratch home with real folders catalogued as volumes. It then clicks, types
 * and emits signals on the tree, the file list, the picture view and the properties dialog, and
 * reads back what the widgets show and what the catalogue stored. Fixture owns the Session and the
 * MainWindow, so each test's window goes away when its Fixture leaves scope. Dialogs that open
 * modally are answered by OnModal handlers registered before the call that opens them. Some tests
 * change the database behind the window's back, through the command-line tool or a second
 * Catalogue, and wait at most kSettles for the window to follow.
 */
#include "app/Session.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "pictures/PictureFixtures.h"
#include "support/Colours.h"
#include "support/ModalSupport.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/CatalogueTreeModel.h"
#include "ui/browser/FileListView.h"
#include "ui/browser/PictureView.h"
#include "ui/main/MainWindow.h"

#include "store/Maintenance.h"
#include "store/ThumbnailStore.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

using cdk::test::NearColour;
using cdk::test::OnModal;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::ui::BrowserCommands;
using cdk::ui::FileListModel;
using cdk::ui::ItemKind;
using namespace Qt::StringLiterals;

namespace {

// Records what would have been opened instead of starting an application.
class RecordingOpener final : public cdk::ui::DocumentOpener
{
public:
    // Keeps a reference to the caller's list rather than a copy, so each path handed to open is
    // visible to the test through that same list.
    explicit RecordingOpener(QStringList &opened) : m_opened(opened) {}
    // Appends the path and reports success, so the browser treats the file as opened without any
    // application being started.
    bool open(const QString &path) override
    {
        m_opened << path;
        return true;
    }

private:
    QStringList &m_opened;
};

// A scratch user with a catalogue of two volumes walked from real folders:
// "Photos" = photos/{a.txt (3 bytes), B.bin (100), pic.jpg, Sub/{x.txt, deep/z.txt}, sub/y.txt}
// and "Docs" = docs/readme.txt, marked as a walk that did not finish leaves a volume.
struct Fixture
{
    // Scratch directory used as the user's home: every path the fixture writes or catalogues lies
    // under it.
    TempDir home;
    // Members initialise in declaration order, so HOME and the XDG config and data directories
    // point into the scratch home before the constructor creates the Session. Settings and the
    // catalogue then land there and are restored when the fixture ends.
    ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", home.file(u"config"_s).toUtf8()};
    ScopedEnv data{"XDG_DATA_HOME", home.file(u"data"_s).toUtf8()};
    // Only the bin directory is created, and no file is written at this path. The same value
    // builds a second Session in the sort-order test, which reads back the settings the first one
    // left.
    QString program = home.mkdir(u"bin"_s) + u"/cdkorv"_s;
    QString photos = home.mkdir(u"photos"_s);
    // Full path of photos/pic.jpg, filled in by the constructor once the JPEG has been saved.
    QString picture;
    std::unique_ptr<cdk::Session> session;
    std::unique_ptr<cdk::ui::MainWindow> window;
    // Non-owning pointers into widgets of `window`, set at the end of the constructor and usable
    // while the window lives.
    BrowserCommands *browser = nullptr;
    QTreeView *tree = nullptr;
    cdk::ui::FileListView *list = nullptr;
    // Paths the RecordingOpener received, in the order the browser asked to open them.
    QStringList opened;

    Fixture()
    {
        // Each file holds its written bytes, so a.txt is 3 bytes and B.bin 100. Sub and sub are
        // two distinct folders, which needs a file system that tells letter case apart.
        home.write(u"photos/a.txt"_s, "abc");
        home.write(u"photos/B.bin"_s, QByteArray(100, 'b'));
        home.write(u"photos/Sub/x.txt"_s, "x");
        home.write(u"photos/Sub/deep/z.txt"_s, "zz");
        home.write(u"photos/sub/y.txt"_s, "yyyy");
        home.write(u"docs/readme.txt"_s, "read me");
        // A solid 640x480 picture gives the picture view a real JPEG to decode. qFatal ends the
        // whole run when no JPEG writer is available, since several tests rely on this file.
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        picture = home.file(u"photos/pic.jpg"_s);
        if (!image.save(picture, "JPG"))
            qFatal("cannot write a JPEG");
        // The Session has to exist before any volume is added, because AddFixtureVolume writes
        // into its catalogue's database directory.
        session = std::make_unique<cdk::Session>(program);
        addVolume(photos, u"Photos"_s);
        // Docs receives the number returned here. Its Complete flag is then cleared directly in
        // the Media table, so the tree labels it "(incomplete)" and its tooltip explains why.
        const std::int64_t docs = addVolume(home.file(u"docs"_s), u"Docs"_s);
        session->catalogue()
            ->connection()
            .prepare("UPDATE Media SET Complete = 0 WHERE MediaNum = ?1")
            .bind(1, docs)
            .run();
        // The window is built after both volumes exist, so its first reading of the tree shows
        // them. The resize and show give the views real geometry for the mouse clicks the tests
        // send to screen positions.
        window = std::make_unique<cdk::ui::MainWindow>(*session);
        window->resize(900, 700);
        window->show();
        browser = window->browser();
        // Replaces the browser's opener, so Run records paths in `opened` instead of launching
        // anything.
        browser->setDocumentOpener(std::make_unique<RecordingOpener>(opened));
        tree = browser->tree();
        list = browser->fileList();
    }

    // Catalogues the folder `root` as a volume named `name` and returns its number. An open window
    // does not show the volume until rebuildTree or a refresh reads the catalogue again.
    std::int64_t addVolume(const QString &root, const QString &name)
    {
        return cdk::test::AddFixtureVolume(session->catalogue()->databaseDirectory(), root, name);
    }

    // A fresh CatalogueBrowser on the session's catalogue, used to read back what the window
    // stored through its dialogs.
    cdk::CatalogueBrowser reader() { return cdk::CatalogueBrowser(*session->catalogue()); }

    // The catalogue node is row 0 of the tree's top level. Volumes are its children and folders
    // lie below them.
    QModelIndex root() const { return tree->model()->index(0, 0); }

    // Lists only children already loaded. A volume or folder not yet expanded gives an empty list,
    // because folders are read when their node opens.
    QStringList childTexts(const QModelIndex &parent) const
    {
        QStringList texts;
        for (int row = 0; row < tree->model()->rowCount(parent); ++row)
            texts << tree->model()->index(row, 0, parent).data().toString();
        return texts;
    }

    // Matches on NameRole rather than the shown text, so "Docs" finds the node displayed as "Docs
    // (incomplete)". Returns an invalid index when no loaded child has that name.
    QModelIndex child(const QModelIndex &parent, const QString &text) const
    {
        for (int row = 0; row < tree->model()->rowCount(parent); ++row)
            if (tree->model()->index(row, 0, parent).data(cdk::ui::NameRole).toString() == text)
                return tree->model()->index(row, 0, parent);
        return {};
    }

    // Scrolls first so the node's rectangle lies inside the viewport; a click at the centre of a
    // rectangle outside it would reach no node.
    void click(const QModelIndex &node)
    {
        tree->scrollTo(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
    }

    // The list's rows as "name|path|size".
    QStringList rows() const
    {
        // Column 2 holds a formatted size for a file, the word "Folder" for a folder row and
        // "Volume" for a volume row, as the listing tests expect.
        QStringList texts;
        const FileListModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << QStringList{model->index(row, 0).data().toString(),
                                 model->index(row, 1).data().toString(),
                                 model->index(row, 2).data().toString()}
                         .join(u'|');
        return texts;
    }

    // Names come in the model's current row order and include only rows already fetched, so a
    // paged list can return fewer names than its folder holds.
    QStringList names() const
    {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, 0).data(cdk::ui::NameRole).toString();
        return texts;
    }

    // Selects by row in the details view. QVERIFY2 inside a helper returns only from this helper,
    // so an unknown name records a failure while the caller carries on.
    void select(const QString &name)
    {
        const int row = names().indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list->detailsView()->selectRow(row);
    }

    // Reloads the tree from the catalogue so volumes added since the window opened appear, then
    // opens the root and clicks the named volume to list its root folder.
    void rebuildAndList(const QString &volume)
    {
        window->rebuildTree();
        tree->expand(root());
        click(child(root(), volume));
    }

    // Volume nodes are clickable only under an open root. Expanding a root that is already open
    // changes nothing, so this is fine to call at any point.
    void listPhotos()
    {
        tree->expand(root());
        click(child(root(), u"Photos"_s));
    }

    // Actions are found by their object name, the name the menus carry, such as "Refresh1" or
    // "ActionIcons".
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    // Looks up a line edit of a dialog by object name, such as "EditName" or "EditDesc".
    QLineEdit *field(QWidget *dialog, const char *name)
    {
        return dialog->findChild<QLineEdit *>(QLatin1String(name));
    }
};

// A thumbnail as the catalogue keeps one: a small JPEG of one colour.
QByteArray ThumbnailOf(QColor colour, QSize size = QSize(160, 120))
{
    // The solid fill lets any pixel of the decoded thumbnail be compared with the colour. JPEG
    // loss is why the tests compare with NearColour rather than exactly.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return cdk::test::Encoded(image, "JPG");
}

// Keeps the stored thumbnails of the listed rows: row number and JPEG.
void StoreThumbnails(Fixture &f, const QList<QPair<int, QByteArray>> &thumbnails)
{
    std::vector<cdk::StoredPicture> pictures;
    for (const auto &[row, jpeg] : thumbnails) {
        const QModelIndex index = f.list->model()->index(row, 0);
        // Each listed row supplies the catalogue file number and volume number that the store keys
        // the JPEG on.
        pictures.push_back(cdk::StoredPicture{index.data(cdk::ui::NumberRole).toLongLong(),
                                              index.data(cdk::ui::VolumeRole).toLongLong(), jpeg, 1, 1});
    }
    // All pictures go to the ThumbnailStore in one write. The store is opened on the catalogue's
    // database directory, apart from the window's own connection.
    cdk::ThumbnailStore(f.session->catalogue()->databaseDirectory()).write(pictures);
}

// Keeps `jpeg` as the stored thumbnail of the listed file `name`.
void StoreThumbnail(Fixture &f, const QString &name, const QByteArray &jpeg)
{
    // Resolves the name to its current row, so the list must already show the file when this is
    // called.
    const int row = f.names().indexOf(name);
    QVERIFY2(row >= 0, qPrintable(name));
    StoreThumbnails(f, {{row, jpeg}});
}

// Runs the real command-line tool on the fixture's catalogue, as another program would while the
// window is open; its exit status.
int RunCli(const QString &databaseDirectory, const QStringList &arguments)
{
    // Runs the binary whose path CDK_CLI_BINARY fixes at build time, with --db pointing at the
    // fixture's catalogue so both programs share one database.
    QProcess process;
    process.start(QStringLiteral(CDK_CLI_BINARY), QStringList{u"--db"_s, databaseDirectory} + arguments);
    // Gives up after 60 seconds and returns -1. A successful run never returns that, so the test's
    // comparison with 0 fails instead of hanging.
    if (!process.waitForFinished(60000))
        return -1;
    // A non-zero exit logs the tool's standard error, so the reason shows in the test output
    // beside the failed comparison.
    if (process.exitCode() != 0)
        qWarning("cdkorv-cli %s: %s", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return process.exitCode();
}

// Waits for a condition the window reaches on its own (a timer, a pause of the keys), long enough
// for a busy machine; the wait is a bound, not a measure.
constexpr int kSettles = 15000;

// Select-all and Delete empty the field before typing, so its text ends up exactly `text`, and an
// empty `text` leaves it empty as the empty-name case needs. Typed keys, unlike setText, emit
// textEdited, which the dialogs' edit handlers listen for.
void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the rows for the slot of
// the same name, which runs once per row.
class BrowserTest final : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the locale and the icon theme hold for every case that
    // follows.
    void initTestCase()
    {
        // Sizes and dates are written for people, in their language: these tests read English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The icons of file types come from the desktop's theme, which the offscreen platform
        // neither names nor looks for. Set before any row is shown: each type's icon is looked up once.
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() +
                                   QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, u"icons"_s,
                                                             QStandardPaths::LocateDirectory));
        QIcon::setThemeName(u"Adwaita"_s);
    }

    void theTreeReadsVolumesAndFoldersAsItIsExpanded()
    {
        Fixture f;
        // The catalogue node is labelled with the catalogue's name, shown above every volume.
        QCOMPARE(f.root().data().toString(), u"My Database"_s);
        QVERIFY(f.tree->isExpanded(f.root())); // the volumes show from the start, their folders do not
        f.tree->expand(f.root());
        QCOMPARE(f.childTexts(f.root()), (QStringList{u"Photos"_s, u"Docs (incomplete)"_s}));
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        QCOMPARE(cdk::ui::KindOf(photos.data(cdk::ui::KindRole)), ItemKind::Volume);
        // A volume promises children while holding none: hasChildren is true but rowCount is 0
        // until the node is expanded and its folders are read.
        QVERIFY(f.tree->model()->hasChildren(photos));
        QCOMPARE(f.tree->model()->rowCount(photos), 0);
        f.tree->expand(photos);
        QStringList folders = f.childTexts(photos);
        folders.sort();
        QCOMPARE(folders, (QStringList{u"Sub"_s, u"sub"_s})); // letter case makes two folders
        const QModelIndex sub = f.child(photos, u"Sub"_s);
        // PathRole carries the full path on disk from which the folder was catalogued.
        QCOMPARE(sub.data(cdk::ui::PathRole).toString(), f.photos + u"/Sub"_s);
        // Before they are read, a folder with sub-folders has an expand button, one without has none
        // (files do not count).
        QVERIFY(f.tree->model()->hasChildren(sub));
        QVERIFY(!f.tree->model()->hasChildren(f.child(photos, u"sub"_s)));
        QCOMPARE(f.tree->model()->rowCount(sub), 0);
        f.tree->expand(sub);
        QCOMPARE(f.childTexts(sub), QStringList{u"deep"_s});
        const QModelIndex deep = f.child(sub, u"deep"_s);
        // deep holds only z.txt and no folder, so it reports no children both before and after it
        // is expanded.
        QVERIFY(!f.tree->model()->hasChildren(deep));
        f.tree->expand(deep);
        QVERIFY(!f.tree->model()->hasChildren(deep));
        // The volume that did not finish tells so.
        const QModelIndex docs = f.child(f.root(), u"Docs"_s);
        // The tooltip explains the "(incomplete)" label that the fixture's Complete = 0 update
        // caused.
        QVERIFY(docs.data(Qt::ToolTipRole).toString().contains(u"did not finish"_s));
    }

    void aClickListsTheNodeAndTheSameFolderIsNotReadAgain()
    {
        Fixture f;
        f.tree->expand(f.root());
        f.click(f.root());
        // Clicking the catalogue lists its volumes as rows sorted by name, so Docs comes before
        // Photos even though Photos was added first.
        QCOMPARE(f.names(), (QStringList{u"Docs"_s, u"Photos"_s})); // by name
        // A volume row shows its root folder as the path and the word Volume in the size column.
        QCOMPARE(f.rows().back(), u"Photos|"_s + f.photos + u"|Volume"_s);

        f.click(f.child(f.root(), u"Photos"_s));
        QStringList rows = f.rows();
        // Sub-folders first, then the root folder's files, each by name.
        QCOMPARE(rows, (QStringList{u"Sub|"_s + f.photos + u"/Sub|Folder"_s, u"sub|"_s + f.photos + u"/sub|Folder"_s,
                                    u"a.txt|"_s + f.photos + u"|3 bytes"_s, u"B.bin|"_s + f.photos + u"|100 bytes"_s,
                                    u"pic.jpg|"_s + f.photos + u"|"_s + cdk::ui::SizeText(QFileInfo(f.picture).size())}));
        // The list's status labels give the volume's name in brackets and the path of the listed
        // folder.
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusVolume"_s)->text(), u"[Photos]"_s);
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusPath"_s)->text(), f.photos);

        // The same folder again: the rows (and the sort the user chose) stay.
        QSignalSpy reset(f.list->model(), &QAbstractItemModel::modelReset);
        // Clicking the node already listed must not reset the model, so a sort the user chose
        // survives.
        f.click(f.child(f.root(), u"Photos"_s));
        QCOMPARE(reset.count(), 0);
        // The catalogue's volumes are always read again.
        f.click(f.root());
        QCOMPARE(reset.count(), 1);
    }

    void sortingAlternatesAndKeepsFoldersWhereTheyBelong_data()
    {
        // Each row gives the column header to click, the names after the first and after the
        // second click, and the order the header shows after the first click.
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<int>("firstOrder");
        // The list starts by name: a click on "Filename" turns that order round.
        QTest::newRow("Filename") << int(FileListModel::NameColumn)
                                  << QStringList{u"sub"_s, u"Sub"_s, u"pic.jpg"_s, u"B.bin"_s, u"a.txt"_s}
                                  << QStringList{u"Sub"_s, u"sub"_s, u"a.txt"_s, u"B.bin"_s, u"pic.jpg"_s}
                                  << int(Qt::DescendingOrder);
        // Starting from name order, a first click on Size sorts ascending. By size, folders count
        // as the smallest entries, so they sit above the files ascending and drop below them
        // descending, while by name they stay on top both ways.
        QTest::newRow("Size") << int(FileListModel::SizeColumn)
                              << QStringList{u"Sub"_s, u"sub"_s, u"a.txt"_s, u"B.bin"_s, u"pic.jpg"_s}
                              << QStringList{u"pic.jpg"_s, u"B.bin"_s, u"a.txt"_s, u"Sub"_s, u"sub"_s}
                              << int(Qt::AscendingOrder);
    }

    void sortingAlternatesAndKeepsFoldersWhereTheyBelong()
    {
        QFETCH(int, column);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(int, firstOrder);
        Fixture f;
        f.listPhotos();
        QHeaderView *header = f.list->detailsView()->horizontalHeader();
        // Clicks 5 pixels into the section, so the hit lands on that section and not on its border
        // with the one before.
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.names(), first);
        QCOMPARE(int(header->sortIndicatorOrder()), firstOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.names(), second);
        // The second click reverses the order: 1 - firstOrder flips between Qt::AscendingOrder (0)
        // and Qt::DescendingOrder (1).
        QCOMPARE(int(header->sortIndicatorOrder()), 1 - firstOrder);
        // "Path" sorts nothing.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(FileListModel::PathColumn) + 5, 5));
        QCOMPARE(f.names(), second);
    }

    void aLongFolderIsReadPageByPageInEveryOrder()
    {
        Fixture f;
        // 1,100 files of sizes 0..1099 in one folder, more than two pages of the list.
        for (int i = 0; i < 1100; ++i)
            f.home.write(u"many/f%1.dat"_s.arg(i, 4, 10, QChar(u'0')), QByteArray((i * 7) % 1100, 'x'));
        // The files written above have zero-padded names, so name order is index order. Their
        // sizes (i * 7) % 1100 give each value 0..1099 exactly once, since 7 and 1100 share no
        // factor: i = 1 gives 7 and i = 158 gives 1106 - 1100 = 6.
        f.addVolume(f.home.file(u"many"_s), u"Many"_s);
        f.rebuildAndList(u"Many"_s);
        FileListModel *model = f.list->model();
        // Fewer rows than files, with canFetchMore still true, show that only the first page has
        // been read.
        QVERIFY(model->rowCount() < 1100);
        QVERIFY(model->canFetchMore({}));
        // Each pass scrolls to the bottom and processes events so the view can fetch one more
        // page. The ten passes bound the loop whether or not paging ever ends.
        const auto scrollToEnd = [&] {
            // The view asks for the next page each time it reaches the last row read.
            for (int i = 0; i < 10 && model->canFetchMore({}); ++i) {
                f.list->detailsView()->scrollToBottom();
                QCoreApplication::processEvents();
            }
        };
        scrollToEnd();
        QCOMPARE(model->rowCount(), 1100);
        // Sizes 0..1099, each once: descending, across the pages, nothing missing or twice.
        model->sortByColumn(FileListModel::SizeColumn);
        model->sortByColumn(FileListModel::SizeColumn);
        QVERIFY(model->rowCount() < 1100);
        scrollToEnd();
        QCOMPARE(model->rowCount(), 1100);
        // The tooltip holds the exact byte count, so row r must hold size 1099 - r: row 0 the
        // largest file, 1099 bytes, and row 1099 the empty one.
        for (int row = 0; row < 1100; ++row)
            QCOMPARE(model->index(row, 2).data(Qt::ToolTipRole).toString(), cdk::ui::ExactSizeText(1099 - row));
    }

    void aDoubleClickOnAFolderOpensItInTheTreeAndOnAFileDoesNothing()
    {
        Fixture f;
        f.listPhotos();
        f.select(u"a.txt"_s);
        // activated on a file row, which is what a double click or Enter sends, must leave the
        // listed folder as it was.
        emit f.list->detailsView()->activated(f.list->currentRow());
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusPath"_s)->text(), f.photos);

        const int row = f.names().indexOf(u"Sub"_s);
        const QTableView *view = f.list->detailsView();
        const QPoint at = view->visualRect(f.list->model()->index(row, 0)).center();
        // A double click as a user makes it: a click, then the second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        // A folder row opens its node in the tree: the node becomes current, is expanded, and its
        // contents deep and x.txt are listed.
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::PathRole).toString(), f.photos + u"/Sub"_s);
        QVERIFY(f.tree->isExpanded(f.tree->currentIndex()));
        QCOMPARE(f.names(), (QStringList{u"deep"_s, u"x.txt"_s}));
        // Enter on a folder row does the same.
        f.select(u"deep"_s);
        // Enter goes through the same activation, so the deep folder is listed and becomes the
        // tree's current node.
        QTest::keyClick(f.list->detailsView(), Qt::Key_Return);
        QCOMPARE(f.names(), QStringList{u"z.txt"_s});
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::NameRole).toString(), u"deep"_s);
    }

    void aChosenSearchHitOpensTheTreeAtItsFolder()
    {
        Fixture f;
        std::int64_t deep = 0;
        // Finds the catalogue number of Sub/deep among the folders of volume 1, which is Photos,
        // the first volume added.
        for (const cdk::FolderInfo &folder : f.reader().volumeFolders(1)) {
            if (folder.path == f.photos + u"/Sub/deep"_s)
                deep = folder.number;
        }
        // The hit emitted next passes volume 1, this folder and file 0. With file 0 the folder is
        // listed and no row is chosen, as the invalid currentRow shows.
        QVERIFY(deep > 0);
        // The tree holds "Sub" and "sub" side by side: the path is followed letter case and all.
        emit f.window->searchHitChosen(1, deep, 0);
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::PathRole).toString(), f.photos + u"/Sub/deep"_s);
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::NumberRole).toLongLong(), deep);
        QCOMPARE(f.names(), QStringList{u"z.txt"_s});
        QVERIFY(!f.list->currentRow().isValid());

        // A folder number 1000 past a real one is absent from this catalogue, so the window
        // reports it in the status bar instead of moving.
        emit f.window->searchHitChosen(1, deep + 1000, 0);
        QCOMPARE(f.window->statusBar()->currentMessage(), u"That folder is no longer in the catalogue"_s);
    }

    void runOpensTheRecordedFileOfAFileRowOnly()
    {
        Fixture f;
        f.listPhotos();
        QAction *run = f.action("ActionImageShow");
        f.select(u"Sub"_s);
        // Run is hidden while a folder row is selected, and calling openSelectedFile directly on
        // that row opens nothing.
        QVERIFY(!run->isVisible());
        f.browser->openSelectedFile();
        QVERIFY(f.opened.isEmpty());

        f.select(u"a.txt"_s);
        QVERIFY(run->isVisible());
        run->trigger();
        // The opener receives the full path: the folder the file was catalogued in, joined with
        // its name.
        QCOMPARE(f.opened, QStringList{f.photos + u"/a.txt"_s});

        // Its volume no longer mounted where it was added: told, nothing opened.
        QFile::remove(f.photos + u"/B.bin"_s);
        // B.bin is still listed from the catalogue even though it has been removed from disk.
        f.select(u"B.bin"_s);
        run->trigger();
        // Still one entry: the missing file was not handed to the opener.
        QCOMPARE(f.opened.size(), 1);
        // The warning is found as a child of the window. Its text must name the missing path and
        // say the volume is not mounted.
        auto *box = f.window->findChild<QMessageBox *>();
        QVERIFY(box);
        QVERIFY2(box->text().contains(f.photos + u"/B.bin"_s) && box->text().contains(u"mounted"_s),
                 qPrintable(box->text()));
    }

    void theContextMenusFollowTheSelection()
    {
        Fixture f;
        auto *treeMenu = f.window->findChild<QMenu *>(u"PopupMenuTree"_s);
        auto *itemMenu = f.window->findChild<QMenu *>(u"PopupMenuItem"_s);
        // Emits aboutToShow so the menu adjusts its entries to the current selection, then lists
        // the visible ones. Each entry is given by its object name, a dash for a separator, or the
        // submenu's own object name for an entry that has none.
        const auto shown = [](QMenu *menu) {
            emit menu->aboutToShow();
            QStringList names;
            for (QAction *entry : menu->actions())
                if (entry->isVisible())
                    names << (entry->isSeparator()            ? u"-"_s
                              : entry->objectName().isEmpty() ? entry->menu()->objectName()
                                                              : entry->objectName());
            return names;
        };
        // With no tree node chosen only the volume commands show, and Update and Verify are
        // disabled.
        f.tree->setCurrentIndex({});
        QCOMPARE(shown(treeMenu), (QStringList{u"UpdateVolume1"_s, u"VerifyVolume1"_s, u"Deletefromdatabase1"_s}));
        QVERIFY(!f.action("UpdateVolume1")->isEnabled());
        QVERIFY(!f.action("VerifyVolume1")->isEnabled());
        f.tree->expand(f.root());
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        f.tree->setCurrentIndex(photos);
        // A volume node shows every entry, with Export named after the volume in quotes.
        QCOMPARE(shown(treeMenu), (QStringList{u"Expand1"_s, u"-"_s, u"Exportto1"_s, u"UpdateVolume1"_s,
                                               u"VerifyVolume1"_s, u"Deletefromdatabase1"_s, u"-"_s, u"Properties1"_s}));
        QVERIFY(f.action("UpdateVolume1")->isEnabled());
        QVERIFY(f.action("VerifyVolume1")->isEnabled());
        QCOMPARE(f.action("Exportto1")->text(), u"Export \"Photos\" to..."_s);
        QVERIFY(f.action("Deletefromdatabase1")->isEnabled());
        QCOMPARE(f.action("Expand1")->text(), u"&Expand"_s);
        // Expand1 toggles the node. Its caption follows the node's state each time the menu is
        // about to show, so it reads Collapse once Photos is open.
        f.action("Expand1")->trigger();
        QVERIFY(f.tree->isExpanded(photos));
        shown(treeMenu);
        QCOMPARE(f.action("Expand1")->text(), u"&Collapse"_s);
        // A folder node drops Export and disables the commands that act on a whole volume.
        f.tree->setCurrentIndex(f.child(photos, u"Sub"_s));
        QVERIFY(!shown(treeMenu).contains(u"Exportto1"_s));
        QVERIFY(!f.action("Deletefromdatabase1")->isEnabled());
        QVERIFY(!f.action("UpdateVolume1")->isEnabled());

        f.listPhotos();
        // The item menu reflects the list selection: nothing selected, a folder row, then a file
        // row. Only the file offers Run and copying its MD5.
        f.list->detailsView()->clearSelection();
        QCOMPARE(shown(itemMenu), (QStringList{u"-"_s, u"View2"_s, u"-"_s}));
        f.select(u"Sub"_s);
        QCOMPARE(shown(itemMenu), (QStringList{u"-"_s, u"Properties2"_s}));
        f.select(u"a.txt"_s);
        QCOMPARE(shown(itemMenu),
                 (QStringList{u"Run1"_s, u"CopyMD5toclipboard1"_s, u"-"_s, u"Properties2"_s}));
    }

    void renamingAVolumeRefusesAnEmptyOrTakenNameAndStoresAGoodOne_data()
    {
        // Columns: the name typed into the dialog, a fragment of the refusal message (empty means
        // accepted), and the volume name expected afterwards.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString() << u"needs a name"_s << u"Photos"_s;
        // Docs is volume 2, so taking its name is refused with that volume's number in the
        // message.
        QTest::newRow("taken") << u"Docs"_s << u"already taken by volume 2"_s << u"Photos"_s;
        // A name containing a quote character must be stored exactly as typed.
        QTest::newRow("with an apostrophe") << u"Holiday's"_s << QString() << u"Holiday's"_s;
    }

    void renamingAVolumeRefusesAnEmptyOrTakenNameAndStoresAGoodOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, told);
        QFETCH(QString, stored);
        Fixture f;
        f.tree->expand(f.root());
        f.tree->setCurrentIndex(f.child(f.root(), u"Photos"_s));
        QStringList messages;
        bool closedAfterOk = false;
        // Registered before showNodeProperties opens the dialog; the handler receives the dialog
        // by its object name TFormProper and works on it while it is open.
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QCOMPARE(dialog->windowTitle(), u"Properties: Photos"_s);
            QCOMPARE(f.field(dialog, "EditType")->text(), u"Database Volume"_s);
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.photos);
            typeInto(f.field(dialog, "EditName"), name);
            typeInto(f.field(dialog, "EditDesc"), u"summer '04"_s);
            // A refusal shows a message box, so its handler is registered before OK is clicked, to
            // record the text and close the box.
            if (!told.isEmpty())
                OnModal(u"MessageBox"_s, [&](QWidget *box) {
                    messages << static_cast<QMessageBox *>(box)->text();
                    static_cast<QMessageBox *>(box)->accept();
                });
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
            // A refused name leaves the dialog open, so Cancel closes it and drops every edit, the
            // description included.
            closedAfterOk = !dialog->isVisible();
            if (!closedAfterOk)
                dialog->findChild<QPushButton *>(u"ButtonCancel"_s)->click();
        });
        f.browser->showNodeProperties();
        auto reader = f.reader();
        const auto volume = reader.volume(1);
        QCOMPARE(volume->name, stored);
        // The dialog closes on OK exactly when no refusal is expected.
        QCOMPARE(closedAfterOk, told.isEmpty());
        if (told.isEmpty()) {
            QVERIFY(messages.isEmpty());
            QCOMPARE(volume->description, u"summer '04"_s);
            // The tree shows the new name at once.
            QCOMPARE(f.childTexts(f.root()).front(), stored);
        } else {
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.front().contains(told), qPrintable(messages.front()));
            // Nothing of a refused store is kept, the description neither.
            QCOMPARE(volume->description, QString());
        }
    }

    void applyStoresOnceAndLaterChangesGoToTheSameVolume()
    {
        Fixture f;
        f.tree->expand(f.root());
        f.tree->setCurrentIndex(f.child(f.root(), u"Photos"_s));
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            auto *apply = dialog->findChild<QPushButton *>(u"ButtonApply"_s);
            // Apply starts disabled, is enabled by an edit, and is disabled again once it has
            // stored the change.
            QVERIFY(!apply->isEnabled());
            typeInto(f.field(dialog, "EditName"), u"Renamed"_s);
            QVERIFY(apply->isEnabled());
            apply->click();
            QVERIFY(!apply->isEnabled());
            // The title follows the stored name at once, without closing the dialog.
            QCOMPARE(dialog->windowTitle(), u"Properties: Renamed"_s);
            // After the rename, the description still goes to volume 1.
            typeInto(f.field(dialog, "EditDesc"), u"after"_s);
            // OK stores the description typed after the rename; it must reach volume 1, whose name
            // is now Renamed.
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showNodeProperties();
        auto reader = f.reader();
        QCOMPARE(reader.volume(1)->name, u"Renamed"_s);
        QCOMPARE(reader.volume(1)->description, u"after"_s);
    }

    void aFileDescriptionIsStoredOnceAndEditedInPlace()
    {
        Fixture f;
        f.listPhotos();
        f.select(u"a.txt"_s);
        // The file's catalogue number, used below to read its description back and to count its
        // rows in Descrs.
        const std::int64_t num = f.list->currentRow().data(cdk::ui::NumberRole).toLongLong();
        // Two rounds of the dialog: the first stores a new description and the second edits the
        // one just stored.
        for (const QString &text : {u"first"_s, u"second"_s}) {
            OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
                QCOMPARE(f.field(dialog, "EditSize")->text(), u"3 bytes"_s);
                QCOMPARE(f.field(dialog, "EditVolume")->text(), u"Photos"_s);
                QVERIFY(f.field(dialog, "EditName")->isReadOnly());
                QVERIFY(f.field(dialog, "EditMD5")->isReadOnly());
                QCOMPARE(f.field(dialog, "EditCRC32")->text(), u"352441C2"_s); // CRC32 of "abc"
                typeInto(f.field(dialog, "EditDesc"), text);
                dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
            });
            f.browser->showRowProperties();
            QCOMPARE(f.reader().file(num)->description, text);
        }
        // Exactly one Descrs row for the file after two saves: the second OK updated the row
        // written by the first instead of adding another.
        cdk::db::Statement count =
            f.session->catalogue()->connection().prepare("SELECT count(*) FROM Descrs WHERE FileNum = ?1");
        count.bind(1, num);
        QVERIFY(count.step());
        QCOMPARE(count.int64(0), 1);
        // Cancel stores nothing.
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            // The text typed before Cancel must leave the description from the second round in
            // place.
            typeInto(f.field(dialog, "EditDesc"), u"dropped"_s);
            dialog->findChild<QPushButton *>(u"ButtonCancel"_s)->click();
        });
        f.browser->showRowProperties();
        QCOMPARE(f.reader().file(num)->description, u"second"_s);
    }

    void theCatalogueAndAFolderShowWhatTheyHold()
    {
        Fixture f;
        f.tree->expand(f.root());
        f.tree->setCurrentIndex(f.root());
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            // For the catalogue node the Volume field counts the volumes, and the fixture holds
            // two.
            QCOMPARE(f.field(dialog, "EditVolume")->text(), u"2"_s);
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.session->catalogue()->databaseDirectory());
            QVERIFY2(f.field(dialog, "EditSize")->text().endsWith(u" bytes)"_s),
                     qPrintable(f.field(dialog, "EditSize")->text())); // a catalogue file takes KiBs
            QVERIFY(f.field(dialog, "EditDesc")->isReadOnly());
            // The catalogue node has no checksum, so its CRC32 field is hidden, and its
            // description cannot be edited.
            QVERIFY(f.field(dialog, "EditCRC32")->isHidden());
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showNodeProperties();
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        f.tree->expand(photos);
        f.tree->setCurrentIndex(f.child(photos, u"Sub"_s));
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.photos + u"/Sub"_s);
            // Sub holds one file, x.txt; the file in deep, a sub-folder, is not counted.
            QCOMPARE(f.field(dialog, "EditSize")->text(), u"1"_s); // files inside: a count
            QCOMPARE(f.field(dialog, "EditVolume")->text(), u"Photos"_s);
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showNodeProperties();
    }

    void theMd5IsCopiedOnlyWhereOneWasRead()
    {
        Fixture f;
        const QString md5Tree = f.home.mkdir(u"md5"_s);
        f.home.write(u"md5/abc.txt"_s, "abc");
        // Passing true to AddFixtureVolume gives the Sums volume recorded MD5 sums, which the copy
        // below relies on. The Photos volume, added without it, has none.
        QVERIFY(cdk::test::AddFixtureVolume(f.session->catalogue()->databaseDirectory(), md5Tree, u"Sums"_s,
                                            true) > 0);
        f.rebuildAndList(u"Sums"_s);
        // A known clipboard text, so a clipboard left unchanged can be told apart from a copy.
        QApplication::clipboard()->setText(u"before"_s);
        f.select(u"abc.txt"_s);
        f.action("CopyMD5toclipboard1")->trigger();
        // The clipboard receives the digest the catalogue recorded for abc.txt, as upper-case hex.
        QCOMPARE(QApplication::clipboard()->text(), u"900150983CD24FB0D6963F7D28E17F72"_s);
        // Catalogued without MD5: the clipboard is left alone.
        QApplication::clipboard()->setText(u"before"_s);
        f.listPhotos();
        f.select(u"a.txt"_s);
        f.action("CopyMD5toclipboard1")->trigger();
        QCOMPARE(QApplication::clipboard()->text(), u"before"_s);
    }

    void aPictureIsDecodedShownAndKeptOpenForOtherFiles()
    {
        Fixture f;
        auto *panel = f.window->findChild<QWidget *>(u"PanelB"_s);
        // The picture panel starts hidden and is shown the first time a picture is selected.
        QVERIFY(panel->isHidden());
        cdk::ui::PictureView *view = f.browser->picture();
        f.listPhotos();
        f.select(u"pic.jpg"_s);
        // QTRY_VERIFY allows the picture to arrive after the selection call returns.
        QTRY_VERIFY(view->hasPicture());
        QCOMPARE(view->picture().size(), QSize(640, 480));
        QVERIFY(!panel->isHidden());
        // Showing the panel also checks its menu action, so the menu agrees with what is on
        // screen.
        QVERIFY(f.action("Pictureview1")->isChecked());

        // Another file is no picture: the view is cleared, the panel the user has stays.
        f.select(u"a.txt"_s);
        QVERIFY(!view->hasPicture());
        QVERIFY(!panel->isHidden());
        f.select(u"Sub"_s);
        QVERIFY(!panel->isHidden());

        // A file named .jpg that is no picture is told in the status bar.
        f.home.write(u"photos/broken.jpg"_s, "not a picture");
        // broken.jpg is written after Photos was catalogued, so the folder is catalogued again as
        // Again and listed to get a row for the new file.
        f.addVolume(f.photos, u"Again"_s);
        f.rebuildAndList(u"Again"_s);
        f.select(u"broken.jpg"_s);
        // Decoding a file that is not a picture puts its name in the status bar and leaves the
        // view empty.
        QTRY_VERIFY(f.window->statusBar()->currentMessage().contains(u"broken.jpg"_s));
        QVERIFY(!view->hasPicture());
    }

    // With its volume at hand a picture shows itself; without it, the catalogue's thumbnail, marked
    // as such, also for a picture whose name does not say JPEG. A file the catalogue has no
    // thumbnail of shows nothing when it is not at hand.
    void aPictureNotAtHandShowsTheCataloguesThumbnailMarked()
    {
        Fixture f;
        // A PNG and a plain JPEG are added to photos, and the folder is catalogued again as Again
        // so both get rows. Again stays the listed volume for the rest of the test.
        const QString png = f.home.file(u"photos/drawing.png"_s);
        QImage drawing(300, 200, QImage::Format_RGB32);
        drawing.fill(Qt::yellow);
        QVERIFY(drawing.save(png, "PNG"));
        QImage plain(50, 50, QImage::Format_RGB32);
        plain.fill(Qt::white);
        QVERIFY(plain.save(f.home.file(u"photos/plain.jpg"_s), "JPG"));
        f.addVolume(f.photos, u"Again"_s);
        f.rebuildAndList(u"Again"_s);
        // Thumbnails are stored for pic.jpg and drawing.png only; plain.jpg has none, which gives
        // the last case.
        StoreThumbnail(f, u"pic.jpg"_s, ThumbnailOf(Qt::blue));
        StoreThumbnail(f, u"drawing.png"_s, ThumbnailOf(Qt::red, QSize(120, 80)));
        cdk::ui::PictureView *view = f.browser->picture();
        auto *mark = view->findChild<QLabel *>(u"LabelFromCatalogue"_s);
        QVERIFY(mark);
        auto *panel = f.window->findChild<QWidget *>(u"PanelB"_s);

        // One case per selection: the file, whether photos is in place, and the size and colour of
        // what must be shown.
        struct Case
        {
            QString name;
            bool atHand;
            QSize size; // of the picture shown; empty for none
            QColor colour;
        };
        const QList<Case> cases{
            {u"pic.jpg"_s, true, QSize(640, 480), Qt::darkGreen},
            {u"drawing.png"_s, true, QSize(300, 200), Qt::yellow},
            {u"pic.jpg"_s, false, QSize(160, 120), Qt::blue},
            {u"drawing.png"_s, false, QSize(120, 80), Qt::red},
            {u"plain.jpg"_s, false, QSize(), {}},
        };
        const QString away = f.home.file(u"elsewhere"_s);
        for (const Case &c : cases) {
            const QString what = c.name + (c.atHand ? u" at hand"_s : u" not at hand"_s);
            // Moves photos to elsewhere or back only when the case needs the other state, so the
            // volume's path exists exactly when atHand is true.
            if (c.atHand != QFileInfo::exists(f.photos))
                QVERIFY(c.atHand ? QDir().rename(away, f.photos) : QDir().rename(f.photos, away));
            // Selecting a.txt first clears the view, so each case starts with no picture and waits
            // for a new pictureSettled.
            f.select(u"a.txt"_s);
            QVERIFY(!view->hasPicture());
            // The spy is created before the selection, so pictureSettled is caught even if it is
            // emitted during the select call.
            QSignalSpy settled(view, &cdk::ui::PictureView::pictureSettled);
            f.select(c.name);
            QTRY_VERIFY2(!settled.isEmpty(), qPrintable(what));
            // A file with no thumbnail that is not at hand settles with nothing shown and the mark
            // hidden.
            if (c.size.isEmpty()) {
                QVERIFY2(!view->hasPicture(), qPrintable(what));
                QVERIFY2(mark->isHidden(), qPrintable(what));
                continue;
            }
            QVERIFY2(view->hasPicture(), qPrintable(what));
            QCOMPARE(view->picture().size(), c.size);
            // Samples the centre pixel of what is shown: for the 640x480 picture that is (320,
            // 240), for the 120x80 thumbnail (60, 40).
            const QRgb middle = view->picture().pixel(c.size.width() / 2, c.size.height() / 2);
            QVERIFY2(NearColour(QColor(middle), c.colour), qPrintable(what));
            // The view reports a thumbnail, and shows the mark, exactly when the file itself was
            // not at hand.
            QCOMPARE(view->showsThumbnail(), !c.atHand);
            QCOMPARE(mark->isVisibleTo(view), !c.atHand);
            QVERIFY(!panel->isHidden());
        }
        QCOMPARE(mark->text(), u"from the catalogue"_s);

        // Chosen under large icons, as in the details.
        f.action("ActionIcons")->trigger();
        // The last case left photos moved away, so pic.jpg chosen by a click in the icon view
        // shows its stored thumbnail.
        QListView *icons = f.list->iconView();
        const QModelIndex pic = f.list->model()->index(f.names().indexOf(u"pic.jpg"_s), 0);
        f.select(u"a.txt"_s);
        QVERIFY(!view->hasPicture());
        icons->scrollTo(pic);
        QTest::mouseClick(icons->viewport(), Qt::LeftButton, {}, icons->visualRect(pic).center());
        QCOMPARE(f.list->currentRow().row(), pic.row());
        QTRY_VERIFY(view->hasPicture());
        QVERIFY(view->showsThumbnail());
    }

    // Under large icons a picture shows its stored thumbnail, read when its row is on screen and not
    // before; other files keep their type's icon, and so does every file in the other styles.
    void largeIconsShowTheThumbnailsOfTheRowsOnScreen()
    {
        Fixture f;
        constexpr int kFiles = 300;
        for (int i = 0; i < kFiles; ++i)
            f.home.write(u"many/%1.jpg"_s.arg(i, 3, 10, QChar(u'0')), "x");
        // The 300 .jpg files each hold the single byte "x", not a real picture, so only a stored
        // thumbnail can give one a picture icon. Their zero-padded names sort before "zz
        // notes.txt", putting the text file last.
        f.home.write(u"many/zz notes.txt"_s, "notes");
        f.addVolume(f.home.file(u"many"_s), u"Many"_s);
        f.rebuildAndList(u"Many"_s);
        QCOMPARE(f.list->model()->rowCount(), kFiles + 1);
        // Listed by name, the pictures are the first rows.
        const QByteArray blue = ThumbnailOf(Qt::blue);
        const QByteArray red = ThumbnailOf(Qt::red);
        QList<QPair<int, QByteArray>> thumbnails;
        // Odd rows get blue thumbnails and even rows red, so each row's expected colour follows
        // from its row number alone.
        for (int row = 0; row < kFiles; ++row)
            thumbnails.append({row, row % 2 ? blue : red});
        StoreThumbnails(f, thumbnails);
        const auto decoration = [&](int row) {
            return f.list->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
        };
        // A theme icon has a name while a thumbnail icon has none. The centre of its 96x96 pixmap
        // must then be near the row's colour.
        const auto showsThumbnail = [&](int row) {
            const QIcon icon = decoration(row);
            if (!icon.name().isEmpty())
                return false;
            const QImage image = icon.pixmap(QSize(96, 96)).toImage();
            return NearColour(image.pixelColor(image.width() / 2, image.height() / 2), row % 2 ? Qt::blue : Qt::red);
        };

        // Details: every file its type's icon.
        QVERIFY(!decoration(0).name().isEmpty());
        // Large icons start the reading of thumbnails for the rows on screen; the details view
        // showed row 0 with its type's icon.
        f.action("ActionIcons")->trigger();
        QListView *icons = f.list->iconView();
        // Large icons are 96 pixels square, the size at which showsThumbnail samples the pixmap.
        QCOMPARE(icons->iconSize(), QSize(96, 96));
        QTRY_VERIFY(showsThumbnail(0));
        QTRY_VERIFY(showsThumbnail(1));
        // Far below the screen nothing was read.
        QVERIFY(!icons->viewport()->rect().intersects(icons->visualRect(f.list->model()->index(kFiles - 1, 0))));
        // The last picture's cell lies outside the viewport, so its icon is not yet a thumbnail.
        QVERIFY(!showsThumbnail(kFiles - 1));
        // Scrolled to, it is.
        icons->scrollToBottom();
        // Once scrolled into view, the last picture's thumbnail is read.
        QTRY_VERIFY(showsThumbnail(kFiles - 1));
        const int notes = f.names().indexOf(u"zz notes.txt"_s);
        // The text file keeps its type's named icon even on screen under large icons.
        QVERIFY(!decoration(notes).name().isEmpty());

        // Switching to small icons puts row 0 back on its type's icon.
        f.action("ActionSmallIcons")->trigger();
        QVERIFY(!decoration(0).name().isEmpty());
    }

    // Properties of a picture show the catalogue's thumbnail of it, its disk at hand or not; of a file
    // the catalogue keeps none of, nothing.
    void propertiesOfAPictureShowItsThumbnail()
    {
        Fixture f;
        f.listPhotos();
        // Stored while the list shows Photos; the folder is then moved away, so neither file is at
        // hand when its properties open.
        StoreThumbnail(f, u"pic.jpg"_s, ThumbnailOf(Qt::magenta, QSize(160, 90)));
        QVERIFY(QDir().rename(f.photos, f.home.file(u"away"_s)));
        for (const QString &name : {u"pic.jpg"_s, u"a.txt"_s}) {
            f.select(name);
            // `seen` proves the handler ran, that is, the properties dialog really opened for this
            // file.
            bool seen = false;
            OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
                auto *thumbnail = dialog->findChild<QLabel *>(u"ImageThumbnail"_s);
                QVERIFY(thumbnail);
                if (name == u"pic.jpg"_s) {
                    QVERIFY(thumbnail->isVisibleTo(dialog));
                    const QImage image = thumbnail->pixmap().toImage();
                    // The thumbnail shows at its stored size, 160x90, so its centre pixel is at
                    // (80, 45).
                    QCOMPARE(image.size(), QSize(160, 90));
                    QVERIFY(NearColour(image.pixelColor(80, 45), Qt::magenta));
                } else {
                    QVERIFY(thumbnail->isHidden());
                }
                seen = true;
                dialog->findChild<QPushButton *>(u"ButtonCancel"_s)->click();
            });
            f.browser->showRowProperties();
            QVERIFY2(seen, qPrintable(name));
        }
    }

    void atItsOwnSizeAPictureIsDraggedWithTheLeftButtonOnly()
    {
        TempDir dir;
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.file(u"big.jpg"_s), "JPG"));
        // A standalone view, without a window around it, sized smaller than the 640x480 picture so
        // it has to fit the picture or scroll.
        cdk::ui::PictureView view;
        QSignalSpy autoSize(&view, &cdk::ui::PictureView::autoSizeChanged);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Shows the file named by the record as the catalogue would; QTRY then waits for it to be
        // decoded.
        view.showCatalogued({dir.file(u"big.jpg"_s), 1, dir.path(), true});
        QTRY_VERIFY(view.hasPicture());
        QWidget *canvas = view.findChild<QWidget *>(u"ImgView"_s);
        QVERIFY(canvas->width() <= view.viewport()->width()); // fitted
        // Stretch1 turns fitting off: autoSizeChanged fires once and the canvas takes the
        // picture's own 640x480.
        view.findChild<QAction *>(u"Stretch1"_s)->trigger();
        QCOMPARE(autoSize.count(), 1);
        QCOMPARE(canvas->size(), QSize(640, 480));
        QScrollBar *horizontal = view.horizontalScrollBar();
        QScrollBar *vertical = view.verticalScrollBar();
        horizontal->setValue(0);
        vertical->setValue(0);
        // A right-button drag from (100, 100) to (60, 70) must leave both scroll bars where they
        // were.
        QTest::mousePress(canvas, Qt::RightButton, {}, QPoint(100, 100));
        QTest::mouseMove(canvas, QPoint(60, 70));
        QTest::mouseRelease(canvas, Qt::RightButton, {}, QPoint(60, 70));
        QCOMPARE(horizontal->value(), 0);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
        // Built by hand so the move carries Qt::LeftButton as the held button. A drag of 100 - 60
        // = 40 left and 100 - 70 = 30 up scrolls right by 40 and down by 30.
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 70), canvas->mapToGlobal(QPointF(60, 70)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(60, 70));
        QCOMPARE(horizontal->value(), 40);
        QCOMPARE(vertical->value(), 30);
    }

    void aRebuildListsANewVolumeAndKeepsTheRootOpen()
    {
        Fixture f;
        f.tree->expand(f.root());
        // Catalogues the docs folder a second time as Third, behind the open window.
        const std::int64_t added = f.addVolume(f.home.file(u"docs"_s), u"Third"_s);
        f.window->rebuildTree();
        QVERIFY(f.tree->isExpanded(f.root()));
        QCOMPARE(f.childTexts(f.root()), (QStringList{u"Photos"_s, u"Docs (incomplete)"_s, u"Third"_s}));
        // The new node carries the number addVolume returned, so it maps to the volume just added.
        QCOMPARE(f.child(f.root(), u"Third"_s).data(cdk::ui::NumberRole).toLongLong(), added);
    }

    void theWindowFollowsChangesMadeByAnotherProgram()
    {
        Fixture f;
        const QString db = f.session->catalogue()->databaseDirectory();
        // The user has opened Photos and its Sub, listed Photos and picked a.txt.
        f.listPhotos();
        f.tree->expand(f.child(f.root(), u"Photos"_s));
        f.tree->expand(f.child(f.child(f.root(), u"Photos"_s), u"Sub"_s));
        f.select(u"a.txt"_s);
        // After each outside change, the open nodes, the current tree node and the selected row
        // must survive. Once Photos is renamed, it is found under the name Holiday.
        const auto userStateKept = [&] {
            const QModelIndex photos = f.child(f.root(), u"Photos"_s).isValid() ? f.child(f.root(), u"Photos"_s)
                                                                                 : f.child(f.root(), u"Holiday"_s);
            QVERIFY(f.tree->isExpanded(photos));
            QVERIFY(f.tree->isExpanded(f.child(photos, u"Sub"_s)));
            QCOMPARE(f.tree->currentIndex(), photos);
            QCOMPARE(f.list->currentRow().data(cdk::ui::NameRole).toString(), u"a.txt"_s);
        };

        // A volume added by the command-line tool shows without a click.
        f.home.write(u"new/n.txt"_s, "n");
        // The tool writes through its own connection, so only the window's watch on the catalogue
        // can bring New into the tree; QTRY waits at most kSettles.
        QCOMPARE(RunCli(db, {u"add"_s, f.home.file(u"new"_s), u"--name"_s, u"New"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.childTexts(f.root()).contains(u"New"_s), kSettles);
        userStateKept();

        // Renamed by another program: the tree and the list's header follow.
        {
            // A second Catalogue on the same directory renames volume 1 and is closed at the end
            // of the block.
            cdk::Catalogue other(db);
            other.connection().exec("UPDATE Media SET MediaName = 'Holiday' WHERE MediaNum = 1");
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.list->findChild<QLabel *>(u"StatusVolume"_s)->text(), u"[Holiday]"_s, kSettles);
        QCOMPARE(f.childTexts(f.root()), (QStringList{u"Holiday"_s, u"Docs (incomplete)"_s, u"New"_s}));
        userStateKept();

        // Deleted: gone from the tree, and the list shows what is above it, the catalogue.
        QCOMPARE(RunCli(db, {u"delete-volume"_s, u"1"_s, u"--yes"_s}), 0);
        // Deleting volume 1, whose folder was listed, removes it from the tree and lists the
        // catalogue's remaining volumes.
        QTRY_COMPARE_WITH_TIMEOUT(f.childTexts(f.root()), (QStringList{u"Docs (incomplete)"_s, u"New"_s}), kSettles);
        QCOMPARE(f.names(), (QStringList{u"Docs"_s, u"New"_s}));

        // Cleared: nothing is left, and the list area says what to do first.
        QVERIFY(!f.list->firstStepsShown());
        // Clearing leaves no volume, so the list area switches to its first-steps panel and both
        // models end empty.
        QCOMPARE(RunCli(db, {u"clear"_s, u"--yes"_s}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.list->firstStepsShown(), kSettles);
        QCOMPARE(f.tree->model()->rowCount(f.root()), 0);
        QCOMPARE(f.list->model()->rowCount(), 0);
    }

    void theWindowsOwnChangesAndRefreshShowAtOnce()
    {
        Fixture f;
        QAction *refresh = f.action("Refresh1");
        QVERIFY(refresh);
        // Refresh sits in the View menu and is shown beside its F5 shortcut.
        QVERIFY(f.window->findChild<QMenu *>(u"View1"_s)->actions().contains(refresh));
        f.tree->expand(f.root());
        f.click(f.root());
        f.select(u"Photos"_s);
        const QString photosPath = f.photos;

        // Written through the window's own connection, which the watch does not see: Refresh does.
        f.session->catalogue()->connection().exec("UPDATE Media SET MediaName = 'Renamed' WHERE MediaNum = 1");
        refresh->trigger();
        // Volumes are listed by name, so Docs comes before Renamed.
        QCOMPARE(f.names(), (QStringList{u"Docs"_s, u"Renamed"_s}));
        QCOMPARE(f.childTexts(f.root()).front(), u"Renamed"_s);
        // The selected row is the same volume under its new name.
        QCOMPARE(f.list->currentRow().data(cdk::ui::PathRole).toString(), photosPath);

        // F5 refreshes too, at once, and the menu shows it beside the command.
        QCOMPARE(refresh->shortcut(), QKeySequence(Qt::Key_F5));
        // The window must be active for the F5 shortcut to reach the action.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.session->catalogue()->connection().exec("UPDATE Media SET MediaName = 'Pressed' WHERE MediaNum = 1");
        QTest::keyClick(f.tree, Qt::Key_F5);
        QCOMPARE(f.names(), (QStringList{u"Docs"_s, u"Pressed"_s}));
        QCOMPARE(f.childTexts(f.root()).front(), u"Pressed"_s);

        // A command of the window's that deletes or clears ends as the window's commands end.
        cdk::JobProgress progress;
        // Delete and clear run through the maintenance functions with a progress object and a
        // recording reporter; rebuildTree follows each, as it does when a command of the window
        // ends.
        cdk::test::RecordingReporter reporter;
        // Volume 2 is Docs, so only Pressed is left listed.
        cdk::DeleteVolume(*f.session->catalogue(), 2, progress, reporter);
        f.window->rebuildTree();
        QCOMPARE(f.names(), QStringList{u"Pressed"_s});
        QCOMPARE(f.childTexts(f.root()), QStringList{u"Pressed"_s});
        cdk::ClearCatalogue(*f.session->catalogue(), progress, reporter);
        f.window->rebuildTree();
        QCOMPARE(f.names(), QStringList{});
        QVERIFY(f.list->firstStepsShown());
    }

    void foldersAndFilesComeByNameAsPeopleReadThemAndKeepTheChosenOrder()
    {
        Fixture f;
        // Text order would put file10 before file2; natural order puts it after. The mixed letter
        // case shows case is ignored, giving File1, file2, file10 and D1, d9, d10.
        f.home.write(u"num/file10.txt"_s, "1");
        f.home.write(u"num/file2.txt"_s, QByteArray(30, '2'));
        f.home.write(u"num/File1.txt"_s, QByteArray(20, '1'));
        for (const QString &folder : {u"d10"_s, u"d9"_s, u"D1"_s})
            f.home.write(u"num/"_s + folder + u"/x"_s, "x");
        f.addVolume(f.home.file(u"num"_s), u"Numbers"_s);
        f.rebuildAndList(u"Numbers"_s);
        QCOMPARE(f.names(), (QStringList{u"D1"_s, u"d9"_s, u"d10"_s, u"File1.txt"_s, u"file2.txt"_s, u"file10.txt"_s}));
        const QModelIndex numbers = f.child(f.root(), u"Numbers"_s);
        f.tree->expand(numbers);
        QCOMPARE(f.childTexts(numbers), (QStringList{u"D1"_s, u"d9"_s, u"d10"_s}));

        // "Size" chosen in the header: it stays for the next folder and for the next start.
        QHeaderView *header = f.list->detailsView()->horizontalHeader();
        // Size ascending keeps the folders first, then file10 (1 byte), File1 (20) and file2 (30).
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(FileListModel::SizeColumn) + 5, header->height() / 2));
        QCOMPARE(f.names(), (QStringList{u"D1"_s, u"d9"_s, u"d10"_s, u"file10.txt"_s, u"File1.txt"_s, u"file2.txt"_s}));
        f.listPhotos();
        // Photos listed next keeps the size order: a.txt (3), B.bin (100), then pic.jpg.
        QCOMPARE(f.names(), (QStringList{u"Sub"_s, u"sub"_s, u"a.txt"_s, u"B.bin"_s, u"pic.jpg"_s}));
        QCOMPARE(header->sortIndicatorSection(), int(FileListModel::SizeColumn));
        // Closing the window stores the order. A new Session on the same program path reads the
        // stored value 2, and a window built on it sorts by size ascending.
        f.window->close();
        cdk::Session next(f.program);
        QCOMPARE(next.settings().listOrder, 2);
        cdk::ui::MainWindow again(next);
        QCOMPARE(again.browser()->fileList()->model()->order(), cdk::ListingOrder::SizeAscending);
    }

    void theKeyboardListsTheTreeAndWalksTheHistory()
    {
        Fixture f;
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto *volumeLabel = f.list->findChild<QLabel *>(u"StatusVolume"_s);
        auto *pathLabel = f.list->findChild<QLabel *>(u"StatusPath"_s);
        f.tree->setFocus();
        f.tree->setCurrentIndex(f.root());
        // Arrow keys choose a node; it is listed once the keys rest.
        QTest::keyClick(f.tree, Qt::Key_Down);
        // Down from the catalogue selects Photos; the list follows only after the keys pause,
        // hence the timed wait.
        QTRY_COMPARE_WITH_TIMEOUT(volumeLabel->text(), u"[Photos]"_s, kSettles);
        // Right opens Photos, and Down then moves onto its first folder, Sub.
        QTest::keyClick(f.tree, Qt::Key_Right); // opens Photos
        QTest::keyClick(f.tree, Qt::Key_Down);
        QTRY_COMPARE_WITH_TIMEOUT(pathLabel->text(), f.photos + u"/Sub"_s, kSettles);

        // Each step names the widget to focus, the key and the path expected afterwards in the
        // status label and at the tree's current node; an empty path means the catalogue.
        const struct
        {
            QWidget *focus;
            QKeyCombination key;
            QString path; // listed after the key
        } steps[] = {
            {f.tree, QKeyCombination(Qt::Key_Backspace), f.photos},                  // the parent
            {f.list->detailsView(), QKeyCombination(Qt::ALT, Qt::Key_Up), QString()}, // the catalogue
            {f.list->detailsView(), QKeyCombination(Qt::ALT, Qt::Key_Left), f.photos},
            {f.tree, QKeyCombination(Qt::ALT, Qt::Key_Left), f.photos + u"/Sub"_s},
            {f.tree, QKeyCombination(Qt::ALT, Qt::Key_Right), f.photos},
            {f.tree, QKeyCombination(Qt::ALT, Qt::Key_Right), QString()},
            {f.tree, QKeyCombination(Qt::ALT, Qt::Key_Right), QString()}, // nothing further
        };
        // From Sub: Backspace goes to Photos and Alt+Up to the catalogue. Alt+Left then walks back
        // to Photos and Sub, Alt+Right forward to Photos and the catalogue, and a third Alt+Right
        // at the end of the history changes nothing.
        for (const auto &step : steps) {
            step.focus->setFocus();
            QTest::keyClick(step.focus, step.key.key(), step.key.keyboardModifiers());
            QCOMPARE(pathLabel->text(), step.path);
            // The tree shows where the list is.
            QCOMPARE(f.tree->currentIndex().data(cdk::ui::PathRole).toString(), step.path);
        }
    }

    void sizesAndDatesReadAsPeopleReadThemWithTheBytesAtHand()
    {
        Fixture f;
        // 1536 KiB is 1,572,864 bytes, shown as 1.5 MiB, with the exact count in the tooltip and
        // in the dialog.
        const QString movie = f.home.write(u"big/movie.mkv"_s, QByteArray(1536 * 1024, 'm'));
        f.home.write(u"big/inner/x.txt"_s, "x");
        const QDateTime taken(QDate(2020, 5, 17), QTime(8, 30));
        QFile file(movie);
        // The modification time is set on disk before cataloguing, so the catalogue records it.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(taken, QFileDevice::FileModificationTime));
        file.close();
        f.addVolume(f.home.file(u"big"_s), u"Big"_s);
        f.rebuildAndList(u"Big"_s);
        FileListModel *model = f.list->model();
        QCOMPARE(f.names(), (QStringList{u"inner"_s, u"movie.mkv"_s}));
        QCOMPARE(model->headerData(FileListModel::ModifiedColumn, Qt::Horizontal, Qt::DisplayRole).toString(),
                 u"Modified"_s);
        // Row 1 is movie.mkv, because the folder inner is listed first.
        QCOMPARE(model->index(1, FileListModel::SizeColumn).data().toString(), u"1.5 MiB"_s);
        QCOMPARE(model->index(1, FileListModel::SizeColumn).data(Qt::ToolTipRole).toString(), u"1,572,864 bytes"_s);
        QCOMPARE(model->index(1, FileListModel::ModifiedColumn).data().toString(),
                 QLocale().toString(taken, QLocale::ShortFormat));
        QCOMPARE(model->index(0, FileListModel::ModifiedColumn).data().toString(), QString()); // a folder
        f.select(u"movie.mkv"_s);
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QCOMPARE(f.field(dialog, "EditSize")->text(), u"1.5 MiB (1,572,864 bytes)"_s);
            QVERIFY(f.field(dialog, "EditModified")->isVisible());
            QCOMPARE(f.field(dialog, "EditModified")->text(), QLocale().toString(taken, QLocale::LongFormat));
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showRowProperties();
        // A file of a catalogue that holds no time for it shows no date, and no empty field.
        f.session->catalogue()->connection().exec("UPDATE ImageCo SET ModTime = NULL");
        // After every file's ModTime is cleared, Big is listed again so its rows are read anew
        // from the catalogue.
        f.rebuildAndList(u"Big"_s);
        QCOMPARE(model->index(1, FileListModel::ModifiedColumn).data().toString(), QString());
        f.select(u"movie.mkv"_s);
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QVERIFY(f.field(dialog, "EditModified")->isHidden());
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showRowProperties();
    }

    void everyStyleShowsWholeNamesAndFilesTheIconOfTheirType()
    {
        Fixture f;
        const QString longName = u"a rather long name of a holiday picture from 2019.txt"_s;
        f.home.write(u"photos/"_s + longName, "l");
        f.addVolume(f.photos, u"Again"_s);
        f.rebuildAndList(u"Again"_s);
        QListView *icons = f.list->iconView();
        const int row = f.names().indexOf(longName);
        // Width of the whole name in the icon view's font, the width its cell has to hold.
        const int textWidth = icons->fontMetrics().horizontalAdvance(longName);
        for (const char *style : {"ActionList", "ActionSmallIcons"}) {
            f.action(style)->trigger();
            QCoreApplication::processEvents();
            const QRect cell = icons->visualRect(f.list->model()->index(row, 0));
            // In the list and small-icon styles the cell holds the icon and the whole name on one
            // line.
            QVERIFY2(cell.width() >= textWidth + icons->iconSize().width(), style);
        }
        // Under large icons the name wraps: its cell has the lines it needs.
        f.action("ActionIcons")->trigger();
        QCoreApplication::processEvents();
        const QRect cell = icons->visualRect(f.list->model()->index(row, 0));
        // Lines available = (cell height - icon height) / line spacing. Those lines times the cell
        // width must hold the whole name.
        const int lines = (cell.height() - icons->iconSize().height()) / icons->fontMetrics().lineSpacing();
        QVERIFY2(cell.width() * lines >= textWidth, qPrintable(u"%1 x %2"_s.arg(cell.width()).arg(lines)));

        // Each file's icon is its type's from the desktop's theme.
        const auto iconName = [&](const QString &name) {
            return f.list->model()->index(f.names().indexOf(name), 0).data(Qt::DecorationRole).value<QIcon>().name();
        };
        QVERIFY(!iconName(u"a.txt"_s).isEmpty());
        QVERIFY(!iconName(u"pic.jpg"_s).isEmpty());
        // Different types get different theme icons; the failure message shows the text file's
        // icon name.
        QVERIFY2(iconName(u"a.txt"_s) != iconName(u"pic.jpg"_s), qPrintable(iconName(u"a.txt"_s)));
    }

    void eachPropertyIsAnnouncedByItsOwnCaption_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("file") << int(ItemKind::File);
        QTest::newRow("folder") << int(ItemKind::Folder);
        QTest::newRow("volume") << int(ItemKind::Volume);
        QTest::newRow("catalogue") << int(ItemKind::Catalogue);
    }

    void eachPropertyIsAnnouncedByItsOwnCaption()
    {
        QFETCH(int, kind);
        Fixture f;
        f.listPhotos();
        QStringList announced;
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            // Visits every label whose buddy field is not hidden, checks that the field's
            // accessible name is the label's text, and records the captions in the order
            // findChildren returns them.
            for (QLabel *label : dialog->findChildren<QLabel *>()) {
                QWidget *field = label->buddy();
                if (!field || field->isHidden())
                    continue;
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
                QVERIFY(accessible);
                QCOMPARE(accessible->text(QAccessible::Name), label->text());
                announced << label->text();
            }
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        // Called at once, the lambda opens the dialog for the chosen kind, so the handler above
        // runs during it, and returns the captions expected.
        const auto expected = [&]() -> QStringList {
            switch (ItemKind(kind)) {
            case ItemKind::File:
                f.select(u"a.txt"_s);
                f.browser->showRowProperties();
                return {u"File type:"_s, u"Description:"_s, u"Path:"_s, u"Volume:"_s, u"Size:"_s, u"Modified:"_s,
                        u"CRC32:"_s, u"MD5:"_s};
            case ItemKind::Folder:
                f.select(u"Sub"_s);
                f.browser->showRowProperties();
                return {u"File type:"_s, u"Path:"_s, u"Volume:"_s, u"Files inside:"_s};
            case ItemKind::Volume:
                f.tree->setCurrentIndex(f.child(f.root(), u"Photos"_s));
                f.browser->showNodeProperties();
                return {u"File type:"_s, u"Description:"_s, u"Path:"_s, u"Volume:"_s, u"Files inside:"_s, u"Serial:"_s,
                        u"File system:"_s, u"Last verified:"_s};
            case ItemKind::Catalogue:
                f.tree->setCurrentIndex(f.root());
                f.browser->showNodeProperties();
                return {u"File type:"_s, u"Description:"_s, u"Path:"_s, u"Volumes:"_s, u"Size:"_s};
            }
            // Reached only for a kind outside the four rows of the data slot.
            return {};
        }();
        QCOMPARE(announced, expected);
    }

    void aNewVolumeHasNoDescriptionAndShowsTheDefaultAsAHintOnly()
    {
        Fixture f;
        f.tree->expand(f.root());
        // Docs keeps the text an older program stored for it; Photos, added now, has none.
        f.session->catalogue()->connection().exec(
            "UPDATE Media SET MediaDesc = 'Default volume description' WHERE MediaNum = 2");
        // Photos, added by the fixture, has an empty description; Docs now holds the default text.
        QCOMPARE(f.reader().volume(1)->description, QString());
        const struct
        {
            const char *volume;
            QString text;
        } cases[] = {{"Photos", QString()}, {"Docs", u"Default volume description"_s}};
        for (const auto &c : cases) {
            f.tree->setCurrentIndex(f.child(f.root(), QLatin1String(c.volume)));
            OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
                // The default is only a placeholder, shown in the empty field without being its
                // text. Docs, whose stored text equals the hint, shows it as real text.
                QCOMPARE(f.field(dialog, "EditDesc")->text(), c.text);
                QCOMPARE(f.field(dialog, "EditDesc")->placeholderText(), u"Default volume description"_s);
                dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
            });
            f.browser->showNodeProperties();
        }
        // OK without a change stores nothing in place of the hint.
        QCOMPARE(f.reader().volume(1)->description, QString());
    }

    void anEmptyCatalogueOffersItsFirstSteps()
    {
        // Its own scratch home rather than a Fixture, so the catalogue starts with no volume at
        // all.
        TempDir home;
        ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
        ScopedEnv config{"XDG_CONFIG_HOME", home.file(u"config"_s).toUtf8()};
        ScopedEnv data{"XDG_DATA_HOME", home.file(u"data"_s).toUtf8()};
        cdk::Session session(home.mkdir(u"bin"_s) + u"/cdkorv"_s);
        cdk::ui::MainWindow window(session);
        window.show();
        cdk::ui::FileListView *list = window.browser()->fileList();
        // With no volume, the list area shows the first-steps panel and its buttons instead of
        // rows.
        QVERIFY(list->firstStepsShown());
        auto *steps = list->findChild<QWidget *>(u"FirstSteps"_s);
        QVERIFY(steps->isVisible());
        const struct
        {
            const char *button;
            const char *action;
            QString text;
        } cases[] = {{"ButtonAddVolume", "ActionAddDisk", u"Add a disk or folder"_s},
                     {"ButtonGetDuplicates", "ActionScanFolder", u"Check a folder for duplicates"_s}};
        for (const auto &c : cases) {
            auto *button = steps->findChild<QPushButton *>(QLatin1String(c.button));
            QVERIFY(button);
            QCOMPARE(button->text(), c.text);
            auto *command = window.findChild<QAction *>(QLatin1String(c.action));
            // The command's own dialog is not what is tested here: only that the button starts it.
            QObject::disconnect(command, &QAction::triggered, nullptr, nullptr);
            QSignalSpy started(command, &QAction::triggered);
            // Each button click triggers its action exactly once; the spy counts it after the
            // action's own handlers were disconnected.
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(started.count(), 1);
        }
        // Once the catalogue holds a volume, the list is back.
        cdk::test::AddFixtureVolume(session.catalogue()->databaseDirectory(), home.mkdir(u"disk"_s), u"Disk"_s);
        // Rebuilding after a volume is added hides the first steps and shows the list again.
        window.rebuildTree();
        QVERIFY(!list->firstStepsShown());
        QVERIFY(!steps->isVisible());
    }

    void aChosenSearchHitIsSelectedInTheListFarDownALargeFolder()
    {
        Fixture f;
        for (int i = 0; i < 1500; ++i)
            f.home.write(u"many/f%1.dat"_s.arg(i), "x");
        // Names are not padded, yet by natural order f1499.dat still sorts last among the 1,500
        // files, far beyond the first page.
        const std::int64_t many = f.addVolume(f.home.file(u"many"_s), u"Many"_s);
        f.window->rebuildTree();
        // By name, f1499 comes last of all: the list reads on until it has its row.
        auto reader = f.reader();
        // The new volume's root folder is where the files lie; the query finds f1499.dat's number
        // there, ImageCo's Path holding the folder number.
        const std::int64_t folder = reader.volume(many)->rootFolder;
        cdk::db::Statement find = f.session->catalogue()->connection().prepare(
            "SELECT Num FROM ImageCo WHERE Name = 'f1499.dat' AND Path = ?1");
        find.bind(1, folder);
        QVERIFY(find.step());
        const std::int64_t num = find.int64(0);
        // The list reads pages until it holds the hit's row, then selects it and scrolls it into
        // view.
        emit f.window->searchHitChosen(many, folder, num);
        const QModelIndex row = f.list->currentRow();
        QCOMPARE(row.data(cdk::ui::NameRole).toString(), u"f1499.dat"_s);
        // Row 1499 is the last of 1,500, so every page must have been read.
        QCOMPARE(row.row(), 1499);
        QVERIFY(f.list->detailsView()->viewport()->rect().intersects(f.list->detailsView()->visualRect(row)));
        // A hit whose file is gone meanwhile leaves the folder listed and says so.
        emit f.window->searchHitChosen(many, folder, num + 100000);
        // A file number 100000 past the real one is absent, so the folder stays listed and the
        // status bar says so.
        QCOMPARE(f.window->statusBar()->currentMessage(), u"That file is no longer in the catalogue"_s);
    }
};

// Expands to a main that creates the application and runs every test slot of BrowserTest.
QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
