/*
 * Runs the options dialog through OptionsCommand and checks what each way of closing it leaves
 * behind: the session settings, the file-manager menu entry, the settings file and the catalogue's
 * location. Each test arms an OnModal handler for the window it expects before running the call
 * that opens that window, so the handler edits and closes it while the call runs. The helpers in
 * the anonymous namespace fill a catalogue with named volumes, read the names back and answer the
 * question a new catalogue location raises. Most tests set autoCloseScan so that progress windows
 * close themselves.
 */
#include "app/MenuCommand.h"
#include "app/Session.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/TempDir.h"
#include "ui/options/OptionsCommand.h"
#include "ui/options/OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

using cdk::test::Child;
using cdk::test::ReadFile;
using cdk::test::OnModal;
using cdk::test::ScopedEnv;
using cdk::test::ScratchUser;
using cdk::test::TempDir;

namespace {

// Opens the options through the command, lets `edit` work on the dialog, then presses `button`.
int RunOptions(cdk::ui::OptionsCommand &command, const char *button, std::function<void(QWidget *)> edit)
{
    // The handler is registered first so it is in place when editOptions shows the dialog; it runs
    // `edit` and then clicks the button with that object name.
    OnModal(QStringLiteral("TFormSettings"), [button, edit](QWidget *dialog) {
        edit(dialog);
        Child<QPushButton>(dialog, button)->click();
    });
    // The dialog's result code is returned, which the tests compare against QDialog::Accepted or
    // QDialog::Rejected.
    return command.editOptions();
}

// Flips every control the dialog shows.
void FlipEveryControl(QWidget *dialog)
{
    // The new location is a folder under the temp directory, which differs from the session's own
    // catalogue folder.
    Child<QLineEdit>(dialog, "EditLocation")->setText(QDir::tempPath() + QStringLiteral("/elsewhere"));
    // Whichever of the two radio buttons is checked, the other one is clicked, so the read mode
    // always changes.
    auto *crcOnly = Child<QRadioButton>(dialog, "RadioButtonCRC32");
    (crcOnly->isChecked() ? Child<QRadioButton>(dialog, "RadioButtonFastCRC32") : crcOnly)->click();
    // Each click inverts one checkbox, whatever its starting state.
    for (const char *name : {"CheckBoxAcDB", "CheckBoxAutoClose", "CheckBoxContextMenu", "CheckBoxBut"})
        Child<QCheckBox>(dialog, name)->click();
    auto *checkAtLeast = Child<QComboBox>(dialog, "ComboBoxCheckAtLeast");
    // The index wraps around: with three entries, index 2 becomes 0, so the selection changes
    // whenever the combo box holds more than one entry.
    checkAtLeast->setCurrentIndex((checkAtLeast->currentIndex() + 1) % checkAtLeast->count());
}

// Inserts `count` rows into Media, named "Disc 1" to "Disc count"; zero or a negative count
// inserts nothing. MediaPath and FilesCount are fixed at 0.
void AddVolumes(cdk::Catalogue &catalogue, int count)
{
    for (int i = 1; i <= count; ++i)
        catalogue.connection()
            .prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, ?, 0)")
            .bindAll(QStringLiteral("Disc %1").arg(i))
            .run();
}

// Returns the volume names in the order CatalogueBrowser::volumes lists them, which lets tests
// compare against an exact QStringList.
QStringList VolumeNames(cdk::Catalogue &catalogue)
{
    QStringList names;
    for (const cdk::VolumeInfo &volume : cdk::CatalogueBrowser(catalogue).volumes())
        names << volume.name;
    return names;
}

// Answers the question a new location asks with the button named `button`, after `before`; tells
// whether that button was the default.
void AnswerLocation(const char *button, std::function<void()> before, bool *wasDefault = nullptr)
{
    // The button is looked up by object name; if it is missing, QVERIFY fails and returns from the
    // handler only, so nothing is clicked.
    OnModal(QStringLiteral("LocationQuestion"), [button, before, wasDefault](QWidget *box) {
        auto *chosen = box->findChild<QPushButton *>(QLatin1String(button));
        QVERIFY(chosen);
        if (wasDefault)
            *wasDefault = static_cast<QMessageBox *>(box)->defaultButton() == chosen;
        // `before` runs while the question is still open, so a handler it registers is in place
        // before the click sets off the next window.
        if (before)
            before();
        chosen->click();
    });
}

} // namespace

