// "Leave out while adding" in the options: the masks reach the setting the command-line tool reads
// too, and an add from the desktop program passes over what they name.
#include "app/Session.h"
#include "core/Settings.h"
#include "store/Catalogue.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/TempDir.h"
#include "ui/options/OptionsCommand.h"
#include "ui/scan/AddVolumeCommand.h"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using cdk::test::Child;
using cdk::test::OnModal;
using cdk::test::Rows;
using cdk::test::ScratchUser;

// Qt Test fixture with one slot that drives the options dialog, checks the leave-out masks in
// memory and in the saved file, and then runs an add with those masks.
class LeaveOutTest final : public QObject
{
    Q_OBJECT

private slots:
    // OnModal is armed before editOptions opens the dialog, so the handler runs inside the
    // dialog's modal loop. A bad mask list is typed first, to see the problem label and the
    // refusal box; then a usable list is typed and OK accepts it.
    void theMasksReachTheSettingAndAnAddPassesOverThem()
    {
        ScratchUser user;
        cdk::Session session(user.program);
        session.settings().autoCloseScan = true;
        QWidget window;
        cdk::ui::OptionsCommand command(&window, session);

        QString shown;
        QString refusal;
        bool keptOpen = false;
        OnModal(QStringLiteral("TFormSettings"), [&](QWidget *dialog) {
            auto *memo = Child<QPlainTextEdit>(dialog, "MemoLeaveOut");
            shown = memo->toPlainText();
            // A mask that cannot be used is named as it is typed, and OK refuses it.
            memo->setPlainText(QStringLiteral("skipme\n[abc"));
            QVERIFY(Child<QLabel>(dialog, "LabelLeaveOutProblem")->isVisible());
            // Armed before OK is clicked, so the message box raised by the refusal is read and
            // closed. keptOpen then records whether the dialog was still up after the refusal.
            OnModal(QStringLiteral("QMessageBox"), [&](QWidget *box) {
                refusal = static_cast<QMessageBox *>(box)->text();
                box->close();
            });
            Child<QPushButton>(dialog, "ButtonOK")->click();
            keptOpen = dialog->isVisible();
            // One a line, or several on a line as the setting keeps them.
            memo->setPlainText(QStringLiteral("  skipme \n\n*.tmp; Cache*\n"));
            QVERIFY(!Child<QLabel>(dialog, "LabelLeaveOutProblem")->isVisible());
            Child<QPushButton>(dialog, "ButtonOK")->click();
        });
        QCOMPARE(command.editOptions(), int(QDialog::Accepted));

        // Before any typing, the memo shows the default masks one per line, as a
        // default-constructed Settings holds them.
        QCOMPARE(shown, cdk::Settings{}.leaveOut.join(QLatin1Char('\n')));
        QVERIFY2(refusal.contains(QLatin1String("[abc")), qPrintable(refusal));
        QVERIFY(keptOpen);
        const QStringList masks{QStringLiteral("skipme"), QStringLiteral("*.tmp"), QStringLiteral("Cache*")};
        QCOMPARE(session.settings().leaveOut, masks);
        // Saving and then loading from user.ini shows the masks go through the settings file, not
        // only through the session in memory.
        QVERIFY(session.save());
        QCOMPARE(cdk::LoadSettings(user.ini).leaveOut, masks);

        // Only keep.txt escapes the masks: a.tmp matches *.tmp, skipme names a folder so its file
        // goes with it, and sub/CacheFile matches Cache*.
        const QString root = user.home.mkdir(QStringLiteral("disk"));
        user.home.write(QStringLiteral("disk/keep.txt"), "kept");
        user.home.write(QStringLiteral("disk/a.tmp"), "left out");
        user.home.write(QStringLiteral("disk/skipme/inside.txt"), "left out with its folder");
        user.home.write(QStringLiteral("disk/sub/CacheFile"), "left out too");
        // The catalogue is handed over as a lambda, so the command asks the session for it each
        // time it needs it.
        cdk::ui::AddVolumeCommand add(&window, session.settings(), [&] { return session.catalogue(); });
        QCOMPARE(add.addDrive({root, QStringLiteral("Disk"), {}, {}, 0}), 1);
        cdk::db::Connection &db = session.catalogue()->connection();
        // Paths still lists sub because only its file was left out; skipme has no row because the
        // whole folder was passed over.
        QCOMPARE(Rows(db, "SELECT Name FROM ImageCo ORDER BY Name"), QStringList{QStringLiteral("keep.txt")});
        QCOMPARE(Rows(db, "SELECT PathString FROM Paths ORDER BY PathString"),
                 (QStringList{root, root + QStringLiteral("/sub")}));
    }
};

// Builds the application object the widgets need and runs the slot above.
QTEST_MAIN(LeaveOutTest)
#include "leave_out_test.moc"
