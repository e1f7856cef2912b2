/*
 * Tests the duplicate check's results: a catalogue built with AddVolume from temporary folders, a
 * folder checked against it with CheckFolderForDuplicates, and the DuplicateResultsDialog that
 * shows, checks and acts on the rows. Most tests build the dialog directly and show it without a
 * loop of its own, then drive its model, header, actions and buttons; others go through
 * GetDuplicatesCommand and inspect the dialog from its results hook. Every prompt an action opens
 * is answered by a callback armed before the click that opens it, through a polling timer
 * (whenShown, MessageWatch) or an event filter (WhenShown), because the click does not return
 * until the prompt has closed. Each CheckedFolder points HOME and the XDG folders at its own
 * temporary home, so settings and the trash land there and a test can list what was trashed.
 */
#include "core/Settings.h"
#include "duplicates/DuplicateCheck.h"
#include "pictures/PictureFixtures.h"
#include "scan/Checksum.h"
#include "scan/PictureCodec.h"
#include "scan/VolumeCataloguer.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "store/ThumbnailStore.h"
#include "support/Colours.h"
#include "support/ModalSupport.h"
#include "support/ForgedCrc32.h"
#include "support/ScanSupport.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"
#include "support/Waiting.h"
#include "ui/duplicates/DuplicateResultsDialog.h"
#include "ui/duplicates/DuplicateResultsModel.h"
#include "ui/duplicates/GetDuplicatesCommand.h"
#include "ui/common/HelpPage.h"
#include "ui/pictures/SimilarPreview.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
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
    // The timer has no parent; it stops and deletes itself only once it finds the window, polling
    // every 10 ms until then.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act] {
        // Only top-level windows are searched, so the name must be a window's object name, not
        // that of a widget inside one.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->objectName() == name && window->isVisible()) {
                // Stopped before `act` runs: `act` may open a loop of its own or arm a new
                // whenShown for the next prompt of the same name, as the clash tests do.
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
    // QVERIFY2 returns only from this helper; the calling test goes on and fails later on what the
    // click did not do.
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
        // Enter accepts the dialog as a user would, through its default button rather than a named
        // one.
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// Records what would have been opened instead of starting an application; answers `opens`.
class RecordingOpener final : public cdk::ui::DocumentOpener
{
public:
    // Only a reference to the list is kept, so the list must outlive the opener.
    RecordingOpener(QStringList &opened, bool opens) : m_opened(opened), m_opens(opens) {}
    bool open(const QString &path) override
    {
        m_opened << path;
        // The preset answer lets a test make every open fail without starting any application.
        return m_opens;
    }

private:
    QStringList &m_opened;
    bool m_opens;
};

// Watches for a message box named `name` while it lives, answering it with OK and keeping its text:
// for the checks that something is never asked.
class MessageWatch final
{
public:
    // The timer is a member, so it runs exactly while the watch exists and stops when the watch
    // goes out of scope.
    explicit MessageWatch(const QString &name)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, name] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == name && window->isVisible()) {
                    auto *box = static_cast<QMessageBox *>(window);
                    texts << box->text();
                    // A box with a No button gets No, any other gets OK, so a watched confirmation
                    // never lets an action go ahead.
                    box->button(box->buttons().contains(box->button(QMessageBox::No)) ? QMessageBox::No
                                                                                      : QMessageBox::Ok)
                        ->click();
                }
            }
        });
        m_timer.start(10);
    }
    // Texts in the order the boxes appeared; an empty list after the watched code proves no such
    // box was shown.
    QStringList texts;

private:
    QTimer m_timer;
};

// A 400 by 300 picture of one colour; the blue picture is made twice and the tests expect the two
// to be byte copies, which rests on the encoder giving the same bytes for the same picture.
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

// Catalogues `root` as volume `name`, with progress and reporter that nothing reads.
void AddToCatalogue(const QString &database, const QString &root, const QString &name)
{
    JobProgress progress;
    cdk::test::RecordingReporter reporter;
    AddVolume(AddVolumeRequest{database, root, name, false, {}, {}}, progress, reporter);
}

// A home of its own (settings, trash), a catalogue and a folder to check.
struct CheckedFolder
{
    TempDir home;
    // Declared after `home` so that its path exists when these are built; the three variables are
    // set for the fixture's lifetime.
    ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8()};
    // With XDG_DATA_HOME here, the desktop trash is home/data/Trash, which is why tests list
    // home/data/Trash/files.
    ScopedEnv dataEnv{"XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8()};
    TempDir db;
    TempDir local;
    Settings settings;

    CheckedFolder()
    {
        // The commands open their catalogue through settings.databasePath, so it must point at
        // `db`.
        settings.databasePath = db.path();
        // The progress window closes by itself at the end of each job, as for a user who chose so.
        settings.autoCloseScan = true;
    }

    DuplicateCheckResult check()
    {
        JobProgress progress;
        cdk::test::RecordingReporter reporter;
        // Runs the whole check of `local` against the catalogue in `db` synchronously, before any
        // dialog exists.
        return CheckFolderForDuplicates(DuplicateCheckRequest{db.path(), local.path(), {}}, progress,
                                        reporter);
    }

    // The dialog of a fresh check, shown without a loop of its own so that the test can drive it.
    std::unique_ptr<DuplicateResultsDialog> results()
    {
        // loadRows fills the models from the result; show() without exec() returns at once, so the
        // test keeps control and drives the dialog itself.
        auto dialog = std::make_unique<DuplicateResultsDialog>(settings, local.path(), check());
        dialog->loadRows();
        dialog->show();
        return dialog;
    }

    // Paths relative to the checked folder, so expected rows need no temporary directory names.
    QString relative(const QString &path) const { return QDir(local.path()).relativeFilePath(path); }

    int rowOf(const DuplicateResultsModel &model, const QString &relativePath) const
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (relative(model.localPath(row)) == relativePath)
                return row;
        }
        // -1 when no row holds the path; tests compare with -1 to prove that an action removed a
        // row.
        return -1;
    }
};

// A catalogue of a mounted disc, a disc that is away and the checked folder itself, and a checked
// folder holding true copies, a forgery of one CRC32, files whose only twin is themselves and a pair
// of twins that are both inside the folder.
struct Fixture : CheckedFolder
{
    TempDir disc;

    Fixture()
    {
        // Written only on the disc; the forged file below copies its size and CRC32 but not its
        // bytes.
        const QByteArray contract = "the original contract, signed";
        const QByteArray picture = JpegBytes(Qt::red);
        // The same four files on the disc and in the checked folder give identical matches;
        // bad.jpg holds text under a picture's name.
        for (const TempDir *dir : {&disc, &local}) {
            dir->write(QStringLiteral("a.txt"), "alpha copy");
            dir->write(QStringLiteral("pic.jpg"), picture);
            dir->write(QStringLiteral("bad.jpg"), "no picture in here");
            dir->write(QStringLiteral("README"), "read me first");
        }
        disc.write(QStringLiteral("contract.txt"), contract);
        AddToCatalogue(db.path(), disc.path(), QStringLiteral("Disc"));
        {
            TempDir away;
            away.write(QStringLiteral("beta.txt"), "only on a disc that is away");
            AddToCatalogue(db.path(), away.path(), QStringLiteral("Away"));
        }
        // Its only other copy is on the vanished Away volume, so the match can be by size and
        // CRC32 only, the "size+crc32" row.
        local.write(QStringLiteral("beta.txt"), "only on a disc that is away");
        local.write(QStringLiteral("sub/a.txt"), "alpha copy");
        // The prefix is 25 bytes against the contract's 29; the forged file is to share the
        // contract's size and CRC32, so only a byte comparison tells them apart, and the heading
        // reports it as one file that differed.
        const QByteArray forged = cdk::test::ForgeCrc32("the altered contract, sig",
                                                        FileCrc32(disc.file(QStringLiteral("contract.txt"))));
        local.write(QStringLiteral("forged.txt"), forged);
        // own.txt and lonely.txt have no twin outside the folder, so neither may appear among the
        // results.
        local.write(QStringLiteral("own.txt"), "a file that is only itself");
        // pair1.dat and pair2.dat are twins of each other only; they are listed as "identical,
        // within the folder" and start unchecked.
        local.write(QStringLiteral("pair1.dat"), "twins inside");
        local.write(QStringLiteral("pair2.dat"), "twins inside");
        local.write(QStringLiteral("lonely.txt"), "no twin anywhere");
        // The checked folder is catalogued too, so each of its files has its own catalogue entry;
        // the check must not count a file as its own duplicate.
        AddToCatalogue(db.path(), local.path(), QStringLiteral("Self"));
    }

    // "path|match|checked|state" for every row, in the list's order.
    QStringList rows(const DuplicateResultsModel &model) const
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row) {
            // Each row as "path|match|x or -|state"; state is empty until an action writes to it.
            result << QStringLiteral("%1|%2|%3|%4")
                          .arg(relative(model.localPath(row)),
                               model.index(row, DuplicateResultsModel::Match).data().toString(),
                               model.isChecked(row) ? QStringLiteral("x") : QStringLiteral("-"),
                               model.index(row, DuplicateResultsModel::State).data().toString());
        }
        return result;
    }

    void checkOnly(DuplicateResultsModel &model, const QStringList &relativePaths) const
    {
        // The predicate is asked per row, so exactly the listed paths end up checked and every
        // other row unchecked.
        model.setEachChecked([&](int row) { return relativePaths.contains(relative(model.localPath(row))); });
    }
};

