#include "app/Session.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/ModalSupport.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/CatalogueTreeModel.h"
#include "ui/browser/FileListView.h"
#include "ui/browser/PictureView.h"
#include "ui/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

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
    explicit RecordingOpener(QStringList &opened) : m_opened(opened) {}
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
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", home.file(u"config"_s).toUtf8()};
    ScopedEnv data{"XDG_DATA_HOME", home.file(u"data"_s).toUtf8()};
    QString program = home.mkdir(u"bin"_s) + u"/cdkorv"_s;
    QString photos = home.mkdir(u"photos"_s);
    QString picture;
    std::unique_ptr<cdk::Session> session;
    std::unique_ptr<cdk::ui::MainWindow> window;
    BrowserCommands *browser = nullptr;
    QTreeView *tree = nullptr;
    cdk::ui::FileListView *list = nullptr;
    QStringList opened;

    Fixture()
    {
        home.write(u"photos/a.txt"_s, "abc");
        home.write(u"photos/B.bin"_s, QByteArray(100, 'b'));
        home.write(u"photos/Sub/x.txt"_s, "x");
        home.write(u"photos/Sub/deep/z.txt"_s, "zz");
        home.write(u"photos/sub/y.txt"_s, "yyyy");
        home.write(u"docs/readme.txt"_s, "read me");
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        picture = home.file(u"photos/pic.jpg"_s);
        if (!image.save(picture, "JPG"))
            qFatal("cannot write a JPEG");
        session = std::make_unique<cdk::Session>(program);
        addVolume(photos, u"Photos"_s);
        const std::int64_t docs = addVolume(home.file(u"docs"_s), u"Docs"_s);
        session->catalogue()
            ->connection()
            .prepare("UPDATE Media SET Complete = 0 WHERE MediaNum = ?1")
            .bind(1, docs)
            .run();
        window = std::make_unique<cdk::ui::MainWindow>(*session);
        window->resize(900, 700);
        window->show();
        browser = window->browser();
        browser->setDocumentOpener(std::make_unique<RecordingOpener>(opened));
        tree = browser->tree();
        list = browser->fileList();
    }

    std::int64_t addVolume(const QString &root, const QString &name)
    {
        return cdk::test::AddFixtureVolume(session->catalogue()->databaseDirectory(), root, name);
    }

    cdk::CatalogueBrowser reader() { return cdk::CatalogueBrowser(*session->catalogue()); }

    QModelIndex root() const { return tree->model()->index(0, 0); }

    QStringList childTexts(const QModelIndex &parent) const
    {
        QStringList texts;
        for (int row = 0; row < tree->model()->rowCount(parent); ++row)
            texts << tree->model()->index(row, 0, parent).data().toString();
        return texts;
    }

    QModelIndex child(const QModelIndex &parent, const QString &text) const
    {
        for (int row = 0; row < tree->model()->rowCount(parent); ++row)
            if (tree->model()->index(row, 0, parent).data(cdk::ui::NameRole).toString() == text)
                return tree->model()->index(row, 0, parent);
        return {};
    }

    void click(const QModelIndex &node)
    {
        tree->scrollTo(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
    }

    // The list's rows as "name|path|size".
    QStringList rows() const
    {
        QStringList texts;
        const FileListModel *model = list->model();
        for (int row = 0; row < model->rowCount(); ++row)
            texts << QStringList{model->index(row, 0).data().toString(),
                                 model->index(row, 1).data().toString(),
                                 model->index(row, 2).data().toString()}
                         .join(u'|');
        return texts;
    }

    QStringList names() const
    {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, 0).data(cdk::ui::NameRole).toString();
        return texts;
    }

    void select(const QString &name)
    {
        const int row = names().indexOf(name);
        QVERIFY2(row >= 0, qPrintable(name));
        list->detailsView()->selectRow(row);
    }

    void rebuildAndList(const QString &volume)
    {
        window->rebuildTree();
        tree->expand(root());
        click(child(root(), volume));
    }

    void listPhotos()
    {
        tree->expand(root());
        click(child(root(), u"Photos"_s));
    }

    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    QLineEdit *field(QWidget *dialog, const char *name)
    {
        return dialog->findChild<QLineEdit *>(QLatin1String(name));
    }
};