class OptionsDialogTest final : public QObject
{
    Q_OBJECT

private slots:
    void cancelChangesNothing()
    {
        // The session works inside a scratch user, so the settings, catalogue and menu entry it
        // touches are not the real user's.
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        QVERIFY(session.catalogue());
        // A copy of the settings taken before the dialog opens, for comparison once Cancel has
        // discarded every flipped control.
        const cdk::Settings before = session.settings();
        QVERIFY(!cdk::IsMenuCommandInstalled());
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
        // The spy records every catalogueMoved emission; with Cancel it must stay empty even
        // though the location field was changed.
        QSignalSpy moved(&command, &cdk::ui::OptionsCommand::catalogueMoved);

        QCOMPARE(RunOptions(command, "ButtonCancel", FlipEveryControl), int(QDialog::Rejected));
        QVERIFY(session.settings() == before);
        QVERIFY(!cdk::IsMenuCommandInstalled());
        QCOMPARE(session.catalogue()->databaseDirectory(), before.databasePath);
        QVERIFY(moved.isEmpty());
    }

    // OK takes every control shown, installs or removes the file-manager entry at once, and
    // carries the settings it does not show through unchanged.
    void okAppliesEveryControlAndTheEntryAtOnce()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        // A reference, so the checks after each run see what the command wrote into the session.
        cdk::Settings &settings = session.settings();
        settings.welcomeDialog = true;
        settings.styleXP = false;
        settings.thumbnail = false;
        settings.mask = QStringLiteral("*.jpg");
        // A copy taken after the hidden options were set; the fields the dialog changes are
        // updated below, so any other difference makes the comparison fail.
        cdk::Settings expected = settings;
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);

        QCOMPARE(RunOptions(command, "ButtonOK",
                            [](QWidget *dialog) {
                                // Read with MD5: the catalogue has the columns, so nothing is asked.
                                Child<QRadioButton>(dialog, "RadioButtonFastCRC32")->click();
                                // No window other than the dialog may be open here, which shows
                                // that choosing MD5 asked no upgrade question.
                                QVERIFY(!QApplication::activeModalWidget() ||
                                        QApplication::activeModalWidget() == dialog);
                                for (const char *name : {"CheckBoxAcDB", "CheckBoxAutoClose",
                                                         "CheckBoxContextMenu", "CheckBoxBut"})
                                    Child<QCheckBox>(dialog, name)->click();
                                // These options exist in the dialog but are hidden, and their
                                // settings must pass through unchanged.
                                for (const char *hidden : {"CheckBoxDisDB", "CheckBoxWelcome", "CheckBoxXP"})
                                    QVERIFY(Child<QCheckBox>(dialog, hidden)->isHidden());
                                auto *checkAtLeast = Child<QComboBox>(dialog, "ComboBoxCheckAtLeast");
                                QCOMPARE(checkAtLeast->currentText(), QStringLiteral("size+crc32"));
                                checkAtLeast->setCurrentIndex(checkAtLeast->findText(QStringLiteral("identical")));
                            }),
                 int(QDialog::Accepted));
        // Every field changed through the dialog: MD5 turns crc32Only off, each clicked checkbox
        // inverts its field, and the context-menu box turns addToMenu on.
        expected.crc32Only = false;
        expected.autoCheck = !expected.autoCheck;
        expected.autoCloseScan = !expected.autoCloseScan;
        expected.addToMenu = true;
        expected.oldButtons = !expected.oldButtons;
        expected.checkAtLeast = QStringLiteral("identical");
        QVERIFY(settings == expected);
        QVERIFY(cdk::IsMenuCommandInstalled());

        // The second run only clicks the context-menu box again, which must clear addToMenu and
        // remove the installed entry.
        RunOptions(command, "ButtonOK",
                   [](QWidget *dialog) { Child<QCheckBox>(dialog, "CheckBoxContextMenu")->click(); });
        QVERIFY(!settings.addToMenu);
        QVERIFY(!cdk::IsMenuCommandInstalled());
    }

    // The picture options are offered and enabled; each is stored under its own key when the program
    // saves its settings, and read back from there.
    void thePictureOptionsAreOfferedAndKeptInTheSettingsFile_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("key"); // "Section/Key" in the settings file
        // Each row pairs a checkbox's object name with the key under which its value is expected
        // in the saved settings file.
        QTest::newRow("thumbnails") << u"CheckBoxTh"_s << u"Read/Thumbnail"_s;
        QTest::newRow("gray") << u"CheckBoxGrayD"_s << u"Read/GrayDistortion"_s;
        QTest::newRow("color") << u"CheckBoxColorD"_s << u"Read/ColorDistortion"_s;
        QTest::newRow("read thumbnails") << u"CheckBoxReadTB"_s << u"Search/ScanThumbs"_s;
    }

    void thePictureOptionsAreOfferedAndKeptInTheSettingsFile()
    {
        QFETCH(QString, box);
        QFETCH(QString, key);
        ScratchUser user;
        cdk::Session session(user.program);
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
        // Reads the saved settings file as INI text: a "[Read]" line sets the section to "Read",
        // then "Thumbnail=1" builds "Read/Thumbnail" and returns "1" when that is the wanted key;
        // "(none)" means the key was not found.
        const auto stored = [&] {
            const QStringList lines = QString::fromUtf8(ReadFile(session.settingsFile())).split(u'\n');
            QString section;
            for (const QString &line : lines) {
                const QString trimmed = line.trimmed();
                if (trimmed.startsWith(u'['))
                    section = trimmed.mid(1, trimmed.size() - 2);
                else if (section + u'/' + trimmed.section(u'=', 0, 0) == key)
                    return trimmed.section(u'=', 1);
            }
            return u"(none)"_s;
        };
        const cdk::Settings before = session.settings();
        // Both values are written in turn, so the file must follow the option whichever way its
        // previous state was.
        for (const QString &want : {u"0"_s, u"1"_s}) {
            RunOptions(command, "ButtonOK", [&](QWidget *dialog) {
                auto *check = Child<QCheckBox>(dialog, qPrintable(box));
                QVERIFY(check->isVisibleTo(dialog));
                QVERIFY(check->isEnabled());
                check->setChecked(want == u"1"_s);
            });
            QVERIFY(session.save());
            QCOMPARE(stored(), want);
            // Loading the saved file must give back exactly the settings held in memory.
            QVERIFY(cdk::LoadSettings(session.settingsFile()) == session.settings());
            // The dialog opens on what was stored.
            RunOptions(command, "ButtonCancel", [&](QWidget *dialog) {
                QCOMPARE(Child<QCheckBox>(dialog, qPrintable(box))->isChecked(), want == u"1"_s);
            });
        }
        // Nothing but that option changed.
        cdk::Settings expected = before;
        // The four picture fields are reset to their earlier values, so the comparison shows
        // whether anything else changed.
        session.settings().thumbnail = expected.thumbnail;
        session.settings().grayDistortion = expected.grayDistortion;
        session.settings().colorDistortion = expected.colorDistortion;
        session.settings().scanThumbs = expected.scanThumbs;
        QVERIFY(session.settings() == expected);
    }

    // A catalogue file without MD5 columns, as a version before them wrote it and put in place while
    // the program runs, is upgraded when the user asks for MD5, after a question whose No keeps
    // CRC32 only.
    void md5ReadingUpgradesACatalogueWithoutItsColumns()
    {
        TempDir temp;
        cdk::Catalogue catalogue(temp.path());
        // The indexes are dropped first because SQLite refuses to drop a column that an index
        // still uses.
        catalogue.connection().exec("DROP INDEX indMd5; DROP INDEX indMd5Size");
        for (const char *drop :
             {"ALTER TABLE ImageCo DROP COLUMN MD51", "ALTER TABLE ImageCo DROP COLUMN MD52",
              "ALTER TABLE ImageCo DROP COLUMN MD53", "ALTER TABLE ImageCo DROP COLUMN MD54"})
            catalogue.connection().exec(drop);
        catalogue.connection().exec("PRAGMA user_version = 1"); // the layout before the upgrades
        QVERIFY(!cdk::CatalogueBrowser(catalogue).hasMd5Columns());
        cdk::Settings settings;
        // The upgrade's progress window closes by itself at its end, as for a user who chose so.
        settings.autoCloseScan = true;
        // The dialog gets the catalogue through a callback rather than from a session.
        cdk::ui::OptionsDialog dialog(settings, [&catalogue] { return &catalogue; });
        dialog.show();
        auto *md5 = Child<QRadioButton>(&dialog, "RadioButtonFastCRC32");

        QString asked;
        // Registers a handler for the upgrade question that records its text and presses `button`;
        // it must be armed before the click that asks the question.
        const auto answer = [&asked](QMessageBox::StandardButton button) {
            OnModal(QStringLiteral("UpgradeQuestion"), [&asked, button](QWidget *box) {
                asked = static_cast<QMessageBox *>(box)->text();
                static_cast<QMessageBox *>(box)->button(button)->click();
            });
        };
        // Answering No must leave the CRC32-only button checked and the catalogue without the MD5
        // columns.
        answer(QMessageBox::No);
        md5->click();
        QCOMPARE(asked, QStringLiteral(
                            "Your database does not have MD5 support. Upgrade database to MD-supported?"));
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButtonCRC32")->isChecked());
        QVERIFY(!cdk::CatalogueBrowser(catalogue).hasMd5Columns());

        asked.clear();
        // Answering Yes keeps MD5 selected, adds the columns, and the edited settings no longer
        // ask for CRC32 only.
        answer(QMessageBox::Yes);
        md5->click();
        QVERIFY(!asked.isEmpty());
        QVERIFY(md5->isChecked());
        QVERIFY(cdk::CatalogueBrowser(catalogue).hasMd5Columns());
        QVERIFY(!dialog.edited().crc32Only);
    }

    // A folder that cannot hold the catalogue is refused and the catalogue stays where it was; the
    // same folder typed another way is no change.
    void aLocationThatCannotBeUsedLeavesTheCatalogueWhereItWas()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        const QString oldFolder = session.settings().databasePath;
        AddVolumes(*session.catalogue(), 1);
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
        QSignalSpy moved(&command, &cdk::ui::OptionsCommand::catalogueMoved);

        const QString blocker = user.home.write(QStringLiteral("a file"), "x");
        QString told;
        // Move is chosen, and `before` arms a handler for the error box that follows, recording
        // its text and closing it.
        AnswerLocation("ButtonMove", [&told] {
            OnModal(QStringLiteral("QMessageBox"), [&told](QWidget *box) {
                told = static_cast<QMessageBox *>(box)->text();
                static_cast<QMessageBox *>(box)->accept();
            });
        });
        RunOptions(command, "ButtonOK", [&blocker](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(blocker + QStringLiteral("/db"));
        });
        // Waits until the error box has been seen, since it may be shown after RunOptions returns.
        QTRY_VERIFY(!told.isEmpty());
        QVERIFY2(told.contains(QStringLiteral("stays in")), qPrintable(told));
        QVERIFY(moved.isEmpty());
        // Both the setting and the open catalogue keep the old folder, and its single volume is
        // still there.
        QCOMPARE(session.settings().databasePath, oldFolder);
        QCOMPARE(session.catalogue()->databaseDirectory(), oldFolder);
        QCOMPARE(cdk::CatalogueBrowser(*session.catalogue()).volumes().size(), std::size_t(1));

        // The old folder with a trailing slash counts as no change: no move, and no window remains
        // open.
        RunOptions(command, "ButtonOK", [&oldFolder](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(oldFolder + QStringLiteral("/"));
        });
        QVERIFY(moved.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Moved with its volumes: the copy is in use before the old file goes, the settings file names
    // the new place at once, and the command-line tool finds the volumes there.
    void theCatalogueMovesWithItsVolumesAndTheToolFollows()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        const QString oldFolder = session.settings().databasePath;
        AddVolumes(*session.catalogue(), 3);
        // A description row whose FileNum is -1 is added alongside the volumes, and it must reach
        // the moved catalogue as well.
        session.catalogue()->connection().exec("INSERT INTO Descrs (FileNum, DescString) VALUES (-1, 'the first disc')");
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);

        // The catalogue open before the move, kept to check that it is still usable while the
        // handler runs.
        cdk::Catalogue *before = session.catalogue();
        bool oldFileThereAtSwitch = false;
        std::size_t volumesSeenByHandler = 0;
        // The handler runs when catalogueMoved is emitted: by then the session holds a new
        // catalogue, while the old file still exists and still lists its three volumes.
        connect(&command, &cdk::ui::OptionsCommand::catalogueMoved, this, [&] {
            QVERIFY(session.catalogue() != before);
            oldFileThereAtSwitch = QFileInfo::exists(cdk::CatalogueFilePath(oldFolder));
            volumesSeenByHandler = cdk::CatalogueBrowser(*before).volumes().size();
        });
        // A nested folder under the scratch home.
        const QString newFolder = user.home.file(QStringLiteral("moved/here"));
        bool moveIsTheDefault = false;
        // Move is pressed, and the helper also records whether it was the question's default
        // button.
        AnswerLocation("ButtonMove", {}, &moveIsTheDefault);
        RunOptions(command, "ButtonOK", [&newFolder](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(newFolder);
        });
        QVERIFY(moveIsTheDefault);
        QVERIFY(oldFileThereAtSwitch);
        QCOMPARE(volumesSeenByHandler, std::size_t(3));
        QCOMPARE(session.catalogue()->databaseDirectory(), newFolder);
        QCOMPARE(VolumeNames(*session.catalogue()), (QStringList{u"Disc 1"_s, u"Disc 2"_s, u"Disc 3"_s}));
        QCOMPARE(cdk::test::Rows(session.catalogue()->connection(), "SELECT DescString FROM Descrs"),
                 QStringList{u"the first disc"_s});
        // After the move the old catalogue file is gone and the settings file already names the
        // new folder.
        QVERIFY(!QFileInfo::exists(cdk::CatalogueFilePath(oldFolder)));
        QVERIFY(ReadFile(user.ini).contains("\nPath=" + newFolder.toUtf8() + "\n"));

        QProcess cli;
        // The command-line tool is looked for in the same folder as the GUI binary and asked to
        // list the volumes.
        cli.start(QFileInfo(QStringLiteral(CDK_GUI_BINARY)).absolutePath() + QStringLiteral("/cdkorv-cli"),
                  {QStringLiteral("volumes")});
        // Allows up to 30 seconds for the tool to finish before the test fails.
        QVERIFY(cli.waitForFinished(30000));
        QCOMPARE(cli.exitCode(), 0);
        const QByteArray listed = cli.readAllStandardOutput();
        for (const char *name : {"Disc 1", "Disc 2", "Disc 3"})
            QVERIFY2(listed.contains(name), listed.constData());
    }

    // The other answers: an empty catalogue in the new folder, the catalogue a folder holds already,
    // or no change at all; the catalogue left is never removed.
    void theOtherAnswersLeaveTheOldCatalogueWhole_data()
    {
        QTest::addColumn<QString>("button");
        // `existing` puts a catalogue with a single volume, "Disc 1", in the new folder before the
        // dialog opens; `volumesAfter` lists what the session's catalogue holds afterwards.
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QStringList>("volumesAfter");
        // Starting empty gives no volumes, opening the existing one gives its single volume, and
        // cancelling keeps the old catalogue's two.
        QTest::newRow("start an empty one") << u"ButtonStartEmpty"_s << false << QStringList();
        QTest::newRow("open the one there") << u"ButtonOpen"_s << true << QStringList{u"Disc 1"_s};
        QTest::newRow("cancel") << u"Cancel"_s << false << QStringList{u"Disc 1"_s, u"Disc 2"_s};
    }

    void theOtherAnswersLeaveTheOldCatalogueWhole()
    {
        QFETCH(QString, button);
        QFETCH(bool, existing);
        QFETCH(QStringList, volumesAfter);
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        const QString oldFolder = session.settings().databasePath;
        AddVolumes(*session.catalogue(), 2);
        const QString newFolder = user.home.mkdir(QStringLiteral("elsewhere"));
        if (existing) {
            // This catalogue is destroyed at the end of the block, before the command opens the
            // folder.
            cdk::Catalogue there(newFolder);
            AddVolumes(there, 1);
        }
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
        QSignalSpy moved(&command, &cdk::ui::OptionsCommand::catalogueMoved);
        // Cancel is the message box's standard button, so it is found through QMessageBox::Cancel;
        // the other answers are found by object name.
        const bool cancel = button == QLatin1String("Cancel");
        OnModal(QStringLiteral("LocationQuestion"), [button, cancel](QWidget *box) {
            if (cancel)
                static_cast<QMessageBox *>(box)->button(QMessageBox::Cancel)->click();
            else
                box->findChild<QPushButton *>(button)->click();
        });
        RunOptions(command, "ButtonOK", [&newFolder](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(newFolder);
        });
        // Any answer but Cancel switches catalogues once.
        QCOMPARE(moved.size(), cancel ? 0 : 1);
        QCOMPARE(session.catalogue()->databaseDirectory(), cancel ? oldFolder : newFolder);
        QCOMPARE(VolumeNames(*session.catalogue()), volumesAfter);
        // Opened directly from the old folder, the old catalogue must still hold both of its
        // volumes, whatever the answer was.
        cdk::Catalogue old(oldFolder);
        QCOMPARE(VolumeNames(old), (QStringList{u"Disc 1"_s, u"Disc 2"_s}));
        // With Cancel the settings file may not exist at all, which also counts as naming no new
        // folder.
        QVERIFY(ReadFile(user.ini).contains("\nPath=" + (cancel ? oldFolder : newFolder).toUtf8() + "\n") ||
                (cancel && !QFileInfo::exists(user.ini)));
    }
};

// Builds a main function that creates the application object and runs every private slot of the
// test class.
QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