// A folder checked against one disk: a file archived there, one of the size of a file there but
// another CRC32, one of a size nobody has (in a folder of its own) and one that cannot be read.
struct ArchiveFixture : CheckedFolder
{
    TempDir disk;

    ArchiveFixture()
    {
        disk.write(QStringLiteral("archived.txt"), "archived");
        // changed.txt is 4 bytes on both sides, "abcd" here and "abce" in the folder: same size,
        // other CRC32, so it counts as not catalogued.
        disk.write(QStringLiteral("changed.txt"), "abcd");
        // A zero-byte file on the disk, which matches nothing in the folder.
        disk.write(QStringLiteral("empty"), "");
        AddToCatalogue(db.path(), disk.path(), QStringLiteral("Disk"));
        local.write(QStringLiteral("a/archived.txt"), "archived");
        local.write(QStringLiteral("a/changed.txt"), "abce");
        // 20 bytes, a size no catalogued file has; its own folder b/deep later shows that copies
        // keep their folders.
        local.write(QStringLiteral("b/deep/new.txt"), "of a size nobody has");
        // Every read of a process's own memory fails, also for root.
        QFile::link(QStringLiteral("/proc/self/mem"), local.file(QStringLiteral("b/broken")));
    }

    QStringList paths(const DuplicateResultsModel &model) const
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result << relative(model.localPath(row));
        // Sorted so that tests compare sets, not the list's order.
        result.sort();
        return result;
    }
};

// A disc kept with thumbnails (a photo of a harbour and a blue picture) and a folder holding the
// harbour made smaller and recompressed, the harbour turned grey, and a byte copy of the blue picture.
struct SimilarFixture : CheckedFolder
{
    TempDir disc;
    // A generated scene of 800 by 600 that the harbour pictures in the disc and the folder are
    // made from.
    const QImage harbour = cdk::test::Scene(11, QSize(800, 600));
    std::int64_t storedPictures = 0;

    SimilarFixture()
    {
        disc.write(QStringLiteral("Photos/harbour.jpg"), cdk::test::Encoded(harbour, "JPEG", 90));
        disc.write(QStringLiteral("Photos/blue.jpg"), JpegBytes(Qt::blue));
        JobProgress progress;
        cdk::test::RecordingReporter reporter;
        // The last field hands AddVolume the picture codec, so thumbnails are kept; storedPictures
        // reads how many, and the tests expect 2.
        AddVolume(AddVolumeRequest{db.path(), disc.path(), QStringLiteral("Backup"), false, {}, {}, &LoadPictureCodec()},
                  progress, reporter);
        storedPictures = ThumbnailStore(db.path(), ThumbnailStore::OpenMode::ExistingOnly).count();
        // Half the size and JPEG quality 40: other bytes, but a picture that still looks like the
        // stored harbour.
        local.write(QStringLiteral("harbour small.jpg"),
                    cdk::test::Encoded(harbour.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                                       "JPEG", 40));
        // A grey copy of the harbour, listed as similar only while grayDistortion is on.
        local.write(QStringLiteral("harbour grey.jpg"),
                    cdk::test::Encoded(harbour.convertToFormat(QImage::Format_Grayscale8), "JPEG", 90));
        // A byte copy of the catalogued blue picture, so it matches as identical, not as similar.
        local.write(QStringLiteral("blue copy.jpg"), JpegBytes(Qt::blue));
    }

    // The dialog of a fresh check that looks for similar pictures, shown without a loop of its own.
    std::unique_ptr<DuplicateResultsDialog> similarResults()
    {
        DuplicateCheckRequest request{db.path(), local.path(), {}};
        // A picture codec in the request makes the check also look for similar pictures; without
        // it only byte matches are found.
        request.pictures = &LoadPictureCodec();
        JobProgress progress;
        cdk::test::RecordingReporter reporter;
        auto dialog = std::make_unique<DuplicateResultsDialog>(settings, local.path(),
                                                               CheckFolderForDuplicates(request, progress, reporter));
        dialog->loadRows();
        dialog->show();
        return dialog;
    }

    // "name|match|checked" for every row, sorted; a similar picture's match "similar" when it reads
    // "similar (N%)" with N a share that can be.
    static QStringList rows(const DuplicateResultsModel &model)
    {
        // The share is masked to "similar" when it lies from 1 to 100, e.g. "similar (87%)";
        // "similar (0%)" keeps its text and then fails the comparison.
        static const QRegularExpression similar(QStringLiteral("^similar \\((\\d+)%\\)$"));
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row) {
            QString match = model.index(row, DuplicateResultsModel::Match).data().toString();
            if (const QRegularExpressionMatch found = similar.match(match);
                found.hasMatch() && found.captured(1).toInt() > 0 && found.captured(1).toInt() <= 100)
                match = QStringLiteral("similar");
            result << QStringLiteral("%1|%2|%3").arg(model.localName(row), match,
                                                      model.isChecked(row) ? QStringLiteral("x") : QStringLiteral("-"));
        }
        result.sort();
        return result;
    }
};

// The mean colour of what a label shows; invalid when it shows nothing.
QColor MeanColour(const QLabel *label)
{
    // A label with no pixmap gives a null image and so an invalid colour.
    const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Sums are kept in qint64; for a 400 by 300 picture that is 120000 pixels of up to 255 each
    // per channel.
    qint64 red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel);
            green += qGreen(pixel);
            blue += qBlue(pixel);
        }
    }
    const qint64 pixels = qint64(image.width()) * image.height();
    return QColor(int(red / pixels), int(green / pixels), int(blue / pixels));
}

QColor MeanColour(const QImage &picture)
{
    // The label lets an image be measured the same way as a shown pixmap.
    QLabel label;
    label.setPixmap(QPixmap::fromImage(picture));
    return MeanColour(&label);
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    // Hidden files are included and the search goes into subfolders, so the trash and target
    // checks also see dot files and nested copies.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// Calls `shown` for every top-level window of the program as it is shown.
class WhenShown final : public QObject
{
public:
    // Installed on the application, the filter sees every object's Show event before it is
    // delivered, so no window can be shown and closed between two polls.
    explicit WhenShown(std::function<void(QWidget *)> shown) : m_shown(std::move(shown))
    {
        qApp->installEventFilter(this);
    }
    // Removed in the destructor, so the callback, which refers to the test's locals, cannot run
    // after the test ends.
    ~WhenShown() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only Show events of widgets that are windows; children becoming visible are ignored.
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            m_shown(static_cast<QWidget *>(watched));
        // Returning false lets the window be shown normally; the filter only watches.
        return false;
    }

private:
    std::function<void(QWidget *)> m_shown;
};

class DuplicateResultsTest final : public QObject
{
    Q_OBJECT

private slots:
    void aCheckedFolderListsItsCopiesButNoForgeryAndNoOwnTwin()
    {
        Fixture f;
        QWidget owner;
        GetDuplicatesCommand command(f.settings, &owner);
        QSignalSpy status(&command, &GetDuplicatesCommand::statusMessage);
        QStringList rows;
        QString title, heading;
        QStringList objects;
        // The hook gets the dialog before its loop runs; the reject is queued so that it takes
        // effect once that loop is running.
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
        // The folder is given with a trailing slash, yet the recent list records it without one,
        // as compared below.
        command.checkFolder(f.local.path() + QStringLiteral("/"));

        // Eight rows: the four identical pairs, sub/a.txt, beta.txt by size and CRC32, and the two
        // twins inside the folder, which alone start unchecked.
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
        // All ten named widgets exist in the dialog.
        QCOMPARE(objects.size(), 10);
        QCOMPARE(f.settings.scanPaths[0], f.local.path());
        // A check that finds duplicates leaves no status message.
        QVERIFY(status.isEmpty());
    }

    void theStartChecksFollowAutoCheckAndTheChosenStrength()
    {
        Fixture f;
        auto dialog = f.results();
        auto *strength = dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxStrength"));
        // At size+crc32, every row matched at least that well starts checked; within-folder twins
        // never start checked.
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
        // At md5, beta.txt, matched by size and CRC32 only, is no longer checked.
        strength->setCurrentIndex(strength->findText(QStringLiteral("md5")));
        QStringList strong = allButWithin;
        strong.removeOne(QStringLiteral("beta.txt"));
        QCOMPARE(checkedNames(), strong);

        // With autoCheck off, a fresh dialog starts with nothing checked, whatever the strength.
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

        // Ascending by file name ignoring case, so README comes after pic.jpg; the two a.txt rows
        // are equal.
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
        // First smaller than last also proves the sizes are not all equal, so the sort is really
        // tested.
        QVERIFY(ascending.first() < ascending.last());
        emit header->sectionClicked(DuplicateResultsModel::FileName);
        QCOMPARE(column(DuplicateResultsModel::FileName), byName);
        // Size's second click turns it to descending, although FileName was clicked in between.
        emit header->sectionClicked(DuplicateResultsModel::Size);
        const QList<qint64> descending = sizes();
        QVERIFY(std::is_sorted(descending.rbegin(), descending.rend()));
        QVERIFY(descending.first() > descending.last());
        emit header->sectionClicked(DuplicateResultsModel::FileName);
        QCOMPARE(column(DuplicateResultsModel::FileName), byNameDescending);

        const QStringList before = f.rows(model);
        // LocalPath and DbName do not sort: clicking them leaves the row order as it was.
        emit header->sectionClicked(DuplicateResultsModel::LocalPath);
        emit header->sectionClicked(DuplicateResultsModel::DbName);
        QCOMPARE(f.rows(model), before);

        emit header->sectionClicked(DuplicateResultsModel::Volume);
        const QStringList volumes = column(DuplicateResultsModel::Volume);
        // Volume sorts by name: Away first, Self last.
        QCOMPARE(volumes.first(), QStringLiteral("Away"));
        QCOMPARE(volumes.last(), QStringLiteral("Self"));
    }

