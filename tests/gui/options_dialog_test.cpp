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
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using cdk::test::Child;
using cdk::test::OnModal;
using cdk::test::ScopedEnv;
using cdk::test::ScratchUser;
using cdk::test::TempDir;

namespace {

// Opens the options through the command, lets `edit` work on the dialog, then presses `button`.
int RunOptions(cdk::ui::OptionsCommand &command, const char *button, std::function<void(QWidget *)> edit)
{
    OnModal(QStringLiteral("TFormSettings"), [button, edit](QWidget *dialog) {
        edit(dialog);
        Child<QPushButton>(dialog, button)->click();
    });
    return command.editOptions();
}

// Flips every control the dialog shows.
void FlipEveryControl(QWidget *dialog)
{
    Child<QLineEdit>(dialog, "EditLocation")->setText(QDir::tempPath() + QStringLiteral("/elsewhere"));
    auto *crcOnly = Child<QRadioButton>(dialog, "RadioButtonCRC32");
    (crcOnly->isChecked() ? Child<QRadioButton>(dialog, "RadioButtonFastCRC32") : crcOnly)->click();
    for (const char *name : {"CheckBoxAcDB", "CheckBoxAutoClose", "CheckBoxContextMenu", "CheckBoxBut"})
        Child<QCheckBox>(dialog, name)->click();
    auto *checkAtLeast = Child<QComboBox>(dialog, "ComboBoxCheckAtLeast");
    checkAtLeast->setCurrentIndex((checkAtLeast->currentIndex() + 1) % checkAtLeast->count());
}

} // namespace

