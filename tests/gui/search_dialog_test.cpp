/*
 * Drives the search dialog through its named child widgets and checks that what it lists matches
 * RunSearch for the same text. The catalogues come either from the real cataloguer (Fixture) or
 * from rows inserted with SQL. SearchThroughDialog types the text, clicks search, waits for
 * searchEnded and then drains the result model's on-demand fetching, so every hit is counted. The
 * tests cover how typed text is classified, the result columns and the folderChosen signal, the
 * dialog's one-time growth, a failing mask, and a wildcard scan cancelled while a hook holds it.
 * One test goes through MainWindow and Session with HOME and the XDG folders pointed into a
 * temporary folder, so the stored window size can be read back.
 */
#include "app/Session.h"
#include "scan/Checksum.h"
#include "scan/VolumeCataloguer.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "support/Waiting.h"
#include "ui/main/MainWindow.h"
#include "ui/search/SearchDialog.h"
#include "ui/search/SearchResultModel.h"

#include <QAction>
#include <QApplication>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include <atomic>

using cdk::test::Rows;
using cdk::test::Child;
using cdk::test::TempDir;

namespace {

// Two volumes made by the real cataloguer, with MD5: names that differ in case, an apostrophe,
// a name made of hexadecimal digits, and files in sub-folders.
struct Fixture
{
    // Declared first because members are initialised in declaration order, and database already
    // calls temp.mkdir.
    TempDir temp;
    QString database = temp.mkdir(QStringLiteral("db"));
    // Volume numbers returned by add; they stay zero until the constructor has added both folders.
    qint64 work = 0;
    qint64 photos = 0;

    Fixture()
    {
        // Work/readme.txt and Photos/2020/readme.txt share the content "alpha", which gives the
        // CRC32 case two hits; Photos/empty.txt is written with no bytes at all.
        temp.write(QStringLiteral("Work/readme.txt"), "alpha");
        temp.write(QStringLiteral("Work/ReadMe2.md"), "beta");
        temp.write(QStringLiteral("Work/Deep/notes'1.txt"), "gamma");
        temp.write(QStringLiteral("Work/Deep/deadbeef"), "delta");
        temp.write(QStringLiteral("Photos/2020/beach.jpg"), "epsilon");
        temp.write(QStringLiteral("Photos/2020/readme.txt"), "alpha");
        temp.write(QStringLiteral("Photos/empty.txt"), "");
        // Work is catalogued before Photos, which fixes the order of volumes in the database.
        work = add(QStringLiteral("Work"));
        photos = add(QStringLiteral("Photos"));
    }

    qint64 add(const QString &folder)
    {
        const qint64 number = cdk::test::AddFixtureVolume(database, temp.file(folder), folder, true);
        // A number of zero or below aborts the whole run through qFatal instead of failing a
        // single test.
        if (number <= 0)
            qFatal("fixture volume not added");
        return number;
    }

