/*
 * Qt Test suite for adding a volume to a catalogue, either through the folder dialog or the drive
 * menu. Each test builds its folders and catalogue in a fresh TempDir. AddVolumeCommand opens its
 * dialogs modally, so any OnModal handler is registered before the call that raises the dialog,
 * and it answers from inside that dialog's event loop. Results are read back as SQL rows, where
 * Rows joins the columns with '|'. The return codes checked here are 1 for an add that finished, 2
 * for one that was stopped and 0 for one that never started.
 */
#include "core/Settings.h"
#include "store/Catalogue.h"
#include "store/ThumbnailStore.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "support/Waiting.h"
#include "ui/scan/AddVolumeCommand.h"
#include "ui/scan/VolumeFolderDialog.h"
#include "ui/scan/VolumeNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

using cdk::test::OnModal;
using cdk::test::Rows;
using cdk::test::Child;
using cdk::test::TempDir;

namespace {

// Makes `path` the tree's current folder the way the keyboard does: through the current index
// only, without a click.
void MoveTo(QWidget *dialog, const QString &path)
{
    // The static_cast relies on the tree showing a QFileSystemModel directly; model->index(path)
    // turns the absolute path into that model's index.
    auto *tree = Child<QTreeView>(dialog, "sShellTreeView");
    auto *model = static_cast<QFileSystemModel *>(tree->model());
    tree->setCurrentIndex(model->index(path));
}

// A bare Media row carrying only a name is enough for the dialog's name check to find it; the name
// is bound rather than spliced into the SQL, so apostrophes are stored as written.
void AddNamedVolume(cdk::db::Connection &db, const QString &name)
{
    db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, ?, 0)").bindAll(name).run();
}

} // namespace