class OptionsDialogTest final : public QObject
{
    Q_OBJECT

private slots:
    void cancelChangesNothing()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        QVERIFY(session.catalogue());
        const cdk::Settings before = session.settings();
        QVERIFY(!cdk::IsMenuCommandInstalled());
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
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
        cdk::Settings &settings = session.settings();
        settings.welcomeDialog = true;
        settings.styleXP = false;
        settings.thumbnail = false;
        settings.mask = QStringLiteral("*.jpg");
        cdk::Settings expected = settings;
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);

        QCOMPARE(RunOptions(command, "ButtonOK",
                            [](QWidget *dialog) {
                                // Read with MD5: the catalogue has the columns, so nothing is asked.
                                Child<QRadioButton>(dialog, "RadioButtonFastCRC32")->click();
                                QVERIFY(!QApplication::activeModalWidget() ||
                                        QApplication::activeModalWidget() == dialog);
                                for (const char *name : {"CheckBoxAcDB", "CheckBoxAutoClose",
                                                         "CheckBoxContextMenu", "CheckBoxBut"})
                                    Child<QCheckBox>(dialog, name)->click();
                                for (const char *hidden : {"CheckBoxTh", "CheckBoxWelcome", "CheckBoxXP"})
                                    QVERIFY(Child<QCheckBox>(dialog, hidden)->isHidden());
                                auto *checkAtLeast = Child<QComboBox>(dialog, "ComboBoxCheckAtLeast");
                                QCOMPARE(checkAtLeast->currentText(), QStringLiteral("size+crc32"));
                                checkAtLeast->setCurrentIndex(checkAtLeast->findText(QStringLiteral("identical")));
                            }),
                 int(QDialog::Accepted));
        expected.crc32Only = false;
        expected.autoCheck = !expected.autoCheck;
        expected.autoCloseScan = !expected.autoCloseScan;
        expected.addToMenu = true;
        expected.oldButtons = !expected.oldButtons;
        expected.checkAtLeast = QStringLiteral("identical");
        QVERIFY(settings == expected);
        QVERIFY(cdk::IsMenuCommandInstalled());

        RunOptions(command, "ButtonOK",
                   [](QWidget *dialog) { Child<QCheckBox>(dialog, "CheckBoxContextMenu")->click(); });
        QVERIFY(!settings.addToMenu);
        QVERIFY(!cdk::IsMenuCommandInstalled());
    }

    // A catalogue file without MD5 columns, as a version before them wrote it and put in place while
    // the program runs, is upgraded when the user asks for MD5, after a question whose No keeps
    // CRC32 only.
    void md5ReadingUpgradesACatalogueWithoutItsColumns()
    {
        TempDir temp;
        cdk::Catalogue catalogue(temp.path());
        catalogue.connection().exec("DROP INDEX indMd5; DROP INDEX indMd5Size");
        for (const char *drop :
             {"ALTER TABLE ImageCo DROP COLUMN MD51", "ALTER TABLE ImageCo DROP COLUMN MD52",
              "ALTER TABLE ImageCo DROP COLUMN MD53", "ALTER TABLE ImageCo DROP COLUMN MD54"})
            catalogue.connection().exec(drop);
        catalogue.connection().exec("PRAGMA user_version = 1"); // the layout before the upgrades
        QVERIFY(!cdk::CatalogueBrowser(catalogue).hasMd5Columns());
        cdk::Settings settings;
        cdk::ui::OptionsDialog dialog(settings, [&catalogue] { return &catalogue; });
        dialog.show();
        auto *md5 = Child<QRadioButton>(&dialog, "RadioButtonFastCRC32");

        QString asked;
        const auto answer = [&asked](QMessageBox::StandardButton button) {
            OnModal(QStringLiteral("UpgradeQuestion"), [&asked, button](QWidget *box) {
                asked = static_cast<QMessageBox *>(box)->text();
                static_cast<QMessageBox *>(box)->button(button)->click();
            });
        };
        answer(QMessageBox::No);
        md5->click();
        QCOMPARE(asked, QStringLiteral(
                            "Your database does not have MD5 support. Upgrade database to MD-supported?"));
        QVERIFY(Child<QRadioButton>(&dialog, "RadioButtonCRC32")->isChecked());
        QVERIFY(!cdk::CatalogueBrowser(catalogue).hasMd5Columns());

        asked.clear();
        answer(QMessageBox::Yes);
        md5->click();
        QVERIFY(!asked.isEmpty());
        QVERIFY(md5->isChecked());
        QVERIFY(cdk::CatalogueBrowser(catalogue).hasMd5Columns());
        QVERIFY(!dialog.edited().crc32Only);
    }

    // A new location closes the catalogue and opens the one there; a folder that cannot hold one
    // is refused and the catalogue stays where it was.
    void theDatabaseLocationMovesAtOnceOrNotAtAll()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        const QString oldFolder = session.settings().databasePath;
        session.catalogue()->connection().exec(
            "INSERT INTO Media (MediaPath, MediaName, FilesCount) VALUES (0, 'Old disc', 0)");
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);
        QSignalSpy moved(&command, &cdk::ui::OptionsCommand::catalogueMoved);

        const QString blocker = user.home.write(QStringLiteral("a file"), "x");
        QString told;
        OnModal(QStringLiteral("QMessageBox"), [&told](QWidget *box) {
            told = static_cast<QMessageBox *>(box)->text();
            static_cast<QMessageBox *>(box)->accept();
        });
        RunOptions(command, "ButtonOK", [&blocker](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(blocker + QStringLiteral("/db"));
        });
        QVERIFY2(told.contains(QStringLiteral("stays in")), qPrintable(told));
        QVERIFY(moved.isEmpty());
        QCOMPARE(session.settings().databasePath, oldFolder);
        QCOMPARE(session.catalogue()->databaseDirectory(), oldFolder);
        QCOMPARE(cdk::CatalogueBrowser(*session.catalogue()).volumes().size(), std::size_t(1));

        // Whatever held the old catalogue can still read it while it hears of the move.
        cdk::Catalogue *before = session.catalogue();
        std::size_t volumesSeenByHandler = 0;
        connect(&command, &cdk::ui::OptionsCommand::catalogueMoved, this, [&] {
            QVERIFY(session.catalogue() != before);
            volumesSeenByHandler = cdk::CatalogueBrowser(*before).volumes().size();
        });
        const QString newFolder = user.home.file(QStringLiteral("moved/here"));
        RunOptions(command, "ButtonOK", [&newFolder](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(newFolder);
        });
        QCOMPARE(moved.size(), 1);
        QCOMPARE(volumesSeenByHandler, std::size_t(1));
        QCOMPARE(session.settings().databasePath, newFolder);
        QCOMPARE(session.catalogue()->databaseDirectory(), newFolder);
        QVERIFY(QFileInfo::exists(cdk::CatalogueFilePath(newFolder)));
        QVERIFY(cdk::CatalogueBrowser(*session.catalogue()).volumes().empty());
        // The old catalogue is left whole where it was.
        cdk::Catalogue old(oldFolder);
        QCOMPARE(cdk::CatalogueBrowser(old).volumes().size(), std::size_t(1));

        // The same folder typed another way is no move.
        RunOptions(command, "ButtonOK", [&newFolder](QWidget *dialog) {
            Child<QLineEdit>(dialog, "EditLocation")->setText(newFolder + QStringLiteral("/"));
        });
        QCOMPARE(moved.size(), 1);
    }
};

QTEST_MAIN(OptionsDialogTest)
#include "options_dialog_test.moc"