    cdk::FileInfo file(cdk::Catalogue &catalogue, const QString &name, qint64 volume)
    {
        // The join on Paths limits the match to one volume; readme.txt exists in both Work and
        // Photos, so the name alone would return two rows.
        const QStringList nums =
            Rows(catalogue.connection(),
                 "SELECT Num FROM ImageCo JOIN Paths ON PathNum = Path WHERE Name = ? AND Media = ?", name,
                 std::int64_t(volume));
        if (nums.size() != 1)
            qFatal("fixture file missing");
        // The result is dereferenced without a check; the one-row check above is what guards it.
        return *cdk::CatalogueBrowser(catalogue).file(nums.front().toLongLong());
    }
};

// Runs one search through the dialog's controls and returns the file numbers listed, after
// scrolling through every page the list fetches on demand.
QList<qint64> SearchThroughDialog(cdk::ui::SearchDialog &dialog, const QString &text, bool asFileName = false)
{
    Child<QLineEdit>(&dialog, "EditM")->setText(text);
    // Without asFileName the radio buttons keep whatever the dialog picked while the text was set.
    if (asFileName)
        Child<QRadioButton>(&dialog, "RadioButtonFN")->setChecked(true);
    // The spy exists before the click so an end signalled during the click is caught; the isEmpty
    // test keeps wait from waiting for a second emission that never comes.
    QSignalSpy ended(&dialog, &cdk::ui::SearchDialog::searchEnded);
    Child<QPushButton>(&dialog, "ButtonSearch")->click();
    if (ended.isEmpty() && !ended.wait(20000))
        qFatal("search did not end");
    cdk::ui::SearchResultModel *model = dialog.results();
    // The model hands rows out in pages, so rowCount only reaches the full count once canFetchMore
    // on the root index turns false.
    while (model->canFetchMore({}))
        model->fetchMore({});
    QList<qint64> nums;
    for (int row = 0; row < model->rowCount(); ++row)
        nums << model->hit(row).fileNum;
    return nums;
}

// Reference result: collects each hit from RunSearch's callback in the order it is reported.
QList<qint64> SearchThroughCore(cdk::Catalogue &catalogue, const QString &text, bool asFileName = false)
{
    QList<qint64> nums;
    cdk::RunSearch(catalogue, text, asFileName, [&nums](const cdk::SearchHit &hit) { nums << hit.fileNum; });
    return nums;
}

} // namespace