void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

} // namespace

class BrowserTest final : public QObject
{
    Q_OBJECT

private slots:
    void theTreeReadsVolumesAndFoldersAsItIsExpanded()
    {
        Fixture f;
        QCOMPARE(f.root().data().toString(), u"My Database"_s);
        QVERIFY(f.tree->isExpanded(f.root())); // the volumes show from the start, their folders do not
        f.tree->expand(f.root());
        QCOMPARE(f.childTexts(f.root()), (QStringList{u"Photos"_s, u"Docs (incomplete)"_s}));
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        QCOMPARE(cdk::ui::KindOf(photos.data(cdk::ui::KindRole)), ItemKind::Volume);
        QVERIFY(f.tree->model()->hasChildren(photos));
        QCOMPARE(f.tree->model()->rowCount(photos), 0);
        f.tree->expand(photos);
        QStringList folders = f.childTexts(photos);
        folders.sort();
        QCOMPARE(folders, (QStringList{u"Sub"_s, u"sub"_s})); // letter case makes two folders
        const QModelIndex sub = f.child(photos, u"Sub"_s);
        QCOMPARE(sub.data(cdk::ui::PathRole).toString(), f.photos + u"/Sub"_s);
        // Before they are read, a folder with sub-folders has an expand button, one without has none
        // (files do not count).
        QVERIFY(f.tree->model()->hasChildren(sub));
        QVERIFY(!f.tree->model()->hasChildren(f.child(photos, u"sub"_s)));
        QCOMPARE(f.tree->model()->rowCount(sub), 0);
        f.tree->expand(sub);
        QCOMPARE(f.childTexts(sub), QStringList{u"deep"_s});
        const QModelIndex deep = f.child(sub, u"deep"_s);
        QVERIFY(!f.tree->model()->hasChildren(deep));
        f.tree->expand(deep);
        QVERIFY(!f.tree->model()->hasChildren(deep));
        // The volume that did not finish tells so.
        const QModelIndex docs = f.child(f.root(), u"Docs"_s);
        QVERIFY(docs.data(Qt::ToolTipRole).toString().contains(u"did not finish"_s));
    }

    void aClickListsTheNodeAndTheSameFolderIsNotReadAgain()
    {
        Fixture f;
        f.tree->expand(f.root());
        f.click(f.root());
        QCOMPARE(f.names(), (QStringList{u"Photos"_s, u"Docs"_s}));
        QCOMPARE(f.rows().front(), u"Photos|"_s + f.photos + u"|Volume"_s);

        f.click(f.child(f.root(), u"Photos"_s));
        QStringList rows = f.rows();
        // Sub-folders first, then the root folder's files; each order among them as recorded.
        QCOMPARE(rows.size(), 5);
        QStringList folderRows = rows.mid(0, 2);
        folderRows.sort();
        QCOMPARE(folderRows, (QStringList{u"Sub|"_s + f.photos + u"/Sub|Folder"_s,
                                          u"sub|"_s + f.photos + u"/sub|Folder"_s}));
        QVERIFY(rows.contains(u"a.txt|"_s + f.photos + u"|3"_s));
        QVERIFY(rows.contains(u"B.bin|"_s + f.photos + u"|100"_s));
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusVolume"_s)->text(), u"[Photos]"_s);
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusPath"_s)->text(), f.photos);

        // The same folder again: the rows (and the sort the user chose) stay.
        QSignalSpy reset(f.list->model(), &QAbstractItemModel::modelReset);
        f.click(f.child(f.root(), u"Photos"_s));
        QCOMPARE(reset.count(), 0);
        // The catalogue's volumes are always read again.
        f.click(f.root());
        QCOMPARE(reset.count(), 1);
    }

