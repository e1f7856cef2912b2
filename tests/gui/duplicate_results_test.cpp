#include "core/Settings.h"
#include "duplicates/DuplicateCheck.h"
#include "scan/Checksum.h"
#include "scan/VolumeCataloguer.h"
#include "support/ForgedCrc32.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "support/ThreadJobRunner.h"
#include "ui/duplicates/DuplicateResultsDialog.h"
#include "ui/duplicates/DuplicateResultsModel.h"
#include "ui/duplicates/GetDuplicatesCommand.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace cdk;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::ui::DuplicateResultsDialog;
using cdk::ui::DuplicateResultsModel;
using cdk::ui::GetDuplicatesCommand;

namespace {

// Once a window named `name` is shown (a modal one runs its own loop), hands it to `act`.
void whenShown(const QString &name, std::function<void(QWidget *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        }
    });
    timer->start();
}

void clickButton(QWidget *window, const QString &buttonName)
{
    auto *button = window->findChild<QPushButton *>(buttonName);
    QVERIFY2(button, qPrintable(buttonName));
    button->click();
}

void answerMessage(const QString &boxName, QMessageBox::StandardButton answer, QString *text = nullptr)
{
    whenShown(boxName, [answer, text](QWidget *window) {
        auto *box = static_cast<QMessageBox *>(window);
        if (text)
            *text = box->text() + QLatin1Char('\n') + box->informativeText();
        box->button(answer)->click();
    });
}