    void theSelectedRowIsDescribedAndAPictureIsPreviewedOffTheGuiThread()
    {
        Fixture f;
        auto dialog = f.results();
        QStringList statusLines;
        // Status lines go to this sink instead of a status bar, so the test can read them.
        dialog->setStatusSink([&](const QString &text) { statusLines << text; });
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        auto *preview = dialog->findChild<QLabel *>(QStringLiteral("ImagePreview"));
        auto *memo = dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        // previewSettled is sent once a preview, built off the GUI thread, has been shown or given
        // up.
        QSignalSpy settled(dialog.get(), &DuplicateResultsDialog::previewSettled);
        DuplicateResultsModel &model = *dialog->model();

        list->selectRow(f.rowOf(model, QStringLiteral("pic.jpg")));
        QCOMPARE(memo->toPlainText(),
                 QStringLiteral("File [%1] has duplicate on volume [Disc]\nOriginal file name: [%2]")
                     .arg(f.local.file(QStringLiteral("pic.jpg")), f.disc.file(QStringLiteral("pic.jpg"))));
        // The memo is filled at once, the picture only once the preview settles.
        QVERIFY(settled.wait());
        const QPixmap shown = preview->pixmap();
        QVERIFY(!shown.isNull());
        // The picture fits within 161 by 159.
        QVERIFY(shown.width() <= 161 && shown.height() <= 159);
        QVERIFY(std::abs(shown.width() * 3 - shown.height() * 4) <= 4); // the aspect of 400 by 300 is kept

        // A name that is no picture leaves the preview alone; a .jpg that is no JPEG says so.
        list->selectRow(f.rowOf(model, QStringLiteral("README")));
        // README is no picture, so the previous preview stays shown and no preview is started.
        QVERIFY(!preview->pixmap().isNull());
        list->selectRow(f.rowOf(model, QStringLiteral("bad.jpg")));
        QVERIFY(settled.wait());
        QVERIFY(preview->pixmap().isNull());
        // A .jpg without JPEG data clears the preview and sends one status line.
        QCOMPARE(statusLines, QStringList{QStringLiteral("Error in file")});

        list->clearSelection();
        // With nothing selected the memo is empty.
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
        // Only pair1.dat starts checked; each case below starts from what the one before left.
        f.checkOnly(model, {QStringLiteral("pair1.dat")});

        struct Case
        {
            const char *key;
            const char *mask;
            const char *caption;
            QStringList checked;
        };
        // Traced: "+ *.TXT" adds a.txt, beta.txt and sub/a.txt, ignoring case; "- ?.txt" takes the
        // two a.txt rows, so it matches the name, not the path; "+ [pr]*" adds README, pair2 and
        // pic; "- *.*" clears all.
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
            // "+" opens the mask dialog to check and "-" to uncheck; the caption tells which.
            QTest::keyClicks(list, QString::fromLatin1(c.key));
            QCOMPARE(caption, QString::fromLatin1(c.caption));
            QCOMPARE(checkedNames(), c.checked);
            // Each accepted mask is kept in the settings as the next default.
            QCOMPARE(f.settings.mask, QString::fromLatin1(c.mask));
        }

