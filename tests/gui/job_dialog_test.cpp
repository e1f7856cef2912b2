/*
 * Tests the modal progress dialog that StartScanJob and RunJob show while a job's function runs on
 * another thread. The dialog's event loop keeps going during the job. Gates hand control between
 * the job and OnModal handlers, so each check sees a fixed state without relying on timing. The
 * shown cases end with 1 when the job completes and the dialog is closed with OK, and with 2 when
 * it is stopped or fails. Along the way the tests check the dialog's texts, buttons, auto-close
 * check box, problem list, width and modality.
 */
#include "core/Error.h"
#include "core/Settings.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "support/Waiting.h"
#include "ui/common/JobDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using cdk::test::Gate;
using cdk::test::OnModal;
using cdk::test::TempDir;
using cdk::ui::ScanJob;

namespace {

// The dialog's single push button, found by its object name whatever its text says: Cancel while
// running, "Wait..." while stopping, then Done or Close.
QPushButton *Button(QWidget *dialog)
{
    return dialog->findChild<QPushButton *>(QStringLiteral("aButtonCancel"));
}
// Finds a label by its object name; gives null if there is none.
QLabel *Label(QWidget *dialog, const char *name)
{
    return dialog->findChild<QLabel *>(QLatin1String(name));
}

} // namespace