// Types `mask` into the mask dialog and confirms it with Enter.
void answerMask(const QString &mask, QString *caption = nullptr)
{
    whenShown(QStringLiteral("TFormSelectMask"), [mask, caption](QWidget *dialog) {
        if (caption)
            *caption = dialog->windowTitle();
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("LabeledEdit1"));
        edit->setText(mask);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

QByteArray JpegBytes(const QColor &colour)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

void Catalogue(const QString &database, const QString &root, const QString &name)
{
    JobProgress progress;
    cdk::test::RecordingReporter reporter;
    AddVolume(AddVolumeRequest{database, root, name, false, {}, {}}, progress, reporter);
}

// A catalogue of a mounted disc, a disc that is away and the checked folder itself, and a checked
// folder holding true copies, a forgery of one CRC32, files whose only twin is themselves and a pair
// of twins that are both inside the folder.
struct Fixture
{
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8()};
    TempDir db;
    TempDir disc;
    TempDir local;
    Settings settings;

    Fixture()
    {
        settings.databasePath = db.path();
        const QByteArray contract = "the original contract, signed";
        const QByteArray picture = JpegBytes(Qt::red);
        for (const TempDir *dir : {&disc, &local}) {
            dir->write(QStringLiteral("a.txt"), "alpha copy");
            dir->write(QStringLiteral("pic.jpg"), picture);
            dir->write(QStringLiteral("bad.jpg"), "no picture in here");
            dir->write(QStringLiteral("README"), "read me first");
        }
        disc.write(QStringLiteral("contract.txt"), contract);
        Catalogue(db.path(), disc.path(), QStringLiteral("Disc"));
        {
            TempDir away;
            away.write(QStringLiteral("beta.txt"), "only on a disc that is away");
            Catalogue(db.path(), away.path(), QStringLiteral("Away"));
        }
        local.write(QStringLiteral("beta.txt"), "only on a disc that is away");
        local.write(QStringLiteral("sub/a.txt"), "alpha copy");
        const QByteArray forged = cdk::test::ForgeCrc32("the altered contract, sig",
                                                        FileCrc32(disc.file(QStringLiteral("contract.txt"))));
        local.write(QStringLiteral("forged.txt"), forged);
        local.write(QStringLiteral("own.txt"), "a file that is only itself");
        local.write(QStringLiteral("pair1.dat"), "twins inside");
        local.write(QStringLiteral("pair2.dat"), "twins inside");
        local.write(QStringLiteral("lonely.txt"), "no twin anywhere");
        Catalogue(db.path(), local.path(), QStringLiteral("Self"));
    }

    DuplicateCheckResult check()
    {
        JobProgress progress;
        cdk::test::RecordingReporter reporter;
        return CheckFolderForDuplicates(DuplicateCheckRequest{db.path(), local.path(), {}}, progress,
                                        reporter);
    }

    // The dialog of a fresh check, shown without a loop of its own so that the test can drive it.
    std::unique_ptr<DuplicateResultsDialog> results()
    {
        auto dialog = std::make_unique<DuplicateResultsDialog>(settings, local.path(), check());
        dialog->loadRows();
        dialog->show();
        return dialog;
    }

    QString relative(const QString &path) const { return QDir(local.path()).relativeFilePath(path); }

    // "path|match|checked|state" for every row, in the list's order.
    QStringList rows(const DuplicateResultsModel &model) const
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row) {
            result << QStringLiteral("%1|%2|%3|%4")
                          .arg(relative(model.localPath(row)),
                               model.index(row, DuplicateResultsModel::Match).data().toString(),
                               model.isChecked(row) ? QStringLiteral("x") : QStringLiteral("-"),
                               model.index(row, DuplicateResultsModel::State).data().toString());
        }
        return result;
    }

    int rowOf(const DuplicateResultsModel &model, const QString &relativePath) const
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (relative(model.localPath(row)) == relativePath)
                return row;
        }
        return -1;
    }

    void checkOnly(DuplicateResultsModel &model, const QStringList &relativePaths) const
    {
        model.setEachChecked([&](int row) { return relativePaths.contains(relative(model.localPath(row))); });
    }
};

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class DuplicateResultsTest final : public QObject
{
    Q_OBJECT

private slots:
    void aCheckedFolderListsItsCopiesButNoForgeryAndNoOwnTwin()
    {
        Fixture f;
        QWidget owner;
        GetDuplicatesCommand command(f.settings, &owner, &cdk::test::RunJobOnThread);
        QSignalSpy status(&command, &GetDuplicatesCommand::statusMessage);
        QStringList rows;
        QString title, heading;
        QStringList objects;
        command.setResultsHook([&](DuplicateResultsDialog &dialog) {
            rows = f.rows(*dialog.model());
            title = dialog.windowTitle();
            heading = dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text();
            for (const char *name :
                 {"ListViewRes", "Memo1", "ImagePreview", "ButtonPro", "ButtonCancel", "BitBtnHelp",
                  "CheckBoxPreview", "ToolBar1", "PanelPre", "Labelcaption"}) {
                if (dialog.findChild<QWidget *>(QString::fromLatin1(name)))
                    objects << QString::fromLatin1(name);
            }
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        });
        command.checkFolder(f.local.path() + QStringLiteral("/"));

        QCOMPARE(Sorted(rows), QStringList({
                                   QStringLiteral("README|identical|x|"),
                                   QStringLiteral("a.txt|identical|x|"),
                                   QStringLiteral("bad.jpg|identical|x|"),
                                   QStringLiteral("beta.txt|size+crc32|x|"),
                                   QStringLiteral("pair1.dat|identical, within the folder|-|"),
                                   QStringLiteral("pair2.dat|identical, within the folder|-|"),
                                   QStringLiteral("pic.jpg|identical|x|"),
                                   QStringLiteral("sub/a.txt|identical|x|"),
                               }));
        QCOMPARE(title, f.local.path() + QStringLiteral(" - Search results"));
        QVERIFY2(
            heading.startsWith(QStringLiteral(
                "In folder were found 8 duplicate files. Check files that you want to delete/move/copy\n")),
            qPrintable(heading));
        QVERIFY2(
            heading.contains(QStringLiteral("\n1 files had the size and CRC32 of a catalogued file but were "
                                            "found to differ")),
            qPrintable(heading));
        QCOMPARE(objects.size(), 10);
        QCOMPARE(f.settings.scanPaths[0], f.local.path());
        QVERIFY(status.isEmpty());
    }

    void theStartChecksFollowAutoCheckAndTheChosenStrength()
    {
        Fixture f;
        auto dialog = f.results();
        auto *strength = dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxStrength"));
        QCOMPARE(strength->currentText(), QStringLiteral("size+crc32"));
        const auto checkedNames = [&] {
            QStringList names;
            for (const QString &row : f.rows(*dialog->model())) {
                if (row.section(QLatin1Char('|'), 2, 2) == QLatin1String("x"))
                    names << row.section(QLatin1Char('|'), 0, 0);
            }
            return Sorted(names);
        };
        const QStringList allButWithin{QStringLiteral("README"),  QStringLiteral("a.txt"),
                                       QStringLiteral("bad.jpg"), QStringLiteral("beta.txt"),
                                       QStringLiteral("pic.jpg"), QStringLiteral("sub/a.txt")};
        QCOMPARE(checkedNames(), allButWithin);
        strength->setCurrentIndex(strength->findText(QStringLiteral("md5")));
        QStringList strong = allButWithin;
        strong.removeOne(QStringLiteral("beta.txt"));
        QCOMPARE(checkedNames(), strong);

        f.settings.autoCheck = false;
        auto unchecked = f.results();
        QCOMPARE(unchecked->model()->checkedCount(), 0);
    }

    void eachSortableColumnKeepsItsOwnDirection()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        QHeaderView *header =
            dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"))->horizontalHeader();
        const auto column = [&](int c) {
            QStringList values;
            for (int row = 0; row < model.rowCount(); ++row)
                values << model.index(row, c).data().toString();
            return values;
        };
        const auto sizes = [&] {
            QList<qint64> values;
            for (int row = 0; row < model.rowCount(); ++row)
                values << model.size(row);
            return values;
        };

        const QStringList byName{QStringLiteral("a.txt"),     QStringLiteral("a.txt"),
                                 QStringLiteral("bad.jpg"),   QStringLiteral("beta.txt"),
                                 QStringLiteral("pair1.dat"), QStringLiteral("pair2.dat"),
                                 QStringLiteral("pic.jpg"),   QStringLiteral("README")};
        QStringList byNameDescending = byName;
        std::reverse(byNameDescending.begin(), byNameDescending.end());

        // Clicks alternate between two columns: each turns round only on its own second click.
        emit header->sectionClicked(DuplicateResultsModel::Size);
        const QList<qint64> ascending = sizes();
        QVERIFY(std::is_sorted(ascending.begin(), ascending.end()));
        QVERIFY(ascending.first() < ascending.last());
        emit header->sectionClicked(DuplicateResultsModel::FileName);
        QCOMPARE(column(DuplicateResultsModel::FileName), byName);
        emit header->sectionClicked(DuplicateResultsModel::Size);
        const QList<qint64> descending = sizes();
        QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));
        QVERIFY(descending.first() > descending.last());
        emit header->sectionClicked(DuplicateResultsModel::FileName);
        QCOMPARE(column(DuplicateResultsModel::FileName), byNameDescending);

        const QStringList before = f.rows(model);
        emit header->sectionClicked(DuplicateResultsModel::LocalPath);
        emit header->sectionClicked(DuplicateResultsModel::DbName);
        QCOMPARE(f.rows(model), before);

        emit header->sectionClicked(DuplicateResultsModel::Volume);
        const QStringList volumes = column(DuplicateResultsModel::Volume);
        QCOMPARE(volumes.first(), QStringLiteral("Away"));
        QCOMPARE(volumes.last(), QStringLiteral("Self"));
    }

    void theSelectedRowIsDescribedAndAPictureIsPreviewedOffTheGuiThread()
    {
        Fixture f;
        auto dialog = f.results();
        QStringList statusLines;
        dialog->setStatusSink([&](const QString &text) { statusLines << text; });
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        auto *preview = dialog->findChild<QLabel *>(QStringLiteral("ImagePreview"));
        auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        QSignalSpy settled(dialog.get(), &DuplicateResultsDialog::previewSettled);
        DuplicateResultsModel &model = *dialog->model();

        list->selectRow(f.rowOf(model, QStringLiteral("pic.jpg")));
        QCOMPARE(memo->toPlainText(),
                 QStringLiteral("File [%1] has duplicate on volume [Disc]\nOriginal file name: [%2]")
                     .arg(f.local.file(QStringLiteral("pic.jpg")), f.disc.file(QStringLiteral("pic.jpg"))));
        QVERIFY(settled.wait());
        const QPixmap shown = preview->pixmap();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= 161 && shown.height() <= 159);
        QVERIFY(std::abs(shown.width() * 3 - shown.height() * 4) <= 4); // the aspect of 400 by 300 is kept

        // A name that is no picture leaves the preview alone; a .jpg that is no JPEG says so.
        list->selectRow(f.rowOf(model, QStringLiteral("README")));
        QVERIFY(!preview->pixmap().isNull());
        list->selectRow(f.rowOf(model, QStringLiteral("bad.jpg")));
        QVERIFY(settled.wait());
        QVERIFY(preview->pixmap().isNull());
        QCOMPARE(statusLines, QStringList{QStringLiteral("Error in file")});

        list->clearSelection();
        QVERIFY(memo->toPlainText().isEmpty());
    }

    void masksCheckAndUncheckByName()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        const auto checkedNames = [&] {
            QStringList names;
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.isChecked(row))
                    names << f.relative(model.localPath(row));
            }
            return Sorted(names);
        };
        f.checkOnly(model, {QStringLiteral("pair1.dat")});

        struct Case
        {
            const char *key;
            const char *mask;
            const char *caption;
            QStringList checked;
        };
        const Case cases[] = {
            {"+",
             "*.TXT",
             "Check",
             {QStringLiteral("a.txt"), QStringLiteral("beta.txt"), QStringLiteral("pair1.dat"),
              QStringLiteral("sub/a.txt")}},
            {"-", "?.txt", "Uncheck", {QStringLiteral("beta.txt"), QStringLiteral("pair1.dat")}},
            {"+",
             "[pr]*",
             "Check",
             {QStringLiteral("README"), QStringLiteral("beta.txt"), QStringLiteral("pair1.dat"),
              QStringLiteral("pair2.dat"), QStringLiteral("pic.jpg")}},
            // "*.*" takes a name without a dot too.
            {"-", "*.*", "Uncheck", {}},
        };
        for (const Case &c : cases) {
            QString caption;
            answerMask(QString::fromLatin1(c.mask), &caption);
            QTest::keyClicks(list, QString::fromLatin1(c.key));
            QCOMPARE(caption, QString::fromLatin1(c.caption));
            QCOMPARE(checkedNames(), c.checked);
            QCOMPARE(f.settings.mask, QString::fromLatin1(c.mask));
        }

        // A malformed mask is shown and changes no row; a cancelled dialog keeps the mask.
        QString error;
        answerMask(QStringLiteral("[abc"));
        answerMessage(QStringLiteral("MaskError"), QMessageBox::Ok, &error);
        QTest::keyClicks(list, QStringLiteral("+"));
        QVERIFY2(error.contains(QStringLiteral("'[abc' is an invalid mask at (1)")), qPrintable(error));
        QVERIFY(checkedNames().isEmpty());
        whenShown(QStringLiteral("TFormSelectMask"),
                  [](QWidget *dialog) { clickButton(dialog, QStringLiteral("ButtonCancel")); });
        QTest::keyClicks(list, QStringLiteral("+"));
        QCOMPARE(f.settings.mask, QStringLiteral("[abc"));
        QVERIFY(checkedNames().isEmpty());
    }

    void checkingToolsCheckAllNoneInvertAndTheCurrentRow()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        const auto trigger = [&](const char *name) {
            dialog->findChild<QAction *>(QString::fromLatin1(name))->trigger();
        };
        trigger("ToolButton1");
        QCOMPARE(model.checkedCount(), 8);
        trigger("ToolButton5");
        QCOMPARE(model.checkedCount(), 0);
        const int pic = f.rowOf(model, QStringLiteral("pic.jpg"));
        list->selectRow(pic);
        trigger("ToolButton2");
        QVERIFY(model.isChecked(pic));
        QVERIFY(dialog->findChild<QAction *>(QStringLiteral("ToolButton2"))->isChecked());
        trigger("ToolButtonInvert");
        QCOMPARE(model.checkedCount(), 7);
        QVERIFY(!model.isChecked(pic));
        QVERIFY(!dialog->findChild<QAction *>(QStringLiteral("ToolButton2"))->isChecked());
    }

    void trashTakesExactlyTheCheckedFilesAndTheirRows()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        QCOMPARE(buttonPro->text(), QStringLiteral("Delete..."));
        f.checkOnly(model, {QStringLiteral("a.txt"), QStringLiteral("README")});
        const QStringList before = f.rows(model);

        // Answering No changes nothing.
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::No);
        buttonPro->click();
        QCOMPARE(f.rows(model), before);
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("a.txt"))));

        QString question;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes, &question);
        buttonPro->click();
        QVERIFY2(question.startsWith(QStringLiteral("Move 2 checked files (23 bytes) to the trash?")),
                 qPrintable(question));
        QStringList left = before;
        left.removeIf([](const QString &row) {
            return row.startsWith(QLatin1String("a.txt|")) || row.startsWith(QLatin1String("README|"));
        });
        QCOMPARE(f.rows(model), left);
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("a.txt"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("README"))));
        QCOMPARE(FilesUnder(f.home.file(QStringLiteral("data/Trash/files"))),
                 QStringList({QStringLiteral("README"), QStringLiteral("a.txt")}));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("sub/a.txt"))));

        // Nothing checked: the button does nothing, asks nothing.
        QCOMPARE(model.checkedCount(), 0);
        buttonPro->click();
        QCOMPARE(f.rows(model), left);
    }

    // pair1.dat and pair2.dat are each other's only copy: Check All and Delete keeps the first and
    // says so before it asks. Moving files into the folder they lie in asks nothing and does nothing.
    void anActionNeverTrashesTheLastCopyNorMovesAFileOntoItself()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        dialog->findChild<QAction *>(QStringLiteral("ToolButton1"))->trigger(); // Check All
        QVERIFY(model.isChecked(f.rowOf(model, QStringLiteral("pair1.dat"))));

        QString question;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes, &question);
        buttonPro->click();
        QVERIFY2(question.contains(QStringLiteral("1 files kept: the last copy of their content")), qPrintable(question));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("pair1.dat"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("pair2.dat"))));
        QVERIFY(f.rowOf(model, QStringLiteral("pair1.dat")) >= 0);
        QCOMPARE(f.rowOf(model, QStringLiteral("pair2.dat")), -1);

        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = f.local.path();
            return true;
        });
        dialog->findChild<QAction *>(QStringLiteral("ToolButton7"))->trigger(); // Move
        f.checkOnly(model, {QStringLiteral("pair1.dat")});
        const QStringList before = f.rows(model);
        QString asked;
        QTimer confirmWatch(dialog.get());
        connect(&confirmWatch, &QTimer::timeout, dialog.get(), [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("ConfirmAction") && window->isVisible()) {
                    asked = static_cast<QMessageBox *>(window)->text();
                    static_cast<QMessageBox *>(window)->button(QMessageBox::No)->click();
                }
            }
        });
        confirmWatch.start(10);
        QString told;
        answerMessage(QStringLiteral("NothingToDo"), QMessageBox::Ok, &told);
        buttonPro->click();
        confirmWatch.stop();
        QVERIFY2(asked.isEmpty(), qPrintable(asked));
        QVERIFY2(told.contains(QStringLiteral("already there")), qPrintable(told));
        QCOMPARE(f.rows(model), before);
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("pair1.dat"))));
    }

    void aMoveAsksAtEachClashAndKeepsTheSkippedRow()
    {
        Fixture f;
        TempDir target;
        target.write(QStringLiteral("a.txt"), "was here first");
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        QString chooserTitle, chooserStart;
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &title) {
            chooserTitle = title;
            chooserStart = folder;
            folder = target.path();
            return true;
        });
        dialog->findChild<QAction *>(QStringLiteral("ToolButton7"))->trigger();
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        QCOMPARE(buttonPro->text(), QStringLiteral("&Move to..."));
        f.checkOnly(model,
                    {QStringLiteral("a.txt"), QStringLiteral("sub/a.txt"), QStringLiteral("beta.txt")});

        // The first a.txt meets the file already there: skipped. The second meets it too: the prompt's
        // default, keep both, is taken for it.
        QStringList prompts;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        whenShown(QStringLiteral("ClashPrompt"), [&](QWidget *first) {
            prompts << static_cast<QMessageBox *>(first)->text();
            clickButton(first, QStringLiteral("Skip"));
            whenShown(QStringLiteral("ClashPrompt"), [&](QWidget *second) {
                prompts << static_cast<QMessageBox *>(second)->text();
                QCOMPARE(static_cast<QMessageBox *>(second)->defaultButton()->objectName(),
                         QStringLiteral("KeepBoth"));
                static_cast<QMessageBox *>(second)->defaultButton()->click();
            });
        });
        buttonPro->click();

        QCOMPARE(chooserTitle, QStringLiteral("Move 3 checked files to :"));
        QCOMPARE(chooserStart, f.local.path());
        QCOMPARE(prompts.size(), 2);
        const auto sourceOf = [](const QString &prompt) {
            return prompt.section(QLatin1Char('\n'), 2).chopped(1);
        };
        const QString skipped = sourceOf(prompts[0]);
        const QString kept = sourceOf(prompts[1]);
        QVERIFY(skipped != kept && skipped.endsWith(QStringLiteral("a.txt")) &&
                kept.endsWith(QStringLiteral("a.txt")));
        const QStringList moved = FilesUnder(target.path());
        QCOMPARE(moved.size(), 3);
        QVERIFY(moved.contains(QStringLiteral("beta.txt")));
        QCOMPARE(cdk::test::ReadFile(target.file(QStringLiteral("a.txt"))), QByteArray("was here first"));
        QVERIFY(QFileInfo::exists(skipped));
        QVERIFY(!QFileInfo::exists(kept));
        QVERIFY(f.rowOf(model, f.relative(skipped)) >= 0);
        QCOMPARE(f.rowOf(model, f.relative(kept)), -1);
        QCOMPARE(f.rowOf(model, QStringLiteral("beta.txt")), -1);
        QCOMPARE(model.rowCount(), 6);
    }

    void anAnswerForAllIsAskedOnceAndNeverReplacesAFileOfTheSameRun()
    {
        Fixture f;
        TempDir target;
        target.write(QStringLiteral("a.txt"), "was here first");
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = target.path();
            return true;
        });
        dialog->findChild<QAction *>(QStringLiteral("ToolButton8"))->trigger();
        f.checkOnly(model, {QStringLiteral("a.txt"), QStringLiteral("sub/a.txt")});

        int prompts = 0;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        whenShown(QStringLiteral("ClashPrompt"), [&](QWidget *prompt) {
            ++prompts;
            prompt->findChild<QCheckBox *>(QStringLiteral("ForAll"))->setChecked(true);
            clickButton(prompt, QStringLiteral("Replace"));
        });
        dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"))->click();

        QCOMPARE(prompts, 1);
        // The older file gave way; the second copy of the run kept both instead of replacing the first.
        const QStringList copied = FilesUnder(target.path());
        QCOMPARE(copied.size(), 2);
        for (const QString &name : copied)
            QCOMPARE(cdk::test::ReadFile(target.file(name)), QByteArray("alpha copy"));
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.checkedCount(), 0);
    }

    void aCopyKeepsTheRowsMarkedAndAChangedFileIsLeftAndNamed()
    {
        Fixture f;
        TempDir target;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = target.path();
            return true;
        });
        dialog->findChild<QAction *>(QStringLiteral("ToolButton8"))->trigger();
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        QCOMPARE(buttonPro->text(), QStringLiteral("&Copy to..."));
        f.checkOnly(model, {QStringLiteral("pic.jpg"), QStringLiteral("README"), QStringLiteral("beta.txt")});
        // Rewritten after the check: no longer the duplicate that was shown.
        f.local.write(QStringLiteral("README"), "read me first, then this");
        QFile::remove(f.local.file(QStringLiteral("beta.txt")));

        QString failures;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        answerMessage(QStringLiteral("ActionFailures"), QMessageBox::Ok, &failures);
        buttonPro->click();

        QCOMPARE(FilesUnder(target.path()), QStringList{QStringLiteral("pic.jpg")});
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("pic.jpg"))));
        QCOMPARE(model.rowCount(), 8);
        const QString copied = f.rows(model)[f.rowOf(model, QStringLiteral("pic.jpg"))];
        QCOMPARE(
            copied,
            QStringLiteral("pic.jpg|identical|-|copied to %1").arg(target.file(QStringLiteral("pic.jpg"))));
        QVERIFY(f.rows(model)[f.rowOf(model, QStringLiteral("README"))].endsWith(
            QStringLiteral("|-|changed since the check, left alone")));
        QVERIFY2(failures.contains(f.local.file(QStringLiteral("README"))), qPrintable(failures));
        QVERIFY2(failures.contains(f.local.file(QStringLiteral("beta.txt"))), qPrintable(failures));
        QVERIFY(!failures.contains(QStringLiteral("pic.jpg")));
    }

    void recentFoldersMoveUpAndAVanishedOneLeavesWithAMessage()
    {
        Fixture f;
        TempDir other;
        QWidget owner;
        int runs = 0;
        GetDuplicatesCommand command(f.settings, &owner, [&](const QString &, const cdk::ui::WorkerJob &) {
            ++runs;
            return 2; // stopped by the user: no results
        });
        QSignalSpy status(&command, &GetDuplicatesCommand::statusMessage);
        const QString gone = f.home.file(QStringLiteral("gone"));
        f.settings.scanPaths[0] = other.path();
        f.settings.scanPaths[1] = gone;
        f.settings.scanPaths[2] = f.local.path();

        QMenu *menu = command.recentMenu();
        emit menu->aboutToShow();
        QStringList captions;
        for (QAction *item : menu->actions())
            captions << item->text();
        QCOMPARE(captions, QStringList({QStringLiteral("&1 ") + other.path(), QStringLiteral("&2 ") + gone,
                                        QStringLiteral("&3 ") + f.local.path()}));

        menu->actions()[1]->trigger();
        QCOMPARE(runs, 0);
        QCOMPARE(status.size(), 1);
        QVERIFY(status[0][0].toString().contains(gone));
        QCOMPARE(f.settings.scanPaths[1], f.local.path());
        QCOMPARE(f.settings.scanPaths[2], Settings::FreeScanPath);

        // A stopped check still leaves its folder on top.
        command.scanRecent(2);
        QCOMPARE(runs, 1);
        QCOMPARE(f.settings.scanPaths[0], f.local.path());
        QCOMPARE(f.settings.scanPaths[1], other.path());

        // A cancelled folder chooser does nothing; a chosen one goes on top.
        QString title;
        command.setFolderChooser([&](QWidget *, QString &, const QString &t) {
            title = t;
            return false;
        });
        command.chooseAndCheckFolder();
        QCOMPARE(title, QStringLiteral("Select folder to scan"));
        QCOMPARE(runs, 1);
        command.setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = other.path();
            return true;
        });
        command.chooseAndCheckFolder();
        QCOMPARE(runs, 2);
        QCOMPARE(f.settings.scanPaths[0], other.path());
        QCOMPARE(f.settings.scanPaths[1], f.local.path());
    }

    void aFolderWithoutDuplicatesOrWithoutExistenceIsSaidSo()
    {
        Fixture f;
        TempDir plain;
        plain.write(QStringLiteral("unique.txt"), "nowhere else");
        QWidget owner;
        GetDuplicatesCommand command(f.settings, &owner, &cdk::test::RunJobOnThread);
        QString said;
        answerMessage(QStringLiteral("NoDuplicates"), QMessageBox::Ok, &said);
        command.checkFolder(plain.path());
        QCOMPARE(said.trimmed(), QStringLiteral("Duplicates was not found in folder ") + plain.path());

        QString failed;
        answerMessage(QStringLiteral("CheckFailed"), QMessageBox::Ok, &failed);
        command.checkFolder(f.home.file(QStringLiteral("missing")));
        QVERIFY2(failed.contains(QStringLiteral("does not exist")), qPrintable(failed));
    }
};

QTEST_MAIN(DuplicateResultsTest)
#include "duplicate_results_test.moc"