        // A malformed mask is shown and changes no row; a cancelled dialog keeps the mask.
        QString error;
        answerMask(QStringLiteral("[abc"));
        answerMessage(QStringLiteral("MaskError"), QMessageBox::Ok, &error);
        QTest::keyClicks(list, QStringLiteral("+"));
        // "[abc" has no closing bracket; the error shows the mask and where it fails.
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
        // ToolButton1 checks all eight rows and ToolButton5 none.
        trigger("ToolButton1");
        QCOMPARE(model.checkedCount(), 8);
        trigger("ToolButton5");
        QCOMPARE(model.checkedCount(), 0);
        const int pic = f.rowOf(model, QStringLiteral("pic.jpg"));
        list->selectRow(pic);
        // ToolButton2 toggles the current row, and its own checked state follows that row.
        trigger("ToolButton2");
        QVERIFY(model.isChecked(pic));
        QVERIFY(dialog->findChild<QAction *>(QStringLiteral("ToolButton2"))->isChecked());
        // Invert turns 8 minus the one checked row into 7, leaving pic.jpg unchecked.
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
        // Delete is the mode the dialog starts in.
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
        // a.txt is 10 bytes ("alpha copy") and README 13 ("read me first"), hence 23 bytes.
        QVERIFY2(question.startsWith(QStringLiteral("Move 2 checked files (23 bytes) to the trash?")),
                 qPrintable(question));
        QStringList left = before;
        // Only the two trashed rows go; sub/a.txt starts with "sub/", so it stays.
        left.removeIf([](const QString &row) {
            return row.startsWith(QLatin1String("a.txt|")) || row.startsWith(QLatin1String("README|"));
        });
        QCOMPARE(f.rows(model), left);
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("a.txt"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("README"))));
        // Both files are in the fixture's own trash, under their own names.
        QCOMPARE(FilesUnder(f.home.file(QStringLiteral("data/Trash/files"))),
                 QStringList({QStringLiteral("README"), QStringLiteral("a.txt")}));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("sub/a.txt"))));

        // Nothing checked: the button does nothing, asks nothing.
        QCOMPARE(model.checkedCount(), 0);
        // With nothing checked no ConfirmAction is armed; any question would block the click.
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
        // Check All checks pair1.dat too, though it starts unchecked as a twin inside the folder.
        dialog->findChild<QAction *>(QStringLiteral("ToolButton1"))->trigger(); // Check All
        QVERIFY(model.isChecked(f.rowOf(model, QStringLiteral("pair1.dat"))));

        QString question;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes, &question);
        buttonPro->click();
        // One of the pair is kept because the other would then be the last copy; the question says
        // so before it asks.
        QVERIFY2(question.contains(QStringLiteral("1 files kept: the last copy of their content")), qPrintable(question));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("pair1.dat"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("pair2.dat"))));
        QVERIFY(f.rowOf(model, QStringLiteral("pair1.dat")) >= 0);
        QCOMPARE(f.rowOf(model, QStringLiteral("pair2.dat")), -1);

        // The folder chooser is replaced: it answers with the checked folder itself, as if the
        // user chose it.
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = f.local.path();
            return true;
        });
        // ToolButton7 switches to Move; the button's text and action follow the mode.
        dialog->findChild<QAction *>(QStringLiteral("ToolButton7"))->trigger(); // Move
        f.checkOnly(model, {QStringLiteral("pair1.dat")});
        const QStringList before = f.rows(model);
        QString asked;
        // Parented to the dialog; answers any ConfirmAction with No and records its text, so an
        // unwanted question fails the check instead of moving files.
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
        // A move into the folder the file lies in asks nothing and says "already there" in
        // NothingToDo.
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

        // The chooser's title names the count of checked files and starts in the checked folder.
        QCOMPARE(chooserTitle, QStringLiteral("Move 3 checked files to :"));
        QCOMPARE(chooserStart, f.local.path());
        QCOMPARE(prompts.size(), 2);
        // The source path is taken from the prompt text from its third line on, less its last
        // character.
        const auto sourceOf = [](const QString &prompt) {
            return prompt.section(QLatin1Char('\n'), 2).chopped(1);
        };
        const QString skipped = sourceOf(prompts[0]);
        const QString kept = sourceOf(prompts[1]);
        QVERIFY(skipped != kept && skipped.endsWith(QStringLiteral("a.txt")) &&
                kept.endsWith(QStringLiteral("a.txt")));
        const QStringList moved = FilesUnder(target.path());
        // Three files in the target: the one there first, the kept copy under another name, and
        // beta.txt.
        QCOMPARE(moved.size(), 3);
        QVERIFY(moved.contains(QStringLiteral("beta.txt")));
        QCOMPARE(cdk::test::ReadFile(target.file(QStringLiteral("a.txt"))), QByteArray("was here first"));
        // The skipped file stays in place and keeps its row; the kept one and beta.txt moved, so
        // their rows go: 8 rows minus 2 leave 6.
        QVERIFY(QFileInfo::exists(skipped));
        QVERIFY(!QFileInfo::exists(kept));
        QVERIFY(f.rowOf(model, f.relative(skipped)) >= 0);
        QCOMPARE(f.rowOf(model, f.relative(kept)), -1);
        QCOMPARE(f.rowOf(model, QStringLiteral("beta.txt")), -1);
        QCOMPARE(model.rowCount(), 6);
    }

    void aClashDuringAMoveIsAnsweredAboveTheProgressWindowWithTheKeyboardAlone()
    {
        Fixture f;
        TempDir target;
        target.write(QStringLiteral("a.txt"), "was here first");
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        // Both a.txt rows are to be moved into a folder that already holds an a.txt.
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = target.path();
            return true;
        });
        dialog->findChild<QAction *>(QStringLiteral("ToolButton7"))->trigger();
        f.checkOnly(model, {QStringLiteral("a.txt"), QStringLiteral("sub/a.txt")});

        // What each prompt and the window below it were like, read while the move waited for the answer.
        struct Seen
        {
            QString below;
            bool progressShownAndModalToTheList = false;
            bool active = false;
            bool focusInPrompt = false;
            bool answeredByKeys = false;
            QStringList buttons;
        };
        std::vector<Seen> seen;
        const auto answer = [&](QWidget *prompt) {
            Seen now;
            const QWidget *below = prompt->parentWidget();
            now.below = below ? below->objectName() : QString();
            // The prompt's parent must be the progress window, itself visible, modal, and a child
            // of the results dialog.
            now.progressShownAndModalToTheList = below && below->isVisible() &&
                                                 below->windowModality() != Qt::NonModal &&
                                                 below->parentWidget() == dialog.get();
            // The window system hands the prompt the keyboard as it appears.
            now.active = QTest::qWaitFor([prompt] { return prompt->isActiveWindow(); },
                                         int(cdk::test::kWaitBound.count()));
            QWidget *focus = QApplication::focusWidget();
            now.focusInPrompt = focus && prompt->isAncestorOf(focus);
            QList<QPushButton *> buttons;
            for (QPushButton *button : prompt->findChildren<QPushButton *>())
                if (button->isVisible())
                    buttons << button;
            // Buttons sorted by position from left to right, so the order compared is the order on
            // screen.
            std::sort(buttons.begin(), buttons.end(), [prompt](QPushButton *a, QPushButton *b) {
                return a->mapTo(prompt, QPoint()).x() < b->mapTo(prompt, QPoint()).x();
            });
            for (QPushButton *button : buttons)
                now.buttons << button->text();
            // Enter takes the default, which keeps both files.
            QTest::keyClick(focus ? focus : prompt, Qt::Key_Return);
            // Keys that did not answer must fail the test, not leave the move waiting.
            now.answeredByKeys = !prompt->isVisible();
            // Cancel ends the move when the keys did not answer, so a failure cannot leave it
            // waiting.
            if (!now.answeredByKeys)
                clickButton(prompt, QStringLiteral("Cancel"));
            seen.push_back(now);
        };
        // Every prompt is answered, however many come; the watch ends with the test.
        QTimer watch;
        // answer() spins the event loop (qWaitFor, keyClick), so the timer can fire again inside
        // it; the flag keeps the same prompt from being answered twice.
        bool answering = false;
        QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
            if (answering)
                return;
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("ClashPrompt") && window->isVisible()) {
                    answering = true;
                    answer(window);
                    answering = false;
                    return;
                }
            }
        });
        watch.start(10);
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"))->click();
        watch.stop();

        // Each a.txt clashes with the one there first, so two prompts.
        QCOMPARE(seen.size(), std::size_t(2)); // each a.txt meets the one there first
        for (const Seen &s : seen) {
            QCOMPARE(s.below, QStringLiteral("TFormScan"));
            QVERIFY(s.progressShownAndModalToTheList);
            QVERIFY(s.active);
            QVERIFY(s.focusInPrompt);
            QVERIFY(s.answeredByKeys);
            QCOMPARE(s.buttons, (QStringList{QStringLiteral("&Keep both"), QStringLiteral("&Replace"),
                                             QStringLiteral("&Skip"), QStringLiteral("Cancel")}));
        }
        // Three files in the target: the original and two kept copies, the original untouched.
        QCOMPARE(FilesUnder(target.path()).size(), 3);
        QCOMPARE(cdk::test::ReadFile(target.file(QStringLiteral("a.txt"))), QByteArray("was here first"));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("a.txt"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("sub/a.txt"))));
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
        // ToolButton8 switches to Copy, so the sources stay in place.
        dialog->findChild<QAction *>(QStringLiteral("ToolButton8"))->trigger();
        f.checkOnly(model, {QStringLiteral("a.txt"), QStringLiteral("sub/a.txt")});

        int prompts = 0;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        whenShown(QStringLiteral("ClashPrompt"), [&](QWidget *prompt) {
            ++prompts;
            // "For all" with Replace is asked once; later clashes take that answer without a
            // prompt.
            prompt->findChild<QCheckBox *>(QStringLiteral("ForAll"))->setChecked(true);
            clickButton(prompt, QStringLiteral("Replace"));
        });
        dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"))->click();

        QCOMPARE(prompts, 1);
        // The older file gave way; the second copy of the run kept both instead of replacing the first.
        const QStringList copied = FilesUnder(target.path());
        // Two files, both "alpha copy": the first replaced the older file, the second, clashing
        // with a file of this run, kept both.
        QCOMPARE(copied.size(), 2);
        for (const QString &name : copied)
            QCOMPARE(cdk::test::ReadFile(target.file(name)), QByteArray("alpha copy"));
        // A copy keeps all eight rows and unchecks the copied ones.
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
        // Files that could not be copied are listed in one ActionFailures box after the run.
        answerMessage(QStringLiteral("ActionFailures"), QMessageBox::Ok, &failures);
        buttonPro->click();

        QCOMPARE(FilesUnder(target.path()), QStringList{QStringLiteral("pic.jpg")});
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("pic.jpg"))));
        QCOMPARE(model.rowCount(), 8);
        const QString copied = f.rows(model)[f.rowOf(model, QStringLiteral("pic.jpg"))];
        // A copied row keeps its match, is unchecked and states where its copy went.
        QCOMPARE(
            copied,
            QStringLiteral("pic.jpg|identical|-|copied to %1").arg(target.file(QStringLiteral("pic.jpg"))));
        // The changed file keeps its row, unchecked and marked, and is named in the failures.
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
        GetDuplicatesCommand command(f.settings, &owner);
        // Each check shows the progress window once; the results it ends with are closed again. The
        // windows are caught as they are shown: a job that closes its window by itself may be over
        // before any timer would look.
        int runs = 0;
        // Progress windows are counted; results and NoDuplicates windows are closed from a queued
        // call once shown, so each check returns.
        WhenShown watch([&runs](QWidget *window) {
            if (window->objectName() == QLatin1String("TFormScan"))
                ++runs;
            else if (window->objectName() == QLatin1String("TFormResultsList") ||
                     window->objectName() == QLatin1String("NoDuplicates"))
                QTimer::singleShot(0, window, &QWidget::close);
        });
        QSignalSpy status(&command, &GetDuplicatesCommand::statusMessage);
        const QString gone = f.home.file(QStringLiteral("gone"));
        // The first three recent slots are filled directly: another folder, one that does not
        // exist, and the fixture's folder.
        f.settings.scanPaths[0] = other.path();
        f.settings.scanPaths[1] = gone;
        f.settings.scanPaths[2] = f.local.path();

        QMenu *menu = command.recentMenu();
        // The menu builds its items when about to show; captions are numbered from 1 in slot
        // order.
        emit menu->aboutToShow();
        QStringList captions;
        for (QAction *item : menu->actions())
            captions << item->text();
        QCOMPARE(captions, QStringList({QStringLiteral("&1 ") + other.path(), QStringLiteral("&2 ") + gone,
                                        QStringLiteral("&3 ") + f.local.path()}));

        // The vanished folder is not checked: one status message names it, the list closes up and
        // the freed last slot becomes FreeScanPath.
        menu->actions()[1]->trigger();
        QCOMPARE(runs, 0);
        QCOMPARE(status.size(), 1);
        QVERIFY(status[0][0].toString().contains(gone));
        QCOMPARE(f.settings.scanPaths[1], f.local.path());
        QCOMPARE(f.settings.scanPaths[2], Settings::FreeScanPath);

        // A check leaves its folder on top.
        command.scanRecent(2);
        QCOMPARE(runs, 1);
        // The checked folder moves to the top and the others move down one slot.
        QCOMPARE(f.settings.scanPaths[0], f.local.path());
        QCOMPARE(f.settings.scanPaths[1], other.path());

        // A cancelled folder chooser does nothing; a chosen one goes on top.
        QString title;
        // A chooser answering false starts no check; its title is still recorded.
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
        // A chosen folder is checked and goes to the top of the list.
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
        GetDuplicatesCommand command(f.settings, &owner);
        QString said;
        // NoDuplicates also reports the check's other result, the files on no catalogued volume:
        // unique.txt, hence 1.
        answerMessage(QStringLiteral("NoDuplicates"), QMessageBox::Ok, &said);
        command.checkFolder(plain.path());
        // The box also says what the other half of the check found.
        QCOMPARE(said.trimmed(), QStringLiteral("Duplicates was not found in folder ") + plain.path() +
                                     QStringLiteral("\n1 files are on no catalogued volume."));

        QString failed;
        answerMessage(QStringLiteral("CheckFailed"), QMessageBox::Ok, &failed);
        // A folder that does not exist gives a CheckFailed box instead of results.
        command.checkFolder(f.home.file(QStringLiteral("missing")));
        QVERIFY2(failed.contains(QStringLiteral("does not exist")), qPrintable(failed));
    }

    // At the first size everything that decides an action is in view; a wider window goes to the paths.
    void theColumnsFitTheWindowAndAWiderOneGoesToThePaths()
    {
        Fixture f;
        auto dialog = f.results();
        // The dialog opens at 604 by 506 when no size has been saved.
        QCOMPARE(dialog->size(), QSize(604, 506));
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        QHeaderView *header = list->horizontalHeader();
        const auto inView = [&](int column) {
            const int left = header->sectionViewportPosition(column);
            return left >= 0 && left + header->sectionSize(column) <= list->viewport()->width();
        };
        const auto width = [&](int column) { return header->sectionSize(column); };
        // QTRY because the column widths settle only after the dialog is laid out.
        QTRY_VERIFY(inView(DuplicateResultsModel::Match));
        QVERIFY(inView(DuplicateResultsModel::State));
        QVERIFY(inView(DuplicateResultsModel::FileName));
        QVERIFY(inView(DuplicateResultsModel::Size));
        // Long paths are cut in the middle, keeping both ends readable.
        QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
        const int localAt604 = width(DuplicateResultsModel::LocalPath);
        const int twinAt604 = width(DuplicateResultsModel::DbName);
        const int nameAt604 = width(DuplicateResultsModel::FileName);

        dialog->resize(1200, 506);
        // Of the 596 extra pixels, local path and twin path each gain more than 150, while the
        // file name column keeps its width.
        QTRY_VERIFY(width(DuplicateResultsModel::LocalPath) > localAt604 + 150);
        QVERIFY(width(DuplicateResultsModel::DbName) > twinAt604 + 150);
        QCOMPARE(width(DuplicateResultsModel::FileName), nameAt604);
        for (int column = 0; column < DuplicateResultsModel::ColumnCount; ++column)
            QVERIFY2(inView(column), qPrintable(QString::number(column)));

        // Cut on screen, whole in the tooltip.
        const DuplicateResultsModel &model = *dialog->model();
        const int sub = f.rowOf(model, QStringLiteral("sub/a.txt"));
        // Tooltips give the full text: the folder of the local file, the twin's path and the local
        // file's full path.
        QCOMPARE(model.index(sub, DuplicateResultsModel::LocalPath).data(Qt::ToolTipRole).toString(),
                 f.local.file(QStringLiteral("sub")));
        QCOMPARE(model.index(sub, DuplicateResultsModel::DbName).data(Qt::ToolTipRole).toString(),
                 f.disc.file(QStringLiteral("a.txt")));
        QCOMPARE(model.index(sub, DuplicateResultsModel::FileName).data(Qt::ToolTipRole).toString(),
                 f.local.file(QStringLiteral("sub/a.txt")));
    }

    // Enter starts nothing; Space checks and unchecks the current row, Ctrl+A checks all; the line
    // under the list follows each change.
    void theKeyboardChecksRowsAndNeverStartsTheAction()
    {
        Fixture f;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        auto *line = dialog->findChild<QLabel *>(QStringLiteral("LabelChecked"));
        const auto expectedLine = [&] {
            int count = 0;
            qint64 bytes = 0;
            for (int row = 0; row < model.rowCount(); ++row) {
                if (model.isChecked(row)) {
                    ++count;
                    bytes += QFileInfo(model.localPath(row)).size();
                }
            }
            // The expected line sums the files' current sizes and formats them with one decimal,
            // as the dialog does.
            return QStringLiteral("%1 checked, %2").arg(count).arg(QLocale().formattedDataSize(bytes, 1));
        };
        // Default settings leave six rows checked: all but the two twins inside the folder.
        QCOMPARE(model.checkedCount(), 6);
        QCOMPARE(line->text(), expectedLine());

        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        // ButtonPro is neither default nor auto-default, so Enter in the list cannot press it.
        QVERIFY(!buttonPro->isDefault() && !buttonPro->autoDefault());
        {
            MessageWatch asked(QStringLiteral("ConfirmAction"));
            // Return and Enter are both tried; 50 ms gives any question time to appear before the
            // watch is read.
            QTest::keyClick(list, Qt::Key_Return);
            QTest::keyClick(list, Qt::Key_Enter);
            QTest::qWait(50);
            QVERIFY2(asked.texts.isEmpty(), qPrintable(asked.texts.join(QLatin1Char('\n'))));
        }
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("a.txt"))));
        QCOMPARE(model.checkedCount(), 6);

        const int pic = f.rowOf(model, QStringLiteral("pic.jpg"));
        // The current cell is in the Volume column; Space toggles the row's check from any column.
        list->setCurrentIndex(model.index(pic, DuplicateResultsModel::Volume));
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(!model.isChecked(pic));
        QCOMPARE(model.checkedCount(), 5);
        QCOMPARE(line->text(), expectedLine());
        QVERIFY(!dialog->findChild<QAction *>(QStringLiteral("ToolButton2"))->isChecked());
        QTest::keyClick(list, Qt::Key_Space);
        QVERIFY(model.isChecked(pic));
        QVERIFY(dialog->findChild<QAction *>(QStringLiteral("ToolButton2"))->isChecked());

        // Ctrl+A checks all eight rows, not only selects them.
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(model.checkedCount(), 8);
        QCOMPARE(line->text(), expectedLine());
        dialog->findChild<QAction *>(QStringLiteral("ToolButton5"))->trigger();
        // With nothing checked the line shows 0 and the formatted size of 0 bytes.
        QCOMPARE(line->text(), QStringLiteral("0 checked, %1").arg(QLocale().formattedDataSize(0, 1)));
    }

    // The window as the user left it, and the least match that starts checked, come back with the
    // next results.
    void theLayoutAndTheLeastMatchAreRemembered()
    {
        Fixture f;
        {
            auto dialog = f.results();
            dialog->resize(780, 560); // within the offscreen screen of 800 by 600
            auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
            // Column sizing waits for the viewport to take the new width.
            QTRY_COMPARE(list->viewport()->width() > 500, true);
            list->horizontalHeader()->resizeSection(DuplicateResultsModel::Volume, 150);
            dialog->findChild<QSplitter *>(QStringLiteral("SplitterResults"))->setSizes({480, 280});
            auto *strength = dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxStrength"));
            // Choosing a strength saves it as checkAtLeast at once, before the dialog closes.
            strength->setCurrentIndex(strength->findText(QStringLiteral("md5")));
            QCOMPARE(f.settings.checkAtLeast, QStringLiteral("md5"));
            // Rejecting the dialog saves its size, columns and split.
            dialog->reject();
        }
        QCOMPARE(QSize(f.settings.resultsWidth, f.settings.resultsHeight), QSize(780, 560));
        // Only the column the user sized has a width of its own; the others go on fitting their contents.
        QCOMPARE(f.settings.resultsColumns, QStringLiteral("0,0,0,150,0,0,0"));

        auto dialog = f.results();
        QCOMPARE(dialog->size(), QSize(780, 560));
        auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
        QCOMPARE(list->horizontalHeader()->sectionSize(DuplicateResultsModel::Volume), 150);
        const QList<int> split = dialog->findChild<QSplitter *>(QStringLiteral("SplitterResults"))->sizes();
        // The second pane keeps its 280 pixels.
        QCOMPARE(split.value(1), 280);
        QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("ComboBoxStrength"))->currentText(),
                 QStringLiteral("md5"));
        // beta.txt matches by size and CRC32 only: no longer checked at the start.
        QVERIFY(!dialog->model()->isChecked(f.rowOf(*dialog->model(), QStringLiteral("beta.txt"))));
        QVERIFY(dialog->model()->isChecked(f.rowOf(*dialog->model(), QStringLiteral("a.txt"))));
    }

    void theListIsSavedAsCsvOrJsonWithEveryRow()
    {
        Fixture f;
        TempDir out;
        auto dialog = f.results();
        const DuplicateResultsModel &model = *dialog->model();
        QString file;
        // The file chooser is replaced by a lambda returning `file`; its extension, .json or .csv,
        // decides the format.
        dialog->setListFileChooser([&](QWidget *) { return file; });
        auto *save = dialog->findChild<QPushButton *>(QStringLiteral("ButtonSaveList"));

        file = out.file(QStringLiteral("dupes.json"));
        save->click();
        const QJsonArray rows = QJsonDocument::fromJson(cdk::test::ReadFile(file)).array();
        // One JSON object per row, in the list's order.
        QCOMPARE(rows.size(), model.rowCount());
        for (int row = 0; row < model.rowCount(); ++row) {
            const QJsonObject object = rows[row].toObject();
            QCOMPARE(object[QStringLiteral("local")].toString(), model.localPath(row));
            QCOMPARE(object[QStringLiteral("size")].toInteger(), QFileInfo(model.localPath(row)).size());
            QCOMPARE(object[QStringLiteral("match")].toString(),
                     model.index(row, DuplicateResultsModel::Match).data().toString());
            QCOMPARE(object[QStringLiteral("volume")].toString(),
                     model.index(row, DuplicateResultsModel::Volume).data().toString());
            QCOMPARE(object[QStringLiteral("twin")].toString(),
                     model.index(row, DuplicateResultsModel::DbName).data().toString());
        }

        file = out.file(QStringLiteral("dupes.csv"));
        save->click();
        const QList<QByteArray> lines = cdk::test::ReadFile(file).split('\n');
        // The CSV has a header, lines ending in CR LF, and split('\n') leaves the "\r" on each
        // line.
        QCOMPARE(lines.first(), QByteArray("local path,size,match,volume,twin path,state\r"));
        // Header plus rows plus the empty piece after the last line break.
        QCOMPARE(lines.size(), model.rowCount() + 2); // the header, the rows, nothing after the last break
        const int pic = f.rowOf(model, QStringLiteral("pic.jpg"));
        // pic.jpg's line follows the header, so it is at index row + 1; its state field is empty.
        QCOMPARE(lines[pic + 1], QStringLiteral("%1,%2,identical,Disc,%3,\r")
                                     .arg(f.local.file(QStringLiteral("pic.jpg")))
                                     .arg(QFileInfo(f.local.file(QStringLiteral("pic.jpg"))).size())
                                     .arg(f.disc.file(QStringLiteral("pic.jpg")))
                                     .toUtf8());

        // A place that cannot be written is said so.
        QString said;
        // The folder "missing" is never created, so the save fails and SaveListFailed names the
        // file.
        file = out.file(QStringLiteral("missing/dupes.csv"));
        answerMessage(QStringLiteral("SaveListFailed"), QMessageBox::Ok, &said);
        save->click();
        QVERIFY2(said.contains(file), qPrintable(said));
    }

    // However a mode button is pressed, the action that follows is the one it shows.
    void anAssistivePressOfMoveCheckedMakesTheActionMove()
    {
        Fixture f;
        TempDir target;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        auto *modes = dialog->findChild<QToolBar *>(QStringLiteral("ToolBarModes"));
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        // The button's accessibility interface stands in for assistive software pressing it.
        const auto accessible = [&](const char *name) {
            QWidget *button = modes->widgetForAction(dialog->findChild<QAction *>(QString::fromLatin1(name)));
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            return face ? face->actionInterface() : nullptr;
        };
        QVERIFY(accessible("ToolButton8"));
        // Toggling Copy through the interface must change the button text and the mode alike.
        accessible("ToolButton8")->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(buttonPro->text(), QStringLiteral("&Copy to..."));
        QCOMPARE(dialog->mode(), DuplicateResultsDialog::Mode::Copy);
        // Checking ToolButton6 on its action switches back to Delete.
        dialog->findChild<QAction *>(QStringLiteral("ToolButton6"))->setChecked(true);
        QCOMPARE(buttonPro->text(), QStringLiteral("&Delete..."));
        QCOMPARE(dialog->mode(), DuplicateResultsDialog::Mode::Delete);
        // Press is used here instead of toggle; QTRY lets the press take effect before the text is
        // read.
        accessible("ToolButton7")->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(buttonPro->text(), QStringLiteral("&Move to..."));
        QVERIFY(dialog->findChild<QAction *>(QStringLiteral("ToolButton7"))->isChecked());
        QVERIFY(!dialog->findChild<QAction *>(QStringLiteral("ToolButton6"))->isChecked());

        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = target.path();
            return true;
        });
        f.checkOnly(model, {QStringLiteral("beta.txt")});
        QString question;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes, &question);
        buttonPro->click();
        QVERIFY2(question.startsWith(QStringLiteral("Move 1 checked files")), qPrintable(question));
        QCOMPARE(FilesUnder(target.path()), QStringList{QStringLiteral("beta.txt")});
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("beta.txt"))));
        // Nothing in the trash: the action was a move, not the delete the dialog started with.
        QVERIFY(FilesUnder(f.home.file(QStringLiteral("data/Trash/files"))).isEmpty());
    }

    // Help and "Launch file" go through the one document opener; what it cannot open is said.
    // One check of a folder with an archived file, a file of a size nobody has, one that changed since
    // it was archived (same size, other CRC32) and one that cannot be read: each list holds exactly
    // its own, and the unreadable one is in neither.
    void theCheckListsTheDuplicatesAndApartTheFilesNotInTheCatalogue()
    {
        ArchiveFixture f;
        auto dialog = f.results();
        // Only a/archived.txt is a duplicate; changed.txt and new.txt are missing from the
        // catalogue, and the unreadable link is in neither model.
        QCOMPARE(f.paths(*dialog->model()), QStringList{QStringLiteral("a/archived.txt")});
        QCOMPARE(f.paths(*dialog->missingModel()),
                 (QStringList{QStringLiteral("a/changed.txt"), QStringLiteral("b/deep/new.txt")}));
        auto *tabs = cdk::test::Child<QTabWidget>(dialog.get(), "ResultsTabs");
        // The second tab's text counts the files not in the catalogue.
        QCOMPARE(tabs->tabText(1), QStringLiteral("&Not in the catalogue (2)"));
        auto *unreadable = cdk::test::Child<QListWidget>(dialog.get(), "ListUnreadable");
        QCOMPARE(unreadable->count(), 1);
        QCOMPARE(unreadable->item(0)->text(), f.local.file(QStringLiteral("b/broken")));

        // The list tools work on the tab in view: every file starts checked, Space and Ctrl+A.
        tabs->setCurrentIndex(1);
        // The duplicates' action button is hidden while the second tab is in view.
        QVERIFY(!cdk::test::Child<QPushButton>(dialog.get(), "ButtonPro")->isVisibleTo(dialog.get()));
        DuplicateResultsModel &missing = *dialog->missingModel();
        auto *list = cdk::test::Child<QTableView>(dialog.get(), "ListViewMissing");
        auto *line = cdk::test::Child<QLabel>(dialog.get(), "LabelMissingChecked");
        QCOMPARE(missing.checkedCount(), 2);
        // Both missing files start checked: 4 bytes of changed.txt plus 20 of new.txt.
        QCOMPARE(line->text(), QStringLiteral("2 checked, %1").arg(QLocale().formattedDataSize(4 + 20, 1)));
        list->setFocus();
        list->setCurrentIndex(missing.index(f.rowOf(missing, QStringLiteral("a/changed.txt")), 0));
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(missing.checkedCount(), 1);
        QCOMPARE(line->text(), QStringLiteral("1 checked, %1").arg(QLocale().formattedDataSize(20, 1)));
        // Ctrl+A works on the list in view, checking both missing files again.
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(missing.checkedCount(), 2);

        // Save list... saves the tab in view.
        const QString file = f.home.file(QStringLiteral("missing.json"));
        dialog->setListFileChooser([&](QWidget *) { return file; });
        // saveList saves the tab in view, so it writes the two missing files and not the
        // duplicate.
        dialog->saveList();
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QJsonArray entries = QJsonDocument::fromJson(saved.readAll()).array();
        QStringList listed;
        for (const QJsonValue &entry : entries)
            listed << f.relative(entry[QStringLiteral("local")].toString()) + QLatin1Char('|') +
                          entry[QStringLiteral("match")].toString() + QLatin1Char('|') +
                          entry[QStringLiteral("twin")].toString();
        listed.sort();
        // A missing file is saved with match "missing" and no twin.
        QCOMPARE(listed, (QStringList{QStringLiteral("a/changed.txt|missing|"), QStringLiteral("b/deep/new.txt|missing|")}));
    }

    // Copy to... puts the checked files below the chosen folder in the folders they had, verified,
    // keeps a name that is taken, puts the action on record and offers to catalogue the archive.
    void copyToKeepsTheTreeAndOffersToCatalogueTheArchive()
    {
        ArchiveFixture f;
        TempDir archive;
        archive.write(QStringLiteral("a/changed.txt"), "an older file of that name");
        auto dialog = f.results();
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = archive.path();
            return true;
        });
        QSignalSpy wanted(dialog.get(), &DuplicateResultsDialog::archiveRequested);
        QString question;
        QString offer;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes, &question);
        // A name taken in the archive is asked about above the progress window; keeping both is its default.
        whenShown(QStringLiteral("ClashPrompt"), [](QWidget *prompt) { clickButton(prompt, QStringLiteral("KeepBoth")); });
        whenShown(QStringLiteral("OfferArchive"), [&offer](QWidget *window) {
            auto *box = static_cast<QMessageBox *>(window);
            offer = box->text();
            cdk::test::Child<QPushButton>(box, "ButtonArchive")->click();
        });
        dialog->showMissingFiles();
        cdk::test::Child<QPushButton>(dialog.get(), "ButtonCopyMissing")->click();

        QVERIFY2(question.contains(QStringLiteral("They keep the folders they have below %1").arg(f.local.path())),
                 qPrintable(question));
        QCOMPARE(FilesUnder(archive.path()),
                 (QStringList{QStringLiteral("a/changed (2).txt"), QStringLiteral("a/changed.txt"),
                              QStringLiteral("b/deep/new.txt")}));
        // The copy holds the folder's bytes "abce", while the older file of that name keeps its
        // own.
        QCOMPARE(cdk::test::ReadFile(archive.file(QStringLiteral("a/changed (2).txt"))), QByteArray("abce"));
        QCOMPARE(cdk::test::ReadFile(archive.file(QStringLiteral("a/changed.txt"))), QByteArray("an older file of that name"));
        QCOMPARE(cdk::test::ReadFile(archive.file(QStringLiteral("b/deep/new.txt"))), QByteArray("of a size nobody has"));
        // Copies stay listed, marked and unchecked; the originals stay.
        DuplicateResultsModel &missing = *dialog->missingModel();
        QCOMPARE(missing.rowCount(), 2);
        // Copies keep their rows, unchecked, with the state naming where each copy went.
        QCOMPARE(missing.checkedCount(), 0);
        QCOMPARE(missing.stateText(f.rowOf(missing, QStringLiteral("b/deep/new.txt"))),
                 QStringLiteral("copied to %1").arg(archive.file(QStringLiteral("b/deep/new.txt"))));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("b/deep/new.txt"))));

        // The archive is in no catalogued volume, so the offer is to catalogue it as a new one.
        QVERIFY2(offer.contains(archive.path()) && offer.contains(QStringLiteral("no catalogued volume")),
                 qPrintable(offer));
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted[0][0].toString(), archive.path());
        // The second argument is the volume to update; 0 here since no catalogued volume holds the
        // archive.
        QCOMPARE(wanted[0][1].toLongLong(), 0);

        // On record: the action and its two files.
        cdk::Catalogue catalogue(f.db.path());
        ActionJournal journal(catalogue);
        const std::vector<JournalAction> actions = journal.actions();
        QCOMPARE(actions.size(), std::size_t(1));
        QCOMPARE(actions[0].kind, JournalKind::Copy);
        QCOMPARE(actions[0].target, archive.path());
        // One Copy action into the archive, with both files done.
        QCOMPARE(actions[0].done, 2);
    }

    // Once the archive folder lies in a catalogued volume, the offer is to update that volume; a move
    // takes the files out of the list.
    void aMoveIntoACataloguedVolumeOffersItsUpdate()
    {
        ArchiveFixture f;
        // The archive folder lies inside the catalogued Disk volume.
        const QString archive = f.disk.file(QStringLiteral("archive"));
        QVERIFY(QDir().mkpath(archive));
        auto dialog = f.results();
        dialog->setFolderChooser([&](QWidget *, QString &folder, const QString &) {
            folder = archive;
            return true;
        });
        QSignalSpy wanted(dialog.get(), &DuplicateResultsDialog::archiveRequested);
        QString offer;
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        whenShown(QStringLiteral("OfferArchive"), [&offer](QWidget *window) {
            auto *box = static_cast<QMessageBox *>(window);
            offer = box->text();
            cdk::test::Child<QPushButton>(box, "ButtonArchive")->click();
        });
        dialog->showMissingFiles();
        cdk::test::Child<QPushButton>(dialog.get(), "ButtonMoveMissing")->click();

        QCOMPARE(FilesUnder(archive), (QStringList{QStringLiteral("a/changed.txt"), QStringLiteral("b/deep/new.txt")}));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("a/changed.txt"))));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("b/deep/new.txt"))));
        // A move takes both missing files out of their list, and the tab's count drops to 0.
        QCOMPARE(dialog->missingModel()->rowCount(), 0);
        QCOMPARE(cdk::test::Child<QTabWidget>(dialog.get(), "ResultsTabs")->tabText(1),
                 QStringLiteral("&Not in the catalogue (0)"));
        QVERIFY2(offer.contains(QStringLiteral("\"Disk\"")), qPrintable(offer));
        QCOMPARE(wanted.size(), 1);
        QCOMPARE(wanted[0][0].toString(), archive);
        // 1 is the number of Disk, the only catalogued volume, which the offer names for update.
        QCOMPARE(wanted[0][1].toLongLong(), 1);
    }

    // A folder whose every file is a duplicate is one row above the list; checking it checks its
    // files, and it opens to show them. A folder with one missing file is never whole.
    void aWholeFolderIsOneRowThatChecksItsFilesAndOpens()
    {
        CheckedFolder f;
        TempDir backup;
        // The three photos lie on the backup and in Photos/2019, so every file under Photos is a
        // duplicate.
        for (const char *name : {"one.jpg", "two.jpg", "three.jpg"}) {
            backup.write(QString::fromLatin1(name), QByteArray("photo ") + name);
            f.local.write(QStringLiteral("Photos/2019/") + QString::fromLatin1(name), QByteArray("photo ") + name);
        }
        AddToCatalogue(f.db.path(), backup.path(), QStringLiteral("Backup 3"));
        // Mixed has one duplicate and one file in no catalogue, so it is not a whole folder and
        // gets no row.
        f.local.write(QStringLiteral("Mixed/one.jpg"), "photo one.jpg");
        f.local.write(QStringLiteral("Mixed/new.txt"), "in no catalogue");
        // autoCheck off, so the folder row starts unchecked.
        f.settings.autoCheck = false;
        auto dialog = f.results();
        DuplicateResultsModel &model = *dialog->model();
        QTreeWidget *folders = dialog->wholeFolders();
        QVERIFY(folders->isVisible());
        QCOMPARE(folders->topLevelItemCount(), 1);
        QTreeWidgetItem *photos = folders->topLevelItem(0);
        QCOMPARE(photos->text(0), QStringLiteral("Photos — 3 files, all on Backup 3"));
        QCOMPARE(photos->text(1), QStringLiteral("identical"));
        QCOMPARE(photos->checkState(0), Qt::Unchecked);

        const auto checkedFiles = [&] {
            QStringList checked;
            for (const int row : model.checkedRows())
                checked << f.relative(model.localPath(row));
            checked.sort();
            return checked;
        };
        // Checking the folder row checks its three files' rows in the list.
        photos->setCheckState(0, Qt::Checked);
        QCOMPARE(checkedFiles(), (QStringList{QStringLiteral("Photos/2019/one.jpg"), QStringLiteral("Photos/2019/three.jpg"),
                                              QStringLiteral("Photos/2019/two.jpg")}));

        folders->expandItem(photos);
        QStringList shown;
        for (int c = 0; c < photos->childCount(); ++c)
            shown << photos->child(c)->text(0) + QLatin1Char('|') + QString::number(photos->child(c)->checkState(0));
        shown.sort();
        QCOMPARE(shown, (QStringList{QStringLiteral("Photos/2019/one.jpg|2"), QStringLiteral("Photos/2019/three.jpg|2"),
                                     QStringLiteral("Photos/2019/two.jpg|2")}));
        // A file unchecked in the list leaves the folder partly checked, and its own row follows.
        model.setChecked(f.rowOf(model, QStringLiteral("Photos/2019/two.jpg")), false);
        QCOMPARE(photos->checkState(0), Qt::PartiallyChecked);
        for (int c = 0; c < photos->childCount(); ++c)
            QCOMPARE(photos->child(c)->checkState(0),
                     photos->child(c)->text(0).endsWith(QLatin1String("two.jpg")) ? Qt::Unchecked : Qt::Checked);
        photos->setCheckState(0, Qt::Unchecked);
        QVERIFY(checkedFiles().isEmpty());
        // Its files' own rows check one file at a time.
        photos->child(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(checkedFiles(), QStringList{photos->child(0)->text(0)});
    }

    // With "Read thumbnails" the check also lists the pictures that look like catalogued ones without
    // being copies of their bytes; they start unchecked, whatever checks itself. Whether a grey copy
    // counts follows "Gray distortion".
    void aCheckWithReadThumbnailsListsSimilarPicturesUnchecked_data()
    {
        QTest::addColumn<bool>("readThumbnails");
        QTest::addColumn<bool>("grayDistortion");
        QTest::addColumn<QStringList>("rows");
        const QString copy = QStringLiteral("blue copy.jpg|identical|x");
        const QString small = QStringLiteral("harbour small.jpg|similar|-");
        const QString grey = QStringLiteral("harbour grey.jpg|similar|-");
        // Without read thumbnails only the byte copy is listed; with them, both harbours as
        // similar; with grey distortion off, the grey one is not.
        QTest::newRow("read thumbnails off") << false << true << QStringList{copy};
        QTest::newRow("read thumbnails on") << true << true << Sorted({copy, small, grey});
        QTest::newRow("gray distortion off") << true << false << Sorted({copy, small});
    }

    void aCheckWithReadThumbnailsListsSimilarPicturesUnchecked()
    {
        QFETCH(bool, readThumbnails);
        QFETCH(bool, grayDistortion);
        QFETCH(QStringList, rows);
        SimilarFixture f;
        QCOMPARE(f.storedPictures, 2);
        f.settings.scanThumbs = readThumbnails;
        f.settings.grayDistortion = grayDistortion;
        // autoCheck is on, yet similar rows still start unchecked.
        f.settings.autoCheck = true;
        QWidget owner;
        GetDuplicatesCommand command(f.settings, &owner);
        QSignalSpy status(&command, &GetDuplicatesCommand::statusMessage);
        QStringList listed;
        QString heading;
        command.setResultsHook([&](DuplicateResultsDialog &dialog) {
            listed = SimilarFixture::rows(*dialog.model());
            heading = dialog.findChild<QLabel *>(QStringLiteral("Label1"))->text();
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        });
        command.checkFolder(f.local.path());
        QCOMPARE(listed, rows);
        QVERIFY2(heading.startsWith(QStringLiteral("In folder were found 1 duplicate files.")), qPrintable(heading));
        // Every row but the blue copy is a similar picture, so the heading counts rows minus one.
        const qsizetype similar = rows.size() - 1;
        QCOMPARE(heading.contains(QStringLiteral("\n%1 pictures look like catalogued ones").arg(similar)), similar > 0);
        QVERIFY(status.isEmpty());
    }

    // The preview of a similar picture shows it beside the twin's thumbnail from the catalogue, also
    // when the catalogue lies where nothing can be written (a disc); other rows keep the one picture.
    void aSimilarPictureIsPreviewedBesideItsStoredThumbnail_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("catalogue that can be written") << false;
        QTest::newRow("catalogue on read-only media") << true;
    }

    void aSimilarPictureIsPreviewedBesideItsStoredThumbnail()
    {
        QFETCH(bool, readOnly);
        SimilarFixture f;
        QCOMPARE(f.storedPictures, 2);
        // Held in an optional so that the mount, when there is one, lasts for the whole test.
        std::optional<cdk::test::ScopedMount> mount;
        if (readOnly) {
            const QString disc = f.home.mkdir(QStringLiteral("disc"));
            mount.emplace(cdk::test::ScopedMount::readOnlyBind(f.db.path(), disc));
            if (!mount->mounted())
                QSKIP("cannot mount read-only here");
            f.settings.databasePath = disc;
            // The settings now point at the read-only view of the same catalogue.
            QVERIFY(Catalogue(disc).isReadOnly());
        }
        f.settings.scanThumbs = true;
        f.settings.preview = true;
        QWidget owner;
        GetDuplicatesCommand command(f.settings, &owner);
        QStringList statusLines;
        connect(&command, &GetDuplicatesCommand::statusMessage, this, [&](const QString &text) { statusLines << text; });
        bool looked = false;
        QString memo;
        QColor local, stored, single;
        QString caption;
        bool pairShown = false, singleShown = false;
        command.setResultsHook([&](DuplicateResultsDialog &shown) {
            // Deferred until the dialog's loop runs; settled.wait then spins events while the
            // preview is built.
            QTimer::singleShot(0, &shown, [&, window = &shown] {
                DuplicateResultsDialog &dialog = *window;
                auto *list = dialog.findChild<QTableView *>(QStringLiteral("ListViewRes"));
                auto *pair = dialog.findChild<cdk::ui::SimilarPreview *>(QStringLiteral("SimilarPreview"));
                auto *picture = dialog.findChild<QLabel *>(QStringLiteral("ImagePreview"));
                QSignalSpy settled(&dialog, &DuplicateResultsDialog::previewSettled);
                const auto rowNamed = [&](const QString &name) {
                    for (int row = 0; row < dialog.model()->rowCount(); ++row) {
                        if (dialog.model()->localName(row) == name)
                            return row;
                    }
                    return -1;
                };
                list->selectRow(rowNamed(QStringLiteral("harbour small.jpg")));
                // If the wait runs out, the values stay unset and the checks below fail.
                if (settled.wait(int(cdk::test::kWaitBound.count()))) {
                    memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
                    // A similar picture shows the pair view and hides the single picture.
                    pairShown = pair->isVisible() && !picture->isVisible();
                    local = MeanColour(pair->findChild<QLabel *>(QStringLiteral("ImageLocal")));
                    stored = MeanColour(pair->findChild<QLabel *>(QStringLiteral("ImageStored")));
                    caption = pair->findChild<QLabel *>(QStringLiteral("LabelStored"))->text();
                }
                list->selectRow(rowNamed(QStringLiteral("blue copy.jpg")));
                if (settled.wait(int(cdk::test::kWaitBound.count()))) {
                    singleShown = picture->isVisible() && !pair->isVisible();
                    single = MeanColour(picture);
                }
                looked = true;
                dialog.reject();
            });
        });
        command.checkFolder(f.local.path());
        QVERIFY(looked);
        QVERIFY2(statusLines.isEmpty(), qPrintable(statusLines.join(u'\n')));
        QVERIFY2(memo.startsWith(QStringLiteral("File [%1] looks like a picture on volume [Backup]: similar (")
                                     .arg(f.local.file(QStringLiteral("harbour small.jpg")))),
                 qPrintable(memo));
        QVERIFY2(memo.endsWith(QStringLiteral("Original file name: [%1]").arg(f.disc.file(QStringLiteral("Photos/harbour.jpg")))),
                 qPrintable(memo));
        QVERIFY(pairShown);
        QCOMPARE(caption, QStringLiteral("Backup"));
        // Both halves show the harbour: the stored one is the twin's thumbnail, not the blue picture's.
        const QColor harbour = MeanColour(f.harbour);
        // The harbour's mean colour differs from blue, so the stored half cannot pass by showing
        // the blue picture.
        QVERIFY(!cdk::test::NearColour(harbour, Qt::blue));
        QVERIFY2(cdk::test::NearColour(local, harbour), qPrintable(local.name()));
        QVERIFY2(cdk::test::NearColour(stored, harbour), qPrintable(stored.name()));
        QVERIFY(singleShown);
        QVERIFY2(cdk::test::NearColour(single, Qt::blue), qPrintable(single.name()));
    }

    // A similar picture is no copy of its twin's bytes: an action on what checked itself leaves it
    // alone; checked by hand, it is acted on like any row.
    void aSimilarPictureIsActedOnOnlyWhenCheckedByHand()
    {
        SimilarFixture f;
        QCOMPARE(f.storedPictures, 2);
        f.settings.autoCheck = true;
        auto dialog = f.similarResults();
        DuplicateResultsModel &model = *dialog->model();
        QCOMPARE(SimilarFixture::rows(model), Sorted({QStringLiteral("blue copy.jpg|identical|x"),
                                                      QStringLiteral("harbour grey.jpg|similar|-"),
                                                      QStringLiteral("harbour small.jpg|similar|-")}));
        auto *buttonPro = dialog->findChild<QPushButton *>(QStringLiteral("ButtonPro"));
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        // The action takes only the rows that started checked: the blue copy; the similar pictures
        // stay, unchecked.
        buttonPro->click();
        QCOMPARE(SimilarFixture::rows(model), Sorted({QStringLiteral("harbour grey.jpg|similar|-"),
                                                      QStringLiteral("harbour small.jpg|similar|-")}));
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("blue copy.jpg"))));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("harbour small.jpg"))));
        QVERIFY(QFileInfo::exists(f.local.file(QStringLiteral("harbour grey.jpg"))));

        // Checked by hand, through its check box.
        int small = -1;
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.localName(row) == QLatin1String("harbour small.jpg"))
                small = row;
        }
        // setData with CheckStateRole is what a click on the row's check box does.
        QVERIFY(model.setData(model.index(small, DuplicateResultsModel::FileName), Qt::Checked, Qt::CheckStateRole));
        answerMessage(QStringLiteral("ConfirmAction"), QMessageBox::Yes);
        buttonPro->click();
        QCOMPARE(SimilarFixture::rows(model), QStringList{QStringLiteral("harbour grey.jpg|similar|-")});
        QVERIFY(!QFileInfo::exists(f.local.file(QStringLiteral("harbour small.jpg"))));
        // The trash holds the blue copy and the hand-checked harbour only.
        QCOMPARE(FilesUnder(f.home.file(QStringLiteral("data/Trash/files"))),
                 QStringList({QStringLiteral("blue copy.jpg"), QStringLiteral("harbour small.jpg")}));
    }

    void helpAndLaunchOpenThroughTheDesktopAndSayWhenTheyCannot()
    {
        Fixture f;
        const QString page = cdk::ui::HelpPagePath();
        QVERIFY2(!page.isEmpty(), "the build puts the help page beside the test programs");
        struct Case
        {
            bool opens;
            const char *row;
            bool vanished;
            QString said; // a part of the message shown, or empty for none
        };
        // An opener that works shows nothing; one that fails shows a box for the file and one for
        // help; a vanished file is named without the opener being asked for it.
        const Case cases[] = {
            {true, "pic.jpg", false, {}},
            {false, "pic.jpg", false, QStringLiteral("No application could open")},
            {true, "README", true, QStringLiteral("it is no longer there")},
        };
        for (const Case &c : cases) {
            auto dialog = f.results();
            QStringList opened;
            QStringList status;
            dialog->setDocumentOpener(std::make_unique<RecordingOpener>(opened, c.opens));
            dialog->setStatusSink([&](const QString &text) { status << text; });
            const QString path = f.local.file(QString::fromLatin1(c.row));
            // The file is renamed away for this case and back at its end, so the next case finds
            // it again.
            if (c.vanished)
                QFile::rename(path, path + QStringLiteral(".gone"));
            auto *list = dialog->findChild<QTableView *>(QStringLiteral("ListViewRes"));
            list->selectRow(f.rowOf(*dialog->model(), QString::fromLatin1(c.row)));

            // The watch answers any OpenFailed box with OK and keeps its text in order of
            // appearance.
            MessageWatch failures(QStringLiteral("OpenFailed"));
            dialog->findChild<QAction *>(QStringLiteral("Launchfile1"))->trigger();
            clickButton(dialog.get(), QStringLiteral("BitBtnHelp"));
            QTest::qWait(50);
            // The help page is always passed to the opener; the file only if it is still there.
            QCOMPARE(opened, c.vanished ? QStringList{page} : QStringList({path, page}));
            if (c.opens) {
                QCOMPARE(failures.texts.size(), c.said.isEmpty() ? 0 : 1);
            } else {
                QCOMPARE(failures.texts.size(), 2);
                QVERIFY2(failures.texts[1].contains(page), qPrintable(failures.texts[1]));
            }
            if (!c.said.isEmpty()) {
                QVERIFY2(failures.texts[0].contains(c.said) && failures.texts[0].contains(path),
                         qPrintable(failures.texts[0]));
                QCOMPARE(status.value(0), failures.texts[0]);
            }
            if (c.vanished)
                QFile::rename(path + QStringLiteral(".gone"), path);
        }
    }
};

QTEST_MAIN(DuplicateResultsTest)
#include "duplicate_results_test.moc"