class JobDialogTest final : public QObject
{
    Q_OBJECT

private slots:
    void elapsedTimeShowsWholeDays_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0:00:00");
        // 135 seconds is 2 minutes 15 seconds. The hours are not zero-padded below a day; minutes
        // and seconds always take two digits.
        QTest::newRow("minutes") << qint64(135) << QStringLiteral("0:02:15");
        QTest::newRow("last second of a day") << qint64(86399) << QStringLiteral("23:59:59");
        QTest::newRow("one day") << qint64(86400) << QStringLiteral("1 day 0:00:00");
        // 93784 = 86400 + 7200 + 180 + 4, which is 1 day, 2 hours, 3 minutes and 4 seconds.
        QTest::newRow("day and time") << qint64(93784) << QStringLiteral("1 day 2:03:04");
        // Three whole days take the plural "days".
        QTest::newRow("days") << qint64(3 * 86400 + 5) << QStringLiteral("3 days 0:00:05");
    }
    void elapsedTimeShowsWholeDays()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(cdk::ui::ElapsedText(seconds), text);
    }

    // Esc presses the button too; the dialog has no close box.
    void cancelStopsTheJobKeepsItsRowsAndReturnsCancel_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("click") << false;
        QTest::newRow("Esc") << true;
    }
    void cancelStopsTheJobKeepsItsRowsAndReturnsCancel()
    {
        QFETCH(bool, byEscape);
        TempDir home;
        // The tree is disk/a, disk/b and disk/c with five files each, 15 in all.
        const QString root = home.mkdir(QStringLiteral("disk"));
        for (const char *folder : {"a", "b", "c"}) {
            for (int i = 0; i < 5; ++i)
                home.write(QStringLiteral("disk/%1/f%2.txt").arg(QLatin1String(folder)).arg(i), "data");
        }
        const QString database = home.mkdir(QStringLiteral("db"));
        // Opened on the same database the scan writes into, so the kept rows can be read
        // afterwards.
        cdk::Catalogue catalogue(database);

        // When the walk reaches b, the user presses Cancel; the walk goes on only once the press
        // has been handled, so the stop is certain to come in the middle of the tree.
        // Holds the walk until the test has pressed the button, so that what the dialog does during
        // a job is seen without any timing.
        Gate pressed;
        // Stays true unless the gate's wait returns false.
        bool pressedInTime = true;
        QString buttonWhileStopping;
        bool enabledWhileStopping = true;
        // The root's folders are listed in the order a, b, c, so the stop always falls after a and
        // before c.
        cdk::test::FixedOrder order{
            root, {{QString(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}}, {}};
        // The walk calls this as it lists each folder. For b, it posts the press to the
        // application's thread and blocks until the press has been handled.
        order.onList = [&](const QString &relative) {
            if (relative != QLatin1String("b"))
                return;
            // Queued onto the application's thread, where widgets may be touched.
            QMetaObject::invokeMethod(qApp, [&] {
                QWidget *dialog = QApplication::activeModalWidget();
                if (byEscape)
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    QTest::mouseClick(Button(dialog), Qt::LeftButton);
                // Read right after the press, while the job is still winding down.
                buttonWhileStopping = Button(dialog)->text();
                enabledWhileStopping = Button(dialog)->isEnabled();
                pressed.open();
            });
            // The walk blocks here until the gate opens; the result records whether it did.
            pressedInTime = pressed.wait();
        };

        // The walk follows order.order(), so the hook above runs as b is listed.
        cdk::AddVolumeRequest request{database, root, QStringLiteral("Stopped"), false, order.order(), {}};
        cdk::AddVolumeResult added;
        // The function keeps AddVolume's result in `added` for the checks after the dialog
        // returns.
        ScanJob job{ScanJob::AddVolume, root, [&](cdk::JobProgress &progress, cdk::JobReporter &reporter) {
                        added = cdk::AddVolume(request, progress, reporter);
                        return cdk::ScanOutcome(added);
                    }};
        cdk::Settings settings;
        settings.autoCloseScan = true; // a stop is no end of the job: the dialog still returns 2
        QCOMPARE(cdk::ui::StartScanJob(nullptr, settings, std::move(job)), 2);

        QVERIFY(pressedInTime);
        QCOMPARE(buttonWhileStopping, QStringLiteral("Wait..."));
        QVERIFY(!enabledWhileStopping);
        QVERIFY(added.stopped);
        cdk::db::Connection &db = catalogue.connection();
        // a's five files are in, and c was never listed. Some of b's may be in, so 5 <= kept < 15.
        const QStringList files = cdk::test::Rows(db, "SELECT COUNT(*) FROM ImageCo");
        const int kept = files.value(0).toInt();
        QVERIFY2(kept >= 5 && kept < 15, qPrintable(files.join(QLatin1Char(','))));
        // The volume's own file count matches the rows kept for the stopped volume.
        QCOMPARE(cdk::test::Rows(db, "SELECT FilesCount FROM Media WHERE MediaNum = ?", added.mediaNum),
                 QStringList{QString::number(kept)});
        // No path row exists for c, which was never reached.
        QCOMPARE(cdk::test::Rows(db, "SELECT COUNT(*) FROM Paths WHERE PathString = ?",
                                 root + QStringLiteral("/c")),
                 QStringList{QStringLiteral("0")});
    }

    // The check box writes the setting at once, and this job's end already follows it.
    void automaticCloseFollowsTheSettingAndTheCheckBox_data()
    {
        QTest::addColumn<bool>("settingBefore");
        QTest::addColumn<bool>("clickDuringJob");
        QTest::addColumn<bool>("closesByItself");
        // The dialog closes by itself exactly when the setting before differs from whether the box
        // is clicked.
        QTest::newRow("off") << false << false << false;
        QTest::newRow("turned on during the job") << false << true << true;
        QTest::newRow("on") << true << false << true;
        QTest::newRow("turned off during the job") << true << true << false;
    }
    void automaticCloseFollowsTheSettingAndTheCheckBox()
    {
        QFETCH(bool, settingBefore);
        QFETCH(bool, clickDuringJob);
        QFETCH(bool, closesByItself);

        cdk::Settings settings;
        settings.autoCloseScan = settingBefore;
        Gate clicked;
        bool clickedInTime = false;
        bool settingRightAfterClick = settingBefore;
        // Starts as the opposite value, so the check passes only if the handler really read the
        // box.
        bool checkedAtStart = !settingBefore;
        OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
            auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("aIsAutoClose"));
            checkedAtStart = box->isChecked();
            if (clickDuringJob)
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
            // Read before the job is let go, to show the click already wrote the setting.
            settingRightAfterClick = settings.autoCloseScan;
            clicked.open();
        });
        // Stays open only if the dialog did not close by itself on "Done".
        bool closedByTest = false;
        QString countText;
        // Polls the modal dialog every 5 ms. A Done button means the dialog stayed open after the
        // end, so the timer reads the count line and closes it.
        auto *watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog && Button(dialog) && Button(dialog)->text() == QLatin1String("Done")) {
                closedByTest = true;
                countText = Label(dialog, "Label3")->text();
                QTest::keyClick(dialog, Qt::Key_Escape); // after the end, Esc closes with OK
            }
        });
        watch->start(5);

        ScanJob job{ScanJob::FolderSnapshot, QStringLiteral("/some/folder"),
                    [&](cdk::JobProgress &progress, cdk::JobReporter &) {
                        // The job holds until the handler has looked at and possibly clicked the
                        // box, then reports 3 files.
                        clickedInTime = clicked.wait();
                        progress.setFiles(3);
                        return cdk::ScanOutcome{{}, 3, 1};
                    }};
        // Both a close by itself and a close with Esc return 1.
        QCOMPARE(cdk::ui::StartScanJob(nullptr, settings, std::move(job)), 1);
        // Deleted here, because its lambda captures this slot's locals by reference.
        delete watch;

        QVERIFY(clickedInTime);
        QCOMPARE(checkedAtStart, settingBefore);
        QCOMPARE(settingRightAfterClick, closesByItself);
        QCOMPARE(settings.autoCloseScan, closesByItself);
        QCOMPARE(closedByTest, !closesByItself);
        // The count line reads the file count, then the elapsed time, e.g. "3;    Time: 0:00:00".
        if (closedByTest)
            QVERIFY2(QRegularExpression(QStringLiteral("^3;    Time: \\d+:\\d\\d:\\d\\d$"))
                         .match(countText)
                         .hasMatch(),
                     qPrintable(countText));
    }

    void unreadableFilesAreCollectedAndListed()
    {
        QStringList statusLines;
        QString problemLine;
        QString listed;
        OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
            // The problem line is read only after the job has ended.
            QTRY_COMPARE(Button(dialog)->text(), QStringLiteral("Done"));
            QLabel *line = Label(dialog, "LabelProblems");
            problemLine = line->isVisible() ? line->text() : QString();
            // Registered before the link is emitted, since the link opens the list as a modal
            // window.
            OnModal(QStringLiteral("FormScanProblems"), [&](QWidget *list) {
                listed = list->findChild<QPlainTextEdit *>(QStringLiteral("MemoProblems"))->toPlainText();
                list->close();
            });
            // Emitting the signal stands in for clicking the link in the label.
            emit line->linkActivated(QStringLiteral("problems"));
            // Closes the dialog with OK, so StartScanJob returns 1.
            Button(dialog)->click();
        });
        ScanJob job{ScanJob::AddVolume, QStringLiteral("/disk"),
                    [](cdk::JobProgress &progress, cdk::JobReporter &reporter) {
                        // Two failed files and one skipped folder. The first argument is a short
                        // status line; the second goes into the list, where the three entries keep
                        // the order they were reported in.
                        reporter.fileFailed(QStringLiteral("Error occuped on file: a.bin"),
                                            QStringLiteral("Cannot open /disk/a.bin: Input/output error"));
                        reporter.folderSkipped(QStringLiteral("/disk/locked"),
                                               QStringLiteral("Cannot list /disk/locked: Permission denied"));
                        reporter.fileFailed(
                            QStringLiteral("Error occuped on file: b.bin"),
                            QStringLiteral("Cannot read /disk/sub/b.bin: Input/output error"));
                        progress.setFiles(7);
                        return cdk::ScanOutcome{{}, 7, 3};
                    }};
        cdk::Settings settings;
        // The fourth argument receives status lines; the last one is the last fileFailed's short
        // text.
        QCOMPARE(cdk::ui::StartScanJob(nullptr, settings, std::move(job),
                                       [&](const QString &text) { statusLines << text; }),
                 1);

        // The summary counts files and folders separately: 2 files, 1 folder.
        QVERIFY2(problemLine.contains(QLatin1String("2 files could not be read, 1 folder was left out")),
                 qPrintable(problemLine));
        QCOMPARE(listed.split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("Cannot open /disk/a.bin: Input/output error"),
                              QStringLiteral("Cannot list /disk/locked: Permission denied"),
                              QStringLiteral("Cannot read /disk/sub/b.bin: Input/output error")}));
        QVERIFY(!statusLines.isEmpty());
        QCOMPARE(statusLines.last(), QStringLiteral("Error occuped on file: b.bin"));
    }

    // A job that breaks off, by its own account or by throwing, is reported as failed, never as done.
    void aFailedJobIsReportedAsFailed_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("failure in the outcome") << false;
        QTest::newRow("exception") << true;
    }
    void aFailedJobIsReportedAsFailed()
    {
        QFETCH(bool, throws);
        QString message;
        QString buttonAfter;
        QString titleAfter;
        // The failure box's parent is the progress dialog, so its button and heading are read
        // while the box is up.
        OnModal(QStringLiteral("QMessageBox"), [&](QWidget *box) {
            message = static_cast<QMessageBox *>(box)->text();
            QWidget *dialog = box->parentWidget();
            buttonAfter = Button(dialog)->text();
            titleAfter = Label(dialog, "Label1")->text();
            box->close(); // the window closes by itself after the failure was read
        });
        ScanJob job{ScanJob::AddVolume, QStringLiteral("/media/disk"),
                    [throws](cdk::JobProgress &, cdk::JobReporter &) {
                        // Either the job throws a DbError or it returns an outcome carrying false
                        // and the message; both must return 2.
                        if (throws)
                            throw cdk::DbError(QStringLiteral("disk I/O error"));
                        return cdk::ScanOutcome{{false, QStringLiteral("disk I/O error")}, 2, 1};
                    }};
        cdk::Settings settings;
        settings.autoCloseScan = true; // a failure is shown even then, before the window closes
        QCOMPARE(cdk::ui::StartScanJob(nullptr, settings, std::move(job)), 2);
        QVERIFY2(message.contains(QLatin1String("/media/disk")) &&
                     message.contains(QLatin1String("disk I/O error")),
                 qPrintable(message));
        QVERIFY(buttonAfter != QLatin1String("Done"));
        // The heading becomes "Failed: " followed by the error.
        QCOMPARE(titleAfter, QStringLiteral("Failed: disk I/O error"));
    }

    void headingTextsAndALongPathWidenTheDialog()
    {
        // A path of 12 + 200 = 212 characters.
        const QString path = QStringLiteral("/media/user/") + QString(200, QLatin1Char('x'));
        QString caption;
        QString title;
        bool fits = false;
        Gate read;
        OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
            caption = dialog->windowTitle();
            title = Label(dialog, "Label1")->text();
            QLabel *label = Label(dialog, "LabelPath");
            // Fits when the label shows the whole path, its right edge lies inside the dialog, and
            // it is at least as wide as its size hint.
            fits = label->text() == path &&
                   label->mapTo(dialog, QPoint(label->width(), 0)).x() <= dialog->width() &&
                   label->width() >= label->sizeHint().width();
            // Opening the gate lets the job end, only after the heading has been read.
            read.open();
            QTRY_COMPARE(Button(dialog)->text(), QStringLiteral("Done"));
            Button(dialog)->click();
        });
        ScanJob job{ScanJob::FolderSnapshot, path, [&](cdk::JobProgress &, cdk::JobReporter &) {
                        read.wait(); // the heading is read while the job runs
                        return cdk::ScanOutcome{};
                    }};
        cdk::Settings settings;
        QCOMPARE(cdk::ui::StartScanJob(nullptr, settings, std::move(job)), 1);
        // The caption for a FolderSnapshot job, which the heading label repeats.
        QCOMPARE(caption, QStringLiteral("Please wait, scanning files..."));
        QCOMPARE(title, caption);
        QVERIFY(fits);
    }

    // The title bar shows the whole title, in the desktop's font, however long it is and however
    // short the rest of the window would be; the ending says how the job ended.
    void theWindowIsAsWideAsItsTitleAndItsEndingSaysHowTheJobEnded_data()
    {
        QTest::addColumn<int>("ending"); // a cdk::JobOutcome
        QTest::addColumn<QString>("said");
        QTest::newRow("done") << int(cdk::JobOutcome::Done) << QStringLiteral("Done");
        QTest::newRow("stopped by the job") << int(cdk::JobOutcome::Stopped) << QStringLiteral("Stopped");
    }
    void theWindowIsAsWideAsItsTitleAndItsEndingSaysHowTheJobEnded()
    {
        QFETCH(int, ending);
        QFETCH(QString, said);
        // A heading far wider than the rest of the dialog would need.
        const QString heading = QStringLiteral("Please wait, ") + QString(30, QLatin1Char('w')) +
                                QStringLiteral(" is being written to a file of a long name...");
        int width = 0;
        QString endingText;
        QString buttonText;
        OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
            width = dialog->width();
            // Waits until the button leaves Cancel, that is, until the job has ended.
            QTRY_VERIFY(Button(dialog)->text() != QLatin1String("Cancel"));
            endingText = Label(dialog, "Label1")->text();
            buttonText = Button(dialog)->text();
            Button(dialog)->click();
        });
        cdk::ui::ProgressJob job;
        job.heading = heading;
        job.subject = QStringLiteral("/a");
        // Marks the result stopped when the row asks for Stopped; outcome() then gives Stopped,
        // and otherwise Done.
        job.run = [ending](cdk::JobProgress &, cdk::JobReporter &) {
            cdk::JobResult result;
            result.stopped = ending == int(cdk::JobOutcome::Stopped);
            return result;
        };
        cdk::Settings settings;
        const cdk::JobResult result = cdk::ui::RunJob(nullptr, settings, std::move(job));
        QCOMPARE(int(result.outcome()), ending);
        // The window system shows the program's name after the title, and title bars draw in bold;
        // beside the text a title bar holds the window's icon and three buttons: 120 pixels at least.
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The expected width is the bold text of the heading, " — " and the display name, plus 120
        // pixels.
        const int titleText = QFontMetrics(bold).horizontalAdvance(
            heading + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName());
        QVERIFY2(width >= titleText + 120, qPrintable(QStringLiteral("%1 for %2").arg(width).arg(titleText)));
        QCOMPARE(endingText, said);
        // Done is said only after a completed job; any other ending leaves Close.
        QCOMPARE(buttonText, ending == int(cdk::JobOutcome::Done) ? QStringLiteral("Done") : QStringLiteral("Close"));
    }

    // While a job runs, the window that started it takes no clicks and no keys: nothing there can
    // be sorted, checked or acted on. Another window stays usable.
    void theWindowThatStartedTheJobCannotBeUsedWhileItRuns()
    {
        // The window that starts the job; `other` has no tie to it.
        QWidget owner;
        owner.setObjectName(QStringLiteral("Owner"));
        auto *action = new QPushButton(QStringLiteral("Act"), &owner);
        owner.resize(200, 80);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QWidget other;
        auto *elsewhere = new QPushButton(QStringLiteral("Elsewhere"), &other);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int acted = 0;
        int elsewhereClicked = 0;
        connect(action, &QPushButton::clicked, this, [&] { ++acted; });
        connect(elsewhere, &QPushButton::clicked, this, [&] { ++elsewhereClicked; });

        // Through the window system, as a user's click comes, so that modality applies.
        const auto click = [](QPushButton *button) {
            // The click is sent to the window handle, at the button's centre in window
            // coordinates, so it passes through the window system and modality applies to it.
            QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, {},
                              button->mapTo(button->window(), button->rect().center()));
        };
        Gate tried;
        bool shownAtOnce = false;
        OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
            // True only if the dialog is already visible when the handler runs and its parent is
            // `owner`.
            shownAtOnce = dialog->isVisible() && dialog->parentWidget() == &owner;
            click(action);
            click(elsewhere);
            tried.open();
        });
        cdk::ui::ProgressJob job;
        job.heading = QStringLiteral("Please wait...");
        // The job holds until both clicks have been tried, so they arrive while it runs.
        job.run = [&](cdk::JobProgress &, cdk::JobReporter &) {
            tried.wait();
            return cdk::JobResult();
        };
        cdk::Settings settings;
        settings.autoCloseScan = true;
        // `owner` is passed as the dialog's parent, which is the window that must be blocked.
        QCOMPARE(cdk::ui::RunJob(&owner, settings, std::move(job)).outcome(), cdk::JobOutcome::Done);
        QVERIFY(shownAtOnce);
        // The owner's click was blocked; the other window's click went through.
        QCOMPARE(acted, 0);
        QCOMPARE(elsewhereClicked, 1);
        // Once the job has ended, the window is the user's again.
        click(action);
        QCOMPARE(acted, 1);
    }
};

QTEST_MAIN(JobDialogTest)
#include "job_dialog_test.moc"