class SearchDialogTest final : public QObject
{
    Q_OBJECT

private slots:
    void classifiesTheTextAsItIsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("searchEnabled");
        // Columns give, for each text, the expected enabled state of the search button, the
        // caption of the CRC radio button and whether LabelWC shows.
        QTest::addColumn<QString>("radioCaption"); // empty: no radio buttons
        QTest::addColumn<bool>("wildcardWarning");
        QTest::newRow("empty") << QString() << false << QString() << false;
        // Apostrophes are ordinary characters: values are bound, never spliced into SQL.
        QTest::newRow("apostrophe") << QStringLiteral("notes'1") << true << QString() << false;
        // Eight hex digits are offered as a CRC32 and thirty-two as an MD5; "readme.t" also has
        // eight characters but is not all hex, so it gets no radio buttons.
        QTest::newRow("crc lower case")
            << QStringLiteral("89abcdef") << true << QStringLiteral("String is CRC32") << false;
        QTest::newRow("md5") << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e") << true
                             << QStringLiteral("String is MD5") << false;
        QTest::newRow("eight, not hex") << QStringLiteral("readme.t") << true << QString() << false;
        // A star or question mark brings up the wildcard label and no radio buttons, even when the
        // rest would pass as a CRC32.
        QTest::newRow("eight with star") << QStringLiteral("89ABCDE*") << true << QString() << true;
        QTest::newRow("question mark") << QStringLiteral("read?e") << true << QString() << true;
    }

    void classifiesTheTextAsItIsTyped()
    {
        QFETCH(QString, text);
        QFETCH(bool, searchEnabled);
        QFETCH(QString, radioCaption);
        QFETCH(bool, wildcardWarning);
        TempDir temp;
        cdk::Catalogue catalogue(temp.path());
        cdk::ui::SearchDialog dialog(catalogue);
        dialog.show();
        // A non-empty text goes in first, so that each row's text, the empty one included,
        // replaces something, as typing would.
        Child<QLineEdit>(&dialog, "EditM")->setText(QStringLiteral("x"));
        Child<QLineEdit>(&dialog, "EditM")->setText(text);
        QCOMPARE(Child<QPushButton>(&dialog, "ButtonSearch")->isEnabled(), searchEnabled);
        auto *crc = Child<QRadioButton>(&dialog, "RadioButtonCRC");
        // The two radio buttons show or hide together, and only when a caption is expected.
        QCOMPARE(crc->isVisible(), !radioCaption.isEmpty());
        QCOMPARE(Child<QRadioButton>(&dialog, "RadioButtonFN")->isVisible(), !radioCaption.isEmpty());
        if (!radioCaption.isEmpty()) {
            QCOMPARE(crc->text(), radioCaption);
            // When offered, the checksum reading is the one selected by default.
            QVERIFY(crc->isChecked());
        }
        QCOMPARE(Child<QLabel>(&dialog, "LabelWC")->isVisible(), wildcardWarning);
    }

    // Every kind of search lists exactly what the command-line search finds for the same text.
    void everyKindFindsWhatTheCoreSearchFinds()
    {
        Fixture fixture;
        cdk::Catalogue catalogue(fixture.database);
        const cdk::FileInfo readme = fixture.file(catalogue, QStringLiteral("readme.txt"), fixture.work);
        const cdk::FileInfo beach = fixture.file(catalogue, QStringLiteral("beach.jpg"), fixture.photos);
        // Eight lower-case hex digits, zero-padded on the left, so a small value such as 0xabcd
        // reads "0000abcd"; the quint32 cast makes the digits unsigned.
        const QString readmeCrc = QStringLiteral("%1").arg(quint32(readme.crc32), 8, 16, QLatin1Char('0'));
        const QString beachMd5 =
            cdk::Md5ToHex(beach.md5[0], beach.md5[1], beach.md5[2], beach.md5[3]).toLower();

        struct Case
        {
            QString text;
            bool asFileName;
            int expected;
        };
        // Counts come from the fixture's seven files: "READ" matches readme.txt and ReadMe2.md in
        // Work plus readme.txt in Photos, and "*.TXT" matches readme.txt, notes'1.txt, the other
        // readme.txt and empty.txt, giving 3 and 4.
        const Case cases[] = {
            {QStringLiteral("READ"), false, 3},     // name beginning, any letter case, both volumes
            {QStringLiteral("notes'"), false, 1},   // an apostrophe is searched like any character
            {QStringLiteral("*.TXT"), false, 4},    // wildcard
            {QStringLiteral("*"), false, 7},        // every file, the last included
            {QStringLiteral("[r]*"), false, 3},     // a set
            {readmeCrc, false, 2},                  // CRC32: the two files with the same content
            {beachMd5, false, 1},                   // MD5
            {QStringLiteral("deadbeef"), false, 0}, // as a CRC32, which no file has
            {QStringLiteral("deadbeef"), true, 1},  // the same digits as a name beginning
            {QStringLiteral("zzz"), false, 0},
        };
        for (const Case &c : cases) {
            // A fresh dialog for each case, so that height, radio choice and listed rows never
            // carry over.
            cdk::ui::SearchDialog dialog(catalogue);
            dialog.show();
            const QList<qint64> listed = SearchThroughDialog(dialog, c.text, c.asFileName);
            // QCOMPARE on the lists checks order as well as membership.
            QCOMPARE(listed, SearchThroughCore(catalogue, c.text, c.asFileName));
            QVERIFY2(listed.size() == c.expected, qPrintable(c.text));
            // After each search the report shows the exact count, the button reads "&Search" again
            // and the progress bar is hidden.
            QCOMPARE(Child<QLabel>(&dialog, "LabelReport")->text(),
                     QStringLiteral("%1 files found:").arg(c.expected));
            QCOMPARE(Child<QPushButton>(&dialog, "ButtonSearch")->text(), QStringLiteral("&Search"));
            QVERIFY(Child<QPushButton>(&dialog, "ButtonSearch")->isEnabled());
            QVERIFY(Child<QProgressBar>(&dialog, "ProgressBarM")->isHidden());
        }
    }

    void aHitShowsNameFolderSizeAndVolumeAndLeadsToItsFolder()
    {
        Fixture fixture;
        cdk::Catalogue catalogue(fixture.database);
        const cdk::FileInfo beach = fixture.file(catalogue, QStringLiteral("beach.jpg"), fixture.photos);
        cdk::ui::SearchDialog dialog(catalogue);
        dialog.show();
        // Only beach.jpg begins with "beach", so the list holds that one file.
        QCOMPARE(SearchThroughDialog(dialog, QStringLiteral("beach")), QList<qint64>{beach.number});
        auto *list = Child<QTableView>(&dialog, "ListViewM");
        QVERIFY(list->isVisible());
        const QAbstractItemModel *model = list->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("File name"));
        QCOMPARE(model->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Volume"));
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("beach.jpg"));
        // Column 1 holds the folder's full path as catalogued, column 2 the size in bytes
        // ("epsilon" is 7 bytes) and column 3 the volume name passed to add.
        QCOMPARE(model->index(0, 1).data().toString(), fixture.temp.file(QStringLiteral("Photos/2020")));
        QCOMPARE(model->index(0, 2).data().toString(), QStringLiteral("7"));
        QCOMPARE(model->index(0, 3).data().toString(), QStringLiteral("Photos"));

        QSignalSpy chosen(&dialog, &cdk::ui::SearchDialog::folderChosen);
        // A single click comes before the double-click, and the spy must still count exactly one,
        // so a single click chooses nothing.
        const QRect cell = list->visualRect(model->index(0, 0));
        QVERIFY(cell.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(chosen.size(), 1);
        // Rows joins a row's columns with '|', which is why the path number is taken from the
        // first section.
        const QStringList folder =
            Rows(catalogue.connection(), "SELECT PathNum, Media FROM Paths WHERE PathString = ?",
                 fixture.temp.file(QStringLiteral("Photos/2020")));
        QCOMPARE(folder.size(), 1);
        // folderChosen carries the volume number, the path number and the file number, in that
        // order.
        QCOMPARE(chosen.front().at(0).toLongLong(), fixture.photos);
        QCOMPARE(chosen.front().at(1).toLongLong(),
                 folder.front().section(QLatin1Char('|'), 0, 0).toLongLong());
        // The hit itself too, for the list to select its row.
        const QStringList file = Rows(catalogue.connection(), "SELECT Num FROM ImageCo WHERE Name = ?",
                                      QStringLiteral("beach.jpg"));
        QCOMPARE(file.size(), 1);
        QCOMPARE(chosen.front().at(2).toLongLong(), file.front().toLongLong());
        // The two volumes differ, so matching photos above cannot succeed by accident.
        QVERIFY(fixture.photos != fixture.work);
    }

    // The main window's search command opens the dialog on the session's catalogue and passes a
    // chosen hit's folder on to whoever shows the tree.
    void theMainWindowOpensTheSearchAndPassesTheChosenFolderOn()
    {
        TempDir home;
        // HOME and the XDG folders point into the temporary home, so the session's catalogue and
        // settings are created there.
        cdk::test::ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
        cdk::test::ScopedEnv config{"XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8()};
        cdk::test::ScopedEnv data{"XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8()};
        cdk::Session session(home.mkdir(QStringLiteral("bin")) + QStringLiteral("/cdkorv"));
        QVERIFY(session.catalogue());
        auto &db = session.catalogue()->connection();
        // Volume 7 has path 9 ('/disc') holding found.txt and path 10 with a long name holding
        // "found deeper.txt"; both begin with "found", so the search lists two rows.
        db.exec("INSERT INTO Media (MediaNum, MediaPath, MediaName, FilesCount) VALUES (7, 9, 'Disc', 1)");
        db.exec("INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (9, '/disc', 7, 1)");
        db.exec("INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('found.txt', 9, 1, 0)");
        // Read right after found.txt is inserted, before the next insert replaces the last row id.
        const std::int64_t found = db.lastInsertRowId();
        db.exec("INSERT INTO Paths (PathNum, PathString, Media, FilesCount) VALUES (10,"
                " '/disc/a folder whose name is long enough to need the room of the list', 7, 1)");
        db.exec("INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES ('found deeper.txt', 10, 1, 0)");
        cdk::ui::MainWindow window(session);
        window.show();
        QSignalSpy chosen(&window, &cdk::ui::MainWindow::searchHitChosen);
        window.findChild<QAction *>(QStringLiteral("ActionSearch"))->trigger();
        // The dialog is looked up by its object name among the window's children.
        auto *dialog = window.findChild<cdk::ui::SearchDialog *>(QStringLiteral("TFormSearch"));
        QVERIFY(dialog);
        // An ordinary window: the main window stays usable beside it, and it is not kept on top.
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!(dialog->windowFlags() & Qt::WindowStaysOnTopHint));
        QCOMPARE(SearchThroughDialog(*dialog, QStringLiteral("found")).size(), 2);
        auto *list = Child<QTableView>(dialog, "ListViewM");
        // The path has the most room, and the longest one shows whole at the first size.
        QVERIFY(list->columnWidth(1) > list->columnWidth(0));
        // The order of the two hits is not assumed, so the row of found.txt is located by its
        // name.
        int shallow = 0;
        for (int row = 0; row < 2; ++row) {
            const QString path = list->model()->index(row, 1).data().toString();
            // Column 1 must be at least as wide as each path's pixel width in the list's font.
            QVERIFY2(list->columnWidth(1) >= list->fontMetrics().horizontalAdvance(path), qPrintable(path));
            if (list->model()->index(row, 0).data().toString() == QLatin1String("found.txt"))
                shallow = row;
        }
        // Emitting the view's signal directly skips finding the cell on screen.
        emit list->doubleClicked(list->model()->index(shallow, 0));
        QCOMPARE(chosen.size(), 1);
        // The ids of the volume, folder and file inserted above.
        QCOMPARE(chosen.front().at(0).toLongLong(), 7);
        QCOMPARE(chosen.front().at(1).toLongLong(), 9);
        QCOMPARE(chosen.front().at(2).toLongLong(), found);

        // The size it was left with comes back at the next search window.
        dialog->resize(700, 500);
        dialog->close();
        QTRY_VERIFY(!window.findChild<cdk::ui::SearchDialog *>(QStringLiteral("TFormSearch")));
        QCOMPARE(session.settings().searchWidth, 700);
        QCOMPARE(session.settings().searchHeight, 500);
        window.findChild<QAction *>(QStringLiteral("ActionSearch"))->trigger();
        dialog = window.findChild<cdk::ui::SearchDialog *>(QStringLiteral("TFormSearch"));
        QVERIFY(dialog);
        // The size is checked after a search, so the growth that first results bring must not
        // override the restored 700 by 500.
        SearchThroughDialog(*dialog, QStringLiteral("found"));
        QCOMPARE(dialog->size(), QSize(700, 500));
        dialog->close();
    }

    void theDialogGrowsOnceToShowTheList()
    {
        Fixture fixture;
        cdk::Catalogue catalogue(fixture.database);
        cdk::ui::SearchDialog dialog(catalogue);
        dialog.show();
        // Before any results the list is hidden, and this height is the base for the growth.
        const int before = dialog.height();
        QVERIFY(Child<QTableView>(&dialog, "ListViewM")->isHidden());
        SearchThroughDialog(dialog, QStringLiteral("read"));
        // The first results add 200 to the height and set the minimum height; the second search
        // changes neither.
        QCOMPARE(dialog.height(), before + 200);
        QCOMPARE(dialog.minimumHeight(), 142 + 65);
        QVERIFY(Child<QTableView>(&dialog, "ListViewM")->isVisible());
        SearchThroughDialog(dialog, QStringLiteral("*.md"));
        QCOMPARE(dialog.height(), before + 200);
        QCOMPARE(dialog.minimumHeight(), 142 + 65);
    }

    void aBadMaskIsShownAndEndsTheSearch()
    {
        Fixture fixture;
        cdk::Catalogue catalogue(fixture.database);
        cdk::ui::SearchDialog dialog(catalogue);
        dialog.show();
        // "[a*" opens a set it never closes, so the search fails instead of listing anything.
        SearchThroughDialog(dialog, QStringLiteral("[a*"));
        QVERIFY(Child<QLabel>(&dialog, "LabelReport")->text().startsWith(QStringLiteral("Search failed")));
        // The failure is also shown in a QMessageBox, found as a child of the dialog named
        // "MessageBox".
        QVERIFY(dialog.findChild<QMessageBox *>(QStringLiteral("MessageBox")));
        QCOMPARE(Child<QPushButton>(&dialog, "ButtonSearch")->text(), QStringLiteral("&Search"));
    }

    // Cancel keeps the hits found so far and reports their number; closing waits for the scan.
    void aCancelledWildcardScanKeepsItsHits()
    {
        TempDir temp;
        cdk::Catalogue catalogue(temp.path());
        // Enough rows that the scan is still running when it is cancelled part way.
        constexpr int kFiles = 40000;
        {
            auto &db = catalogue.connection();
            // One transaction around all inserts; the single prepared statement is reset after
            // each run so it can be bound again.
            db.exec("BEGIN");
            db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (1, 'Big', 0)").run();
            db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES ('/big', 1, 0)").run();
            cdk::db::Statement insert =
                db.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32) VALUES (?, 1, ?, 0)");
            for (int i = 0; i < kFiles; ++i) {
                // Names run file0.dat to file39999.dat, each with a size equal to its index.
                insert.bindAll(QStringLiteral("file%1.dat").arg(i), i);
                insert.run();
                insert.reset();
            }
            db.exec("COMMIT");
        }
        cdk::ui::SearchDialog dialog(catalogue);
        dialog.show();
        cdk::test::Gate cancelClicked;
        std::atomic<bool> held{false};
        std::atomic<bool> heldInTime{true};
        // The hook runs on each hit: it raises held and waits for the gate; a false return from
        // wait clears heldInTime, so later hits pass straight on.
        dialog.setScanHitHook([&cancelClicked, &held, &heldInTime] {
            held = true;
            if (heldInTime && !cancelClicked.wait())
                heldInTime = false; // the scan then runs on to its end
        });
        QSignalSpy ended(&dialog, &cdk::ui::SearchDialog::searchEnded);
        Child<QLineEdit>(&dialog, "EditM")->setText(QStringLiteral("*.dat"));
        auto *button = Child<QPushButton>(&dialog, "ButtonSearch");
        button->click();
        // While the scan runs the same button reads "Cancel" and the progress bar is visible.
        QCOMPARE(button->text(), QStringLiteral("Cancel"));
        QVERIFY(Child<QProgressBar>(&dialog, "ProgressBarM")->isVisible());
        // Waits until the scan has reached its first hit and is held there.
        QTRY_VERIFY(held.load());
        // Reject during a scan leaves the dialog open; the close is only carried out after the
        // scan ends.
        dialog.reject(); // asked to close while scanning: waits for the scan
        QVERIFY(dialog.isVisible());
        // Cancel is clicked before the gate opens, so the cancel is already there when the scan
        // moves on.
        button->click();
        cancelClicked.open();
        QVERIFY(ended.wait(20000));
        // Still true here only if the gate opened before any wait gave up, so the cancel reached a
        // held scan.
        QVERIFY(heldInTime.load());

        // More than zero and fewer than all rows shows the scan stopped part way, and the kept
        // rows must equal the first rows of the full search, in order.
        const int listed = dialog.results()->rowCount();
        QVERIFY2(listed > 0, qPrintable(Child<QLabel>(&dialog, "LabelReport")->text()));
        QVERIFY(listed < kFiles);
        QCOMPARE(Child<QLabel>(&dialog, "LabelReport")->text(),
                 QStringLiteral("%1 files found:").arg(listed));
        const QList<qint64> all = SearchThroughCore(catalogue, QStringLiteral("*.dat"));
        QCOMPARE(all.size(), kFiles);
        for (int row = 0; row < listed; ++row)
            QCOMPARE(dialog.results()->hit(row).fileNum, all[row]);
        QCOMPARE(button->text(), QStringLiteral("&Search"));
        QVERIFY(Child<QProgressBar>(&dialog, "ProgressBarM")->isHidden());
        // The close asked for during the scan happens once it has ended.
        QTRY_VERIFY(!dialog.isVisible()); // the close asked for during the scan
    }
};

QTEST_MAIN(SearchDialogTest)
#include "search_dialog_test.moc"