    void sortingAlternatesAndKeepsFoldersWhereTheyBelong_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        QTest::newRow("Filename") << int(FileListModel::NameColumn)
                                  << QStringList{u"Sub"_s, u"sub"_s, u"a.txt"_s, u"B.bin"_s, u"pic.jpg"_s}
                                  << QStringList{u"sub"_s, u"Sub"_s, u"pic.jpg"_s, u"B.bin"_s, u"a.txt"_s};
        QTest::newRow("Size") << int(FileListModel::SizeColumn)
                              << QStringList{u"Sub"_s, u"sub"_s, u"a.txt"_s, u"B.bin"_s, u"pic.jpg"_s}
                              << QStringList{u"pic.jpg"_s, u"B.bin"_s, u"a.txt"_s, u"Sub"_s, u"sub"_s};
    }

    void sortingAlternatesAndKeepsFoldersWhereTheyBelong()
    {
        QFETCH(int, column);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        Fixture f;
        f.listPhotos();
        QHeaderView *header = f.list->detailsView()->horizontalHeader();
        const QPoint at(header->sectionViewportPosition(column) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.names(), first);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.names(), second);
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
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
        f.addVolume(f.home.file(u"many"_s), u"Many"_s);
        f.rebuildAndList(u"Many"_s);
        FileListModel *model = f.list->model();
        QVERIFY(model->rowCount() < 1100);
        QVERIFY(model->canFetchMore({}));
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
        for (int row = 0; row < 1100; ++row)
            QCOMPARE(model->index(row, 2).data().toString(), QString::number(1099 - row));
    }

    void aDoubleClickOnAFolderOpensItInTheTreeAndOnAFileDoesNothing()
    {
        Fixture f;
        f.listPhotos();
        f.select(u"a.txt"_s);
        emit f.list->detailsView()->activated(f.list->currentRow());
        QCOMPARE(f.list->findChild<QLabel *>(u"StatusPath"_s)->text(), f.photos);

        const int row = f.names().indexOf(u"Sub"_s);
        const QTableView *view = f.list->detailsView();
        const QPoint at = view->visualRect(f.list->model()->index(row, 0)).center();
        // A double click as a user makes it: a click, then the second press.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::PathRole).toString(), f.photos + u"/Sub"_s);
        QVERIFY(f.tree->isExpanded(f.tree->currentIndex()));
        QCOMPARE(f.names(), (QStringList{u"deep"_s, u"x.txt"_s}));
        // Enter on a folder row does the same.
        f.select(u"deep"_s);
        QTest::keyClick(f.list->detailsView(), Qt::Key_Return);
        QCOMPARE(f.names(), QStringList{u"z.txt"_s});
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::NameRole).toString(), u"deep"_s);
    }

    void aChosenSearchHitOpensTheTreeAtItsFolder()
    {
        Fixture f;
        std::int64_t deep = 0;
        for (const cdk::FolderInfo &folder : f.reader().volumeFolders(1)) {
            if (folder.path == f.photos + u"/Sub/deep"_s)
                deep = folder.number;
        }
        QVERIFY(deep > 0);
        // The tree holds "Sub" and "sub" side by side: the path is followed letter case and all.
        emit f.window->searchHitChosen(1, deep);
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::PathRole).toString(), f.photos + u"/Sub/deep"_s);
        QCOMPARE(f.tree->currentIndex().data(cdk::ui::NumberRole).toLongLong(), deep);
        QCOMPARE(f.names(), QStringList{u"z.txt"_s});

        emit f.window->searchHitChosen(1, deep + 1000);
        QCOMPARE(f.window->statusBar()->currentMessage(), u"That folder is no longer in the catalogue"_s);
    }

    void runOpensTheRecordedFileOfAFileRowOnly()
    {
        Fixture f;
        f.listPhotos();
        QAction *run = f.action("ActionImageShow");
        f.select(u"Sub"_s);
        QVERIFY(!run->isVisible());
        f.browser->openSelectedFile();
        QVERIFY(f.opened.isEmpty());

        f.select(u"a.txt"_s);
        QVERIFY(run->isVisible());
        run->trigger();
        QCOMPARE(f.opened, QStringList{f.photos + u"/a.txt"_s});

        // Its volume no longer mounted where it was added: told, nothing opened.
        QFile::remove(f.photos + u"/B.bin"_s);
        f.select(u"B.bin"_s);
        run->trigger();
        QCOMPARE(f.opened.size(), 1);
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
        f.tree->setCurrentIndex({});
        QCOMPARE(shown(treeMenu), (QStringList{u"UpdateVolume1"_s, u"VerifyVolume1"_s, u"Deletefromdatabase1"_s}));
        QVERIFY(!f.action("UpdateVolume1")->isEnabled());
        QVERIFY(!f.action("VerifyVolume1")->isEnabled());
        f.tree->expand(f.root());
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        f.tree->setCurrentIndex(photos);
        QCOMPARE(shown(treeMenu), (QStringList{u"Expand1"_s, u"-"_s, u"Exportto1"_s, u"UpdateVolume1"_s,
                                               u"VerifyVolume1"_s, u"Deletefromdatabase1"_s, u"-"_s, u"Properties1"_s}));
        QVERIFY(f.action("UpdateVolume1")->isEnabled());
        QVERIFY(f.action("VerifyVolume1")->isEnabled());
        QCOMPARE(f.action("Exportto1")->text(), u"Export \"Photos\" to..."_s);
        QVERIFY(f.action("Deletefromdatabase1")->isEnabled());
        QCOMPARE(f.action("Expand1")->text(), u"&Expand"_s);
        f.action("Expand1")->trigger();
        QVERIFY(f.tree->isExpanded(photos));
        shown(treeMenu);
        QCOMPARE(f.action("Expand1")->text(), u"&Collapse"_s);
        f.tree->setCurrentIndex(f.child(photos, u"Sub"_s));
        QVERIFY(!shown(treeMenu).contains(u"Exportto1"_s));
        QVERIFY(!f.action("Deletefromdatabase1")->isEnabled());
        QVERIFY(!f.action("UpdateVolume1")->isEnabled());

        f.listPhotos();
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
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString() << u"needs a name"_s << u"Photos"_s;
        QTest::newRow("taken") << u"Docs"_s << u"already taken by volume 2"_s << u"Photos"_s;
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
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QCOMPARE(dialog->windowTitle(), u"Properties: Photos"_s);
            QCOMPARE(f.field(dialog, "EditType")->text(), u"Database Volume"_s);
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.photos);
            typeInto(f.field(dialog, "EditName"), name);
            typeInto(f.field(dialog, "EditDesc"), u"summer '04"_s);
            if (!told.isEmpty())
                OnModal(u"MessageBox"_s, [&](QWidget *box) {
                    messages << static_cast<QMessageBox *>(box)->text();
                    static_cast<QMessageBox *>(box)->accept();
                });
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
            closedAfterOk = !dialog->isVisible();
            if (!closedAfterOk)
                dialog->findChild<QPushButton *>(u"ButtonCancel"_s)->click();
        });
        f.browser->showNodeProperties();
        auto reader = f.reader();
        const auto volume = reader.volume(1);
        QCOMPARE(volume->name, stored);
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
            QCOMPARE(volume->description, u"Default volume description"_s);
        }
    }

    void applyStoresOnceAndLaterChangesGoToTheSameVolume()
    {
        Fixture f;
        f.tree->expand(f.root());
        f.tree->setCurrentIndex(f.child(f.root(), u"Photos"_s));
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            auto *apply = dialog->findChild<QPushButton *>(u"ButtonApply"_s);
            QVERIFY(!apply->isEnabled());
            typeInto(f.field(dialog, "EditName"), u"Renamed"_s);
            QVERIFY(apply->isEnabled());
            apply->click();
            QVERIFY(!apply->isEnabled());
            QCOMPARE(dialog->windowTitle(), u"Properties: Renamed"_s);
            // After the rename, the description still goes to volume 1.
            typeInto(f.field(dialog, "EditDesc"), u"after"_s);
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
        const std::int64_t num = f.list->currentRow().data(cdk::ui::NumberRole).toLongLong();
        for (const QString &text : {u"first"_s, u"second"_s}) {
            OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
                QCOMPARE(f.field(dialog, "EditSize")->text(), u"3"_s);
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
        cdk::db::Statement count =
            f.session->catalogue()->connection().prepare("SELECT count(*) FROM Descrs WHERE FileNum = ?1");
        count.bind(1, num);
        QVERIFY(count.step());
        QCOMPARE(count.int64(0), 1);
        // Cancel stores nothing.
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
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
            QCOMPARE(f.field(dialog, "EditVolume")->text(), u"2"_s);
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.session->catalogue()->databaseDirectory());
            QVERIFY(f.field(dialog, "EditSize")->text().toLongLong() > 0);
            QVERIFY(f.field(dialog, "EditDesc")->isReadOnly());
            QVERIFY(f.field(dialog, "EditCRC32")->isHidden());
            dialog->findChild<QPushButton *>(u"ButtonOK"_s)->click();
        });
        f.browser->showNodeProperties();
        const QModelIndex photos = f.child(f.root(), u"Photos"_s);
        f.tree->expand(photos);
        f.tree->setCurrentIndex(f.child(photos, u"Sub"_s));
        OnModal(u"TFormProper"_s, [&](QWidget *dialog) {
            QCOMPARE(f.field(dialog, "EditPath")->text(), f.photos + u"/Sub"_s);
            QCOMPARE(f.field(dialog, "EditSize")->text(), u"1"_s);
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
        QVERIFY(cdk::test::AddFixtureVolume(f.session->catalogue()->databaseDirectory(), md5Tree, u"Sums"_s,
                                            true) > 0);
        f.rebuildAndList(u"Sums"_s);
        QApplication::clipboard()->setText(u"before"_s);
        f.select(u"abc.txt"_s);
        f.action("CopyMD5toclipboard1")->trigger();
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
        QVERIFY(panel->isHidden());
        cdk::ui::PictureView *view = f.browser->picture();
        f.listPhotos();
        f.select(u"pic.jpg"_s);
        QTRY_VERIFY(view->hasPicture());
        QCOMPARE(view->picture().size(), QSize(640, 480));
        QVERIFY(!panel->isHidden());
        QVERIFY(f.action("Pictureview1")->isChecked());

        // Another file is no picture: the view is cleared, the panel the user has stays.
        f.select(u"a.txt"_s);
        QVERIFY(!view->hasPicture());
        QVERIFY(!panel->isHidden());
        f.select(u"Sub"_s);
        QVERIFY(!panel->isHidden());

        // A file named .jpg that is no picture is told in the status bar.
        f.home.write(u"photos/broken.jpg"_s, "not a picture");
        f.addVolume(f.photos, u"Again"_s);
        f.rebuildAndList(u"Again"_s);
        f.select(u"broken.jpg"_s);
        QTRY_VERIFY(f.window->statusBar()->currentMessage().contains(u"broken.jpg"_s));
        QVERIFY(!view->hasPicture());
    }

    void atItsOwnSizeAPictureIsDraggedWithTheLeftButtonOnly()
    {
        TempDir dir;
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.file(u"big.jpg"_s), "JPG"));
        cdk::ui::PictureView view;
        QSignalSpy autoSize(&view, &cdk::ui::PictureView::autoSizeChanged);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.showFile(dir.file(u"big.jpg"_s));
        QTRY_VERIFY(view.hasPicture());
        QWidget *canvas = view.findChild<QWidget *>(u"ImgView"_s);
        QVERIFY(canvas->width() <= view.viewport()->width()); // fitted
        view.findChild<QAction *>(u"Stretch1"_s)->trigger();
        QCOMPARE(autoSize.count(), 1);
        QCOMPARE(canvas->size(), QSize(640, 480));
        QScrollBar *horizontal = view.horizontalScrollBar();
        QScrollBar *vertical = view.verticalScrollBar();
        horizontal->setValue(0);
        vertical->setValue(0);
        QTest::mousePress(canvas, Qt::RightButton, {}, QPoint(100, 100));
        QTest::mouseMove(canvas, QPoint(60, 70));
        QTest::mouseRelease(canvas, Qt::RightButton, {}, QPoint(60, 70));
        QCOMPARE(horizontal->value(), 0);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 100));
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
        const std::int64_t added = f.addVolume(f.home.file(u"docs"_s), u"Third"_s);
        f.window->rebuildTree();
        QVERIFY(f.tree->isExpanded(f.root()));
        QCOMPARE(f.childTexts(f.root()), (QStringList{u"Photos"_s, u"Docs (incomplete)"_s, u"Third"_s}));
        QCOMPARE(f.child(f.root(), u"Third"_s).data(cdk::ui::NumberRole).toLongLong(), added);
    }
};

QTEST_MAIN(BrowserTest)
#include "browser_test.moc"
