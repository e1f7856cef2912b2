/*
 * Tests the journal of file actions through the windows that show and undo it. TrashOnRecord moves
 * real files to the system trash under a JournalRecorder, so the catalogue holds one action with a
 * row per file. The tests then open the history window or the main window and check what is listed
 * and what Undo does. Answers to modal questions are registered with OnModal before the click that
 * opens them. Between trashing and undoing, one test changes the files on disk so the undo meets
 * three different cases.
 */
#include "app/Session.h"
#include "core/Settings.h"
#include "duplicates/FileActions.h"
#include "duplicates/JournalRecorder.h"
#include "platform/Trash.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "support/ModalSupport.h"
#include "support/TempDir.h"
#include "ui/duplicates/HistoryModels.h"
#include "ui/duplicates/HistoryWindow.h"
#include "ui/main/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using cdk::test::ScratchUser;
using cdk::test::TempDir;

namespace {

// Runs a trash of `files` with the journal recording it, as the results window does; returns the
// action's number.
std::int64_t TrashOnRecord(const QString &databaseDirectory, const QString &folder, const QStringList &files)
{
    // The recorder writes the action into this catalogue; the history window later reads it from
    // the same database directory.
    cdk::Catalogue catalogue(databaseDirectory);
    std::vector<cdk::JournalSource> sources;
    for (const QString &path : files) {
        cdk::JournalSource source;
        source.path = path;
        source.size = QFileInfo(path).size();
        // Every file gets a twin on volume 1 at /media/backup plus its own name, so the files
        // model has a twin per row: b.jpg's reads "Backup 3: /media/backup/b.jpg".
        source.twinVolume = 1;
        source.twinVolumeName = QStringLiteral("Backup 3");
        source.twinPath = QStringLiteral("/media/backup/") + QFileInfo(path).fileName();
        source.match = QStringLiteral("md5");
        sources.push_back(source);
    }
    cdk::platform::SystemTrash trash;
    // The job moves the files to the real system trash, which the history test later looks into
    // under the scratch user's home.
    cdk::FileActionJob job(cdk::FileAction::Trash, files, {}, trash);
    cdk::JournalRecorder recorder(catalogue, cdk::FileAction::Trash, folder, {}, sources, 100);
    // The recorder must be attached before run, so that the files the job moves are journalled
    // under one action.
    job.setRecorder(&recorder);
    cdk::JobProgress progress;
    const cdk::FileActionReport report = job.run(progress);
    // qFatal stops the whole test program, since no later check means anything without the
    // fixture's action.
    if (!report.success())
        qFatal("the trash of the fixture failed");
    // The journal's number for this action, which the tests match against the history row and the
    // undo's question.
    return recorder.action();
}

// Answers the undo's question with `answer` and its outcome with OK, keeping the outcome's texts.
void AnswerUndo(QMessageBox::StandardButton answer, QString *question, QString *outcome)
{
    // The handler runs when the dialog named ConfirmUndo opens. It captures the pointers by value,
    // and they point at the caller's locals, which outlive the modal click.
    cdk::test::OnModal(QStringLiteral("ConfirmUndo"), [=](QWidget *window) {
        auto *box = static_cast<QMessageBox *>(window);
        *question = box->text();
        // Only Yes leads to an outcome box, so the nested handler is registered only then, and
        // before the click below opens it; after No, `outcome` is left untouched.
        if (answer == QMessageBox::Yes) {
            cdk::test::OnModal(QStringLiteral("UndoOutcome"), [outcome](QWidget *shown) {
                auto *told = static_cast<QMessageBox *>(shown);
                *outcome = told->text() + QLatin1Char('\n') + told->detailedText();
                told->button(QMessageBox::Ok)->click();
            });
        }
        // The click comes last, after the question has been read and the nested handler set,
        // because it closes the box and, on Yes, starts the undo.
        box->button(answer)->click();
    });
}

// Collects one column's display text, row by row from the top, so a whole column can be compared
// at once; an empty model gives an empty list.
QStringList Column(const QAbstractItemModel &model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

} // namespace

class HistoryTest final : public QObject
{
    Q_OBJECT

private slots:
    // History lists the action and its files; Undo puts back what it can and says, file by file,
    // what it left: one file is restored, one was put back meanwhile by the desktop's trash tool, and
    // one's place is taken again.
    void historyListsAnActionAndItsFilesAndUndoTellsWhatItDid()
    {
        ScratchUser user;
        TempDir db, card;
        cdk::Settings settings;
        // Points the window at the database the fixture writes into.
        settings.databasePath = db.path();
        // The progress window closes by itself at the end of the undo, as for a user who chose so.
        settings.autoCloseScan = true;
        const QStringList names{QStringLiteral("a.jpg"), QStringLiteral("b.jpg"), QStringLiteral("c.jpg")};
        QStringList paths;
        for (const QString &name : names)
            paths << card.write(name, "photo " + name.toUtf8());
        // All three card files are trashed as one action, so the history shows a single row.
        const std::int64_t action = TrashOnRecord(db.path(), card.path(), paths);
        for (const QString &path : paths)
            QVERIFY(!QFile::exists(path));

        cdk::ui::HistoryWindow window(settings);
        window.show();
        const cdk::ui::JournalActionsModel &actions = *window.actions();
        QCOMPARE(actions.rowCount(), 1);
        QCOMPARE(actions.action(0).number, action);
        QCOMPARE(actions.index(0, cdk::ui::JournalActionsModel::Kind).data().toString(),
                 QStringLiteral("Moved to the trash"));
        // "3 of 3": all three files of the action were done.
        QCOMPARE(actions.index(0, cdk::ui::JournalActionsModel::Files).data().toString(), QStringLiteral("3 of 3"));
        QCOMPARE(actions.index(0, cdk::ui::JournalActionsModel::Folder).data().toString(), card.path());
        // Empty while the action is not undone; after the undo the same cell starts with "undone
        // ".
        QVERIFY(actions.index(0, cdk::ui::JournalActionsModel::Undone).data().toString().isEmpty());
        // The newest action is selected and its files shown.
        const cdk::ui::JournalFilesModel &files = *window.files();
        QCOMPARE(Column(files, cdk::ui::JournalFilesModel::Path), paths);
        QCOMPARE(Column(files, cdk::ui::JournalFilesModel::State),
                 QStringList(3, QStringLiteral("done")));
        QCOMPARE(files.index(1, cdk::ui::JournalFilesModel::Twin).data().toString(),
                 QStringLiteral("Backup 3: /media/backup/b.jpg"));

        // Meanwhile b.jpg was restored by the desktop's trash tool, and c.jpg's name taken again.
        const QString trash = user.home.file(QStringLiteral("data/Trash"));
        // This does what a desktop trash tool does: it moves b.jpg back out of Trash/files and
        // drops its .trashinfo, so the journal's trash entry for b no longer exists.
        QVERIFY(QFile::rename(trash + QStringLiteral("/files/b.jpg"), paths[1]));
        QVERIFY(QFile::remove(trash + QStringLiteral("/info/b.jpg.trashinfo")));
        // A new c.jpg now sits at the old path, so the trashed c.jpg can come back only by
        // replacing it.
        card.write(QStringLiteral("c.jpg"), "a new photo of that name");

        auto *undo = cdk::test::Child<QPushButton>(&window, "ButtonUndo");
        QVERIFY(undo->isEnabled());
        QString question, outcome;
        // Answering No must still show the action's number, but it restores nothing and shows no
        // outcome box.
        AnswerUndo(QMessageBox::No, &question, &outcome);
        undo->click();
        QVERIFY2(question.contains(QStringLiteral("Undo action %1").arg(action)), qPrintable(question));
        QVERIFY(!QFile::exists(paths[0]));
        QVERIFY(outcome.isEmpty());

        // The second try answers Yes and reads the outcome's text and details.
        AnswerUndo(QMessageBox::Yes, &question, &outcome);
        undo->click();
        QCOMPARE(cdk::test::ReadFile(paths[0]), QByteArray("photo a.jpg"));
        QCOMPARE(cdk::test::ReadFile(paths[1]), QByteArray("photo b.jpg"));
        QCOMPARE(cdk::test::ReadFile(paths[2]), QByteArray("a new photo of that name"));
        // The old c.jpg stays in the trash, and the new file keeps its place.
        QVERIFY(QFile::exists(trash + QStringLiteral("/files/c.jpg")));
        // Expected tally: a.jpg is back as it was, b.jpg was put back meanwhile, and c.jpg is left
        // in the trash. c.jpg's path is named in the outcome's text or its details.
        QVERIFY2(outcome.startsWith(QStringLiteral("Undid action %1: 1 files back as they were").arg(action)),
                 qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("1 put back meanwhile")), qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("1 not put back because their place is taken again")),
                 qPrintable(outcome));
        QVERIFY2(outcome.contains(paths[2]), qPrintable(outcome));