class AddVolumeTest final : public QObject
{
    Q_OBJECT

private slots:
    void addsAFolderThroughTheFolderDialog()
    {
        TempDir home;
        const QString root = home.mkdir(QStringLiteral("Work/Docs"));
        home.write(QStringLiteral("Work/Docs/a.txt"), "alpha");
        home.write(QStringLiteral("Work/Docs/sub/b.txt"), "beta");
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        cdk::Settings settings;
        settings.autoCloseScan = true;

        QString shownPath;
        QString proposed;
        bool offered = false;
        // The guard closes the dialog if a check returns early from the lambda, so addFolder
        // cannot block on a dialog nobody answers; it is dismissed only once Scan is enabled, and
        // Return then presses it.
        OnModal(QStringLiteral("TfolderDlg"), [&](QWidget *dialog) {
            auto giveUp = qScopeGuard([dialog] { dialog->close(); });
            MoveTo(dialog, root);
            shownPath = Child<QLineEdit>(dialog, "EditPath")->text();
            proposed = Child<QLineEdit>(dialog, "sLabeledEditName")->text();
            QTRY_VERIFY(Child<QPushButton>(dialog, "ButtonScan")->isEnabled());
            offered = true;
            giveUp.dismiss();
            QTest::keyClick(dialog, Qt::Key_Return);
        });

        // The catalogue is handed over through a callback returning a pointer, so the command only
        // asks for it when an add runs.
        cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });
        QSignalSpy added(&command, &cdk::ui::AddVolumeCommand::volumeAdded);
        QSignalSpy status(&command, &cdk::ui::AddVolumeCommand::statusText);
        QCOMPARE(command.addFolder(), 1);

        QCOMPARE(shownPath, root);
        QCOMPARE(proposed, QStringLiteral("Docs"));
        QVERIFY(offered);
        QCOMPARE(added.size(), 1);
        // The first argument of volumeAdded is the new volume's number, and it is the key for both
        // queries below.
        const std::int64_t number = added.at(0).at(0).toLongLong();
        cdk::db::Connection &db = catalogue.connection();
        // "Docs|2|1" means the name proposed from the folder, two files counted (a.txt plus
        // sub/b.txt from the subfolder), and Complete set to 1.
        QCOMPARE(Rows(db, "SELECT MediaName, FilesCount, Complete FROM Media WHERE MediaNum = ?", number),
                 QStringList{QStringLiteral("Docs|2|1")});
        // Files from the subfolder are stored under a path of the same volume as those at the top.
        QCOMPARE(Rows(db,
                      "SELECT i.Name FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = ?"
                      " ORDER BY i.Name",
                      number),
                 (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Done"));
        // The next add opens where this one was taken from.
        QCOMPARE(settings.addVolumeFolder, root);
    }

    // The dialog opens at the folder it is given, or the nearest one above it that is still there
    // (a disc taken out), else at the home folder; a path typed or pasted takes the tree along.
    void theFolderDialogOpensWhereItIsToldAndFollowsATypedPath()
    {
        TempDir home;
        const QString media = home.mkdir(QStringLiteral("media"));
        const QString disc = home.mkdir(QStringLiteral("media/DISC 2"));
        const QString pasted = home.mkdir(QStringLiteral("photos/2003 summer"));
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));

        // Each case pairs a start folder with the folder expected. "DISC 1/sub" does not exist, so
        // the dialog walks up to media. An empty start falls back to the home folder.
        const struct
        {
            QString start;
            QString opened;
        } cases[] = {
            {disc, disc},
            {media + QStringLiteral("/DISC 1/sub"), media},
            {QString(), QDir::homePath()},
        };
        for (const auto &c : cases) {
            cdk::ui::VolumeFolderDialog dialog(catalogue, c.start);
            QCOMPARE(dialog.folderPath(), c.opened);
            QCOMPARE(Child<QLineEdit>(&dialog, "EditPath")->text(), c.opened);
        }

        cdk::ui::VolumeFolderDialog dialog(catalogue, disc);
        dialog.show();
        auto *path = Child<QLineEdit>(&dialog, "EditPath");
        auto *tree = Child<QTreeView>(&dialog, "sShellTreeView");
        auto *model = static_cast<QFileSystemModel *>(tree->model());
        // The folder it opens at is in view, once the folders above it are read.
        QTRY_VERIFY(tree->visualRect(tree->currentIndex()).isValid() &&
                    tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex()).center()));
        // selectAll makes the typed keys replace the old path. Each keystroke changes the text,
        // and once it names pasted, the tree, the folder path and the proposed name all follow.
        path->selectAll();
        QTest::keyClicks(path, pasted);
        QCOMPARE(dialog.folderPath(), pasted);
        QCOMPARE(model->filePath(tree->currentIndex()), pasted);
        QCOMPARE(Child<QLineEdit>(&dialog, "sLabeledEditName")->text(), QStringLiteral("2003 summer"));
        // What was typed stays as typed while the tree follows it.
        QCOMPARE(path->text(), pasted);
        QTRY_VERIFY(Child<QPushButton>(&dialog, "ButtonScan")->isEnabled());
        // A path that names no folder leaves the choice where it was.
        QTest::keyClicks(path, QStringLiteral("/nothing here"));
        QCOMPARE(dialog.folderPath(), pasted);
        // The model's icon provider still gives a real icon for a folder that exists.
        QVERIFY(!model->iconProvider()->icon(QFileInfo(pasted)).isNull());
    }

    // The path, the proposed name and the check follow the current folder, keyboard moves included;
    // "Scan folder" is offered only for a name the check accepted.
    void theNameCheckFollowsKeyboardMoves()
    {
        TempDir home;
        const QString alpha = home.mkdir(QStringLiteral("pick/alpha"));
        const QString beta = home.mkdir(QStringLiteral("pick/beta"));
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        // The taken name "beta" is in place before the dialog opens, so moving onto the beta
        // folder should be refused.
        AddNamedVolume(catalogue.connection(), QStringLiteral("beta"));

        cdk::ui::VolumeFolderDialog dialog(catalogue);
        dialog.show();
        auto *tree = Child<QTreeView>(&dialog, "sShellTreeView");
        auto *model = static_cast<QFileSystemModel *>(tree->model());
        auto *path = Child<QLineEdit>(&dialog, "EditPath");
        auto *name = Child<QLineEdit>(&dialog, "sLabeledEditName");
        auto *scan = Child<QPushButton>(&dialog, "ButtonScan");
        auto *warn = Child<QLabel>(&dialog, "LabelWarn");
        auto *wait = Child<QLabel>(&dialog, "LabelWait");
        // It opens at the home folder, whose name is being checked.
        QCOMPARE(dialog.folderPath(), QDir::homePath());
        QVERIFY(!scan->isEnabled());

        // Expanding every ancestor and waiting for both children to be listed lets Key_Down go
        // from alpha to the next row, beta.
        const QModelIndex pick = model->index(home.file(QStringLiteral("pick")));
        for (QModelIndex open = pick; open.isValid(); open = open.parent())
            tree->expand(open);
        model->fetchMore(pick);
        QTRY_COMPARE(model->rowCount(pick), 2);
        MoveTo(&dialog, alpha);
        QCOMPARE(path->text(), alpha);
        QCOMPARE(name->text(), QStringLiteral("alpha"));
        // The check answers later: until then the wait label shows and Scan stays off.
        QVERIFY(wait->isVisible());
        QVERIFY(!scan->isEnabled()); // pending
        QTRY_VERIFY(scan->isEnabled());
        QVERIFY(!warn->isVisible());

        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(path->text(), beta);
        QCOMPARE(name->text(), QStringLiteral("beta"));
        // Scan goes off at once on the move, so the answer given for alpha is not carried over to
        // beta.
        QVERIFY(!scan->isEnabled());
        QTRY_VERIFY(warn->isVisible());
        QVERIFY(!wait->isVisible());
        QVERIFY(!scan->isEnabled());

        QTest::keyClick(tree, Qt::Key_Up);
        QCOMPARE(path->text(), alpha);
        QCOMPARE(name->text(), QStringLiteral("alpha"));
        QTRY_VERIFY(scan->isEnabled());
        QVERIFY(!warn->isVisible());

        // A typed name that differs only in letter case is a new name.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("BETA"));
        QCOMPARE(name->text(), QStringLiteral("BETA"));
        QVERIFY(!scan->isEnabled());
        QTRY_VERIFY(scan->isEnabled());
    }

    void volumeNamesAreCheckedByExactNameWithBoundValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        // The rows below show the rules. The minimum is three characters after blanks are trimmed:
        // " ab " trims to "ab" and is refused, while "abc" passes. "x' OR '1'='1" is accepted as a
        // plain new name, not read as SQL.
        QTest::addColumn<QString>("reason"); // a part of the text that says why a name is refused
        const QString taken = QStringLiteral("Name already exists");
        const QString tooShort = QStringLiteral("too short");
        QTest::newRow("taken") << QStringLiteral("Holiday's") << false << taken;
        QTest::newRow("other letter case") << QStringLiteral("HOLIDAY'S") << true << QString();
        QTest::newRow("apostrophe in a new name") << QStringLiteral("l'été 2003") << true << QString();
        QTest::newRow("SQL text stays text") << QStringLiteral("x' OR '1'='1") << true << QString();
        QTest::newRow("two characters") << QStringLiteral("ab") << false << tooShort;
        QTest::newRow("blanks") << QStringLiteral("    ") << false << tooShort;
        QTest::newRow("blanks around two characters") << QStringLiteral(" ab ") << false << tooShort;
        QTest::newRow("empty") << QString() << false << QStringLiteral("needs a name");
        QTest::newRow("three characters") << QStringLiteral("abc") << true << QString();
    }

    // The dialog takes the catalogue's rule for new names: exact, with bound values, blanks not
    // counted; a refusal says which part of the rule the name breaks.
    void volumeNamesAreCheckedByExactNameWithBoundValues()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        TempDir home;
        const QString folder = home.mkdir(QStringLiteral("pick"));
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        AddNamedVolume(catalogue.connection(), QStringLiteral("Holiday's"));

        cdk::ui::VolumeFolderDialog dialog(catalogue);
        dialog.show();
        MoveTo(&dialog, folder);
        Child<QLineEdit>(&dialog, "sLabeledEditName")->setText(name);
        auto *wait = Child<QLabel>(&dialog, "LabelWait");
        // The wait label shows straight after the name changes, and hides when the check answers.
        QVERIFY(!wait->isHidden());
        QTRY_VERIFY(wait->isHidden());
        QCOMPARE(Child<QPushButton>(&dialog, "ButtonScan")->isEnabled(), accepted);
        QCOMPARE(Child<QLabel>(&dialog, "LabelWarn")->isHidden(), accepted);
        if (!accepted) {
            const QString shown = Child<QLabel>(&dialog, "LabelWarn")->text();
            QVERIFY2(shown.contains(reason), qPrintable(shown));
        }
        // Checking a name only reads the catalogue: whatever was tried, the seeded row is still
        // the only one.
        QCOMPARE(Rows(catalogue.connection(), "SELECT MediaName FROM Media"),
                 QStringList{QStringLiteral("Holiday's")});
    }

    void aRootWithoutLabelIsStillProposedAName()
    {
        // "/" has no last path element, yet a non-empty name is still proposed; otherwise the last
        // element is used.
        QVERIFY(!cdk::ui::ProposedVolumeName(QStringLiteral("/")).isEmpty());
        QCOMPARE(cdk::ui::ProposedVolumeName(QStringLiteral("/media/user/Photos 2003")),
                 QStringLiteral("Photos 2003"));
    }

    // Drives are offered under their mount point and label, and added without a name check:
    // two volumes may share a name since they are told apart by number.
    void theDriveMenuAddsMountedVolumes()
    {
        TempDir home;
        const QString holiday = home.mkdir(QStringLiteral("media/HOLIDAY"));
        home.write(QStringLiteral("media/HOLIDAY/img1.jpg"), "jpeg");
        const QString blank = home.mkdir(QStringLiteral("media/3f2a-17c0"));
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        AddNamedVolume(catalogue.connection(), QStringLiteral("HOLIDAY"));
        cdk::Settings settings;
        settings.autoCloseScan = true;

        cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });
        // The mounted-volume list is replaced with two fixed entries, giving mount point, label,
        // device and file system; the second entry has no label.
        command.setVolumeSource([&] {
            return QList<cdk::platform::MountedVolume>{
                {holiday, QStringLiteral("HOLIDAY"), QStringLiteral("/dev/sr0"), QStringLiteral("iso9660"),
                 0x1234abcd},
                {blank, QString(), QStringLiteral("/dev/sdb1"), QStringLiteral("ext4"), 0}};
        });
        QMenu *menu = command.driveMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("PopupMenuNewDisk"));
        QStringList captions;
        for (const QAction *action : menu->actions())
            captions << action->text();
        // The first entry opens the folder dialog. A drive entry reads mount point, a colon, four
        // blanks and the label, or just the mount point when there is no label.
        QCOMPARE(captions, (QStringList{QStringLiteral("Add custom disk or folder..."),
                                        holiday + QStringLiteral(":    HOLIDAY"), blank}));

        QSignalSpy added(&command, &cdk::ui::AddVolumeCommand::volumeAdded);
        // Action 1 adds a second "HOLIDAY" although that name is taken. Action 2 has no label and
        // is named after its folder.
        menu->actions().at(1)->trigger();
        menu->actions().at(2)->trigger();
        QCOMPARE(added.size(), 2);
        QCOMPARE(Rows(catalogue.connection(), "SELECT m.MediaName, p.PathString, m.FilesCount FROM Media m"
                                              " JOIN Paths p ON p.PathNum = m.MediaPath ORDER BY m.MediaNum"),
                 (QStringList{QStringLiteral("HOLIDAY|") + holiday + QStringLiteral("|1"),
                              QStringLiteral("3f2a-17c0|") + blank + QStringLiteral("|0")}));
    }

    // The option "Thumbnails" decides whether an add stores the pictures' thumbnails beside the catalogue.
    void storesThumbnailsAsTheOptionSays()
    {
        // Each pass gets a fresh TempDir and catalogue, so a thumbnail file left by one pass
        // cannot affect the other.
        for (const bool thumbnails : {false, true}) {
            TempDir home;
            const QString root = home.mkdir(QStringLiteral("disk"));
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            QVERIFY(picture.save(root + QStringLiteral("/photo.png")));
            home.write(QStringLiteral("disk/notes.txt"), "no picture");
            cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
            cdk::Settings settings;
            settings.autoCloseScan = true;
            settings.thumbnail = thumbnails;
            cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });
            // A MountedVolume built by hand with only a path and a label is enough for addDrive.
            QCOMPARE(command.addDrive({root, QStringLiteral("Pictures"), QString(), QString(), 0}), 1);
            const QString store = cdk::ThumbnailFilePath(catalogue.databaseDirectory());
            // The store file exists only when the option is on. It holds one thumbnail because
            // notes.txt is not a picture.
            QCOMPARE(QFileInfo::exists(store), thumbnails);
            if (thumbnails)
                QCOMPARE(cdk::ThumbnailStore(catalogue.databaseDirectory(), cdk::ThumbnailStore::OpenMode::ExistingOnly).count(), 1);
        }
    }

    void aStoppedAddIsKeptMarkedIncomplete()
    {
        TempDir home;
        const QString root = home.mkdir(QStringLiteral("disk"));
        for (const char *folder : {"a", "b"}) {
            for (int i = 0; i < 3; ++i)
                home.write(QStringLiteral("disk/%1/f%2.txt").arg(QLatin1String(folder)).arg(i), "data");
        }
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        cdk::Settings settings;

        // The gate makes the listing wait until the Cancel click has actually run; pressedInTime
        // keeps the result of that wait.
        cdk::test::Gate pressed;
        bool pressedInTime = true;
        // Root is listed as "a" then "b". When "b" is reached, "a" and its three files are already
        // done, which is why FilesCount must be at least 3 below.
        cdk::test::FixedOrder order{root, {{QString(), {QStringLiteral("a"), QStringLiteral("b")}}}, {}};
        order.onList = [&](const QString &relative) {
            if (relative != QLatin1String("b"))
                return;
            // The click goes through qApp, so it runs in the application's thread, where the modal
            // scan dialog is.
            QMetaObject::invokeMethod(qApp, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                Child<QPushButton>(dialog, "aButtonCancel")->click();
                pressed.open();
            });
            pressedInTime = pressed.wait();
        };
        cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });
        command.setListingOrder(order.order());
        QSignalSpy added(&command, &cdk::ui::AddVolumeCommand::volumeAdded);
        QSignalSpy status(&command, &cdk::ui::AddVolumeCommand::statusText);

        // A stopped add still keeps its volume and still emits volumeAdded once, but returns 2.
        QCOMPARE(command.addDrive({root, QStringLiteral("Half"), QString(), QString(), 0}), 2);
        QVERIFY(pressedInTime);
        QCOMPARE(added.size(), 1);
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Interrupted by user"));
        const std::int64_t number = added.at(0).at(0).toLongLong();
        const QStringList volume =
            Rows(catalogue.connection(),
                 "SELECT MediaName, Complete, FilesCount FROM Media WHERE MediaNum = ?", number);
        QCOMPARE(volume.size(), 1);
        // Complete is 0 for the stopped add; the name and files count are read from the same
        // '|'-joined row.
        QVERIFY2(volume[0].startsWith(QLatin1String("Half|0|")), qPrintable(volume[0]));
        QVERIFY(volume[0].section(QLatin1Char('|'), 2).toInt() >= 3);
    }

    void aFolderThatCannotBeReadIsNotStarted()
    {
        TempDir home;
        cdk::Catalogue catalogue(home.mkdir(QStringLiteral("db")));
        cdk::Settings settings;
        QString message;
        // The error box is answered by recording its text and closing it; without this handler
        // addDrive would wait on the box.
        OnModal(QStringLiteral("QMessageBox"), [&](QWidget *box) {
            message = static_cast<QMessageBox *>(box)->text();
            box->close();
        });
        cdk::ui::AddVolumeCommand command(nullptr, settings, [&] { return &catalogue; });
        const QString missing = home.file(QStringLiteral("gone"));
        // A folder that does not exist returns 0; the message names the path, and no Media row is
        // written.
        QCOMPARE(command.addDrive({missing, QStringLiteral("Gone"), QString(), QString(), 0}), 0);
        QVERIFY2(message.contains(missing), qPrintable(message));
        QCOMPARE(Rows(catalogue.connection(), "SELECT COUNT(*) FROM Media"),
                 QStringList{QStringLiteral("0")});
    }
};

// QTEST_MAIN supplies main with the Qt application object the dialogs need. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(AddVolumeTest)
#include "add_volume_test.moc"