        // The action stays, marked undone, and cannot be undone twice.
        QCOMPARE(actions.rowCount(), 1);
        QVERIFY(actions.index(0, cdk::ui::JournalActionsModel::Undone).data().toString().startsWith(
            QStringLiteral("undone ")));
        QVERIFY(!undo->isEnabled());
        // Per-file results, in the same a, b, c order as the paths.
        QCOMPARE(Column(files, cdk::ui::JournalFilesModel::Undo),
                 (QStringList{QStringLiteral("undone"), QStringLiteral("nothing to undo"),
                              QStringLiteral("kept as it is")}));
    }

    // Edit > Undo (Ctrl+Z) takes back the newest action that is not undone, and nothing older.
    void ctrlZUndoesTheLastActionOnly()
    {
        ScratchUser user;
        TempDir card;
        // The session is built on the scratch user's program folder. Its catalogue must open
        // before actions are recorded into its database path.
        cdk::Session session(user.program);
        QVERIFY(session.catalogue());
        session.settings().autoCloseScan = true;
        const QString first = card.write(QStringLiteral("first.txt"), "first");
        const QString second = card.write(QStringLiteral("second.txt"), "second");
        // Two separate actions, the first older; Ctrl+Z must take back only the second.
        TrashOnRecord(session.settings().databasePath, card.path(), {first});
        const std::int64_t last = TrashOnRecord(session.settings().databasePath, card.path(), {second});

        cdk::ui::MainWindow window(session);
        window.show();
        // Key clicks need the window to be exposed first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Ctrl+Z reaches this action because its shortcut is the platform's standard Undo
        // sequence.
        auto *undo = cdk::test::Child<QAction>(&window, "Undo1");
        QCOMPARE(undo->shortcut(), QKeySequence(QKeySequence::Undo));
        QString question, outcome;
        AnswerUndo(QMessageBox::Yes, &question, &outcome);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        // The undo ends in the outcome box, so the check waits until the handler has filled
        // `outcome`.
        QTRY_VERIFY(!outcome.isEmpty());
        QVERIFY2(question.contains(QStringLiteral("Undo action %1").arg(last)), qPrintable(question));
        QCOMPARE(cdk::test::ReadFile(second), QByteArray("second"));
        // first.txt stays in the trash: the older action is untouched.
        QVERIFY(!QFile::exists(first));

        // Database > History... shows both, the newest undone.
        cdk::test::OnModal(QStringLiteral("HistoryWindow"), [](QWidget *history) {
            // Row 0 is the newest action, the one just undone.
            const QAbstractItemModel *rows = cdk::test::Child<QTableView>(history, "ListActions")->model();
            QCOMPARE(rows->rowCount(), 2);
            QVERIFY(rows->index(0, cdk::ui::JournalActionsModel::Undone).data().toString().startsWith(
                QStringLiteral("undone ")));
            QVERIFY(rows->index(1, cdk::ui::JournalActionsModel::Undone).data().toString().isEmpty());
            // Rejecting closes the modal history window, so trigger() below returns.
            static_cast<QDialog *>(history)->reject();
        });
        cdk::test::Child<QAction>(&window, "History1")->trigger();
    }
};

QTEST_MAIN(HistoryTest)
#include "history_test.moc"
