/*
 * Drives the catalogue's exchange commands (export and import of a volume as a delimited text
 * file) and its maintenance commands (delete a volume, clear, check and rebuild) through their
 * real dialogs, against a catalogue filled by the real cataloguer. Each test builds its own
 * Fixture, then creates the command object with a lambda that hands back the fixture's catalogue
 * whenever the command asks for it. Every modal dialog a command will open is answered in advance
 * with OnModal, ChooseFile or Answer, because the command blocks inside that dialog's own event
 * loop until it closes. Results are read back from return values, QSignalSpy recordings and SQL
 * row counts, so a cancelled or failed command can be shown to have left the catalogue untouched.
 */
#include "core/Settings.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/DamagedPage.h"
#include "support/ModalSupport.h"
#include "support/Rows.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/exchange/ExchangeCommands.h"
#include "ui/store/MaintenanceCommands.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using cdk::test::OnModal;
using cdk::test::ReadFile;
using cdk::test::Rows;
using cdk::test::TempDir;

namespace {

// Two volumes made by the real cataloguer with MD5, one of them with a name holding a comma and
// a folder below a folder, so that export and import meet quoting and nested folder fields.
struct Fixture
{
    // Members are constructed in declaration order, so `temp` must stay first: `database` calls
    // temp.mkdir and `catalogue` is built from `database`.
    TempDir temp;
    QString database = temp.mkdir(QStringLiteral("db"));
    // Opened on the database directory before any volume exists; the constructor then adds both
    // volumes through AddFixtureVolume, which is given the directory, not this object.
    cdk::Catalogue catalogue{database};
    // Volume numbers stay 0 until the constructor's add() calls fill them; a test compares an
    // imported volume against both numbers, so neither may be reused.
    qint64 work = 0;
    qint64 photos = 0;
    // Parent for every dialog the commands open; never shown itself.
    QWidget window;
    // Passed to the commands by reference, so a test that changes a field after construction still
    // changes what the commands see.
    cdk::Settings settings;

    Fixture()
    {
        // The progress window closes by itself at the end, as for a user who chose so.
        settings.autoCloseScan = true;
        // Work ends up with four files in three folders (Work, Deep, Deep/Deeper) and Photos with
        // one file in two folders (Photos, 2020), which gives the 2, 5, 5 counts of everything()
        // checked in the clearing test.
        temp.write(QStringLiteral("Work/readme.txt"), "alpha");
        temp.write(QStringLiteral("Work/a,1.txt"), "beta");
        temp.write(QStringLiteral("Work/Deep/Deeper/notes.txt"), "gamma");
        // A zero-byte file, so export and import also carry a row of size 0.
        temp.write(QStringLiteral("Work/Deep/empty"), "");
        temp.write(QStringLiteral("Photos/2020/beach.jpg"), "epsilon");
        // Work is added before Photos; the tests depend only on the two numbers being distinct,
        // not on their values.
        work = add(QStringLiteral("Work"));
        photos = add(QStringLiteral("Photos"));
    }

    qint64 add(const QString &folder)
    {
        // A result of 0 or less means the volume was not added; qFatal stops the whole program,
        // since no test could run on a half-built fixture.
        const qint64 number = cdk::test::AddFixtureVolume(database, temp.file(folder), folder, true);
        if (number <= 0)
            qFatal("fixture volume not added");
        return number;
    }

    // The commands take the catalogue through this pointer on each call, so it must outlive every
    // command built from the fixture.
    cdk::Catalogue *source() { return &catalogue; }

    // Every file of a volume as "folder|name|size|CRC32|MD5" (the folder as stored).
    QStringList files(qint64 volume)
    {
        // Rows returns each result row as its columns joined by "|"; ordering by Num keeps files
        // in the order they were stored, which the separator test relies on when it compares names
        // line by line.
        return Rows(catalogue.connection(),
                    "SELECT PathString, Name, FileSize, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo "
                    "JOIN Paths ON PathNum = Path WHERE Media = ? ORDER BY Num",
                    std::int64_t(volume));
    }
    QStringList everything()
    {
        // The three counts, in the order volumes, folders, files, serve as a fingerprint: equal
        // before and after proves a command neither created nor removed anything.
        return Rows(catalogue.connection(), "SELECT count(*) FROM Media") +
               Rows(catalogue.connection(), "SELECT count(*) FROM Paths") +
               Rows(catalogue.connection(), "SELECT count(*) FROM ImageCo");
    }
};

// Answers the next file dialog with `file`.
void ChooseFile(const char *dialogName, const QString &file)
{
    // OnModal arms the handler before the command runs; the dialog blocks the command, so an
    // answer armed afterwards would never be reached.
    OnModal(QLatin1String(dialogName), [file](QWidget *dialog) {
        auto *chooser = qobject_cast<QFileDialog *>(dialog);
        QVERIFY(chooser);
        // selectFile alone does not close the dialog; the accept on the next line ends its loop
        // and reports the chosen file.
        chooser->selectFile(file);
        static_cast<QDialog *>(chooser)->accept(); // QFileDialog::accept, as the Save or Open button does
    });
}

// Answers the next message box of object name or class `name` with `button`; its text lands in `text`.
void Answer(const char *name, QMessageBox::StandardButton button, QString *text,
            QMessageBox::StandardButton *defaultButton = nullptr)
{
    // The pointers are captured, so `text` and `defaultButton` must outlive the dialog; the tests
    // keep them as locals of the test body.
    OnModal(QLatin1String(name), [button, text, defaultButton](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        *text = box->text();
        // Reading the default button tells which answer Enter would have given, so the tests can
        // require that a destructive question defaults to No.
        if (defaultButton)
            *defaultButton = box->standardButton(box->defaultButton());
        // Clicking the button ends the box's loop and lets the command go on with that answer.
        box->button(button)->click();
    });
}

} // namespace

class CatalogueCommandsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Export, import the file, export the new volume: the two files are the same, and so are the files.
    void exportThenImportGivesTheSameVolume()
    {
        Fixture fixture;
        // The same construction opens every exchange test: a window, the settings and a lambda
        // that re-reads fixture.source() on each call.
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        // volumeImported carries the new volume's number as its first argument; statusText carries
        // the text shown to the user.
        QSignalSpy imported(&commands, &cdk::ui::ExchangeCommands::volumeImported);
        QSignalSpy status(&commands, &cdk::ui::ExchangeCommands::statusText);

        const QString first = fixture.temp.file(QStringLiteral("Work volume.csv"));
        // "SaveDialogM" is the object name the export gives its save dialog; the import uses
        // "OpenDialogM".
        ChooseFile("SaveDialogM", first);
        QVERIFY(commands.exportVolume(fixture.work));
        // The name holding a comma comes out quoted, followed by its size: "beta" is 4 bytes, so
        // the row reads "a,1.txt",4, and then the checksums.
        QVERIFY(ReadFile(first).contains("\"a,1.txt\",4,"));

        ChooseFile("OpenDialogM", first);
        // Importing the file just written must create a new volume, not overwrite Work.
        QVERIFY(commands.importVolume());
        QCOMPARE(imported.size(), 1);
        const qint64 copy = imported.front().front().toLongLong();
        // Neither fixture volume may be reused for the import.
        QVERIFY(copy != fixture.work && copy != fixture.photos);
        QVERIFY(status.last().front().toString().startsWith(QStringLiteral("File imported")));
        const std::optional<cdk::VolumeInfo> volume = cdk::CatalogueBrowser(fixture.catalogue).volume(copy);
        QVERIFY(volume);
        // The volume is named after the file without its extension: "Work volume.csv" gives "Work
        // volume".
        QCOMPARE(volume->name, QStringLiteral("Work volume"));
        QVERIFY(volume->complete);

        const QString second = fixture.temp.file(QStringLiteral("copy.csv"));
        ChooseFile("SaveDialogM", second);
        QVERIFY(commands.exportVolume(copy));
        // Exporting the imported volume must reproduce the first export byte for byte, so nothing
        // was lost or reformatted on the way in.
        QCOMPARE(ReadFile(second), ReadFile(first));
        QCOMPARE(fixture.files(copy).size(), 4);
        QStringList original;
        QStringList read;
        // section(1) drops the folder field and keeps name, size, CRC32 and MD5; both lists are
        // sorted before comparison, so row order does not matter.
        for (const QString &row : fixture.files(fixture.work))
            original << row.section(QLatin1Char('|'), 1);
        for (const QString &row : fixture.files(copy))
            read << row.section(QLatin1Char('|'), 1);
        original.sort();
        read.sort();
        QCOMPARE(read, original);
    }

    void aCancelledFileDialogDoesNothing()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        const QStringList before = fixture.everything();
        // Rejecting the file dialog is the user's Cancel; the command must then return false
        // without touching the catalogue.
        OnModal(QStringLiteral("OpenDialogM"),
                [](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); });
        QVERIFY(!commands.importVolume());
        OnModal(QStringLiteral("SaveDialogM"),
                [](QWidget *dialog) { static_cast<QDialog *>(dialog)->reject(); });
        QVERIFY(!commands.exportVolume(fixture.work));
        // Counts equal to the snapshot prove that neither cancelled command left a volume, folder
        // or file behind.
        QCOMPARE(fixture.everything(), before);
    }

    // The separator is asked for when the first line does not tell; Cancel there creates nothing.
    void theSeparatorDialogDecidesOrCancels()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        QSignalSpy imported(&commands, &cdk::ui::ExchangeCommands::volumeImported);
        // Both "," and ";" come after the first character: the file does not say which it uses.
        const QString file = fixture.temp.write(QStringLiteral("both.csv"), "a,b;c|5|0\r\nd;e|7|0\r\n");
        const QStringList before = fixture.everything();

        ChooseFile("OpenDialogM", file);
        QString sample;
        // TFormSep is the separator question; EditSample shows the file's first line, so the user
        // can see what they are choosing a separator for.
        OnModal(QStringLiteral("TFormSep"), [&sample](QWidget *dialog) {
            sample = dialog->findChild<QLineEdit *>(QStringLiteral("EditSample"))->text();
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
        });
        // Cancel in the separator dialog makes the whole import return false, with nothing stored
        // and no signal sent.
        QVERIFY(!commands.importVolume());
        QCOMPARE(sample, QStringLiteral("a,b;c|5|0"));
        QCOMPARE(fixture.everything(), before);
        QVERIFY(imported.isEmpty());

        ChooseFile("OpenDialogM", file);
        OnModal(QStringLiteral("TFormSep"), [](QWidget *dialog) {
            auto *separator = dialog->findChild<QLineEdit *>(QStringLiteral("EditSep"));
            // The dialog offers "," first; the test overrides it with "|" to prove the user's
            // choice is the one used.
            QCOMPARE(separator->text(), QStringLiteral(","));
            separator->setText(QStringLiteral("|"));
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonOK"))->click();
        });
        QVERIFY(commands.importVolume());
        QCOMPARE(imported.size(), 1);
        QStringList names;
        for (const QString &row : fixture.files(imported.front().front().toLongLong()))
            names << row.section(QLatin1Char('|'), 1, 2);
        // section(1, 2) keeps name and size: "a,b;c|5" and "d;e|7" prove the lines were split on
        // "|" alone, with commas and semicolons left inside the names.
        QCOMPARE(names, (QStringList{QStringLiteral("a,b;c|5"), QStringLiteral("d;e|7")}));
    }

    // An import that ends early keeps what it read, marks the volume incomplete and says so.
    void anImportThatEndsEarlyIsReportedIncomplete()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        QSignalSpy imported(&commands, &cdk::ui::ExchangeCommands::volumeImported);
        // The second line has no size field, so the import ends there: one.txt is kept and
        // three.txt is never read.
        const QString file = fixture.temp.write(QStringLiteral("broken.csv"),
                                                "one.txt,1,0\r\nno size here\r\nthree.txt,3,0\r\n");
        ChooseFile("OpenDialogM", file);
        QString told;
        // The command tells the user about an incomplete import in a plain QMessageBox; its text
        // is captured for the checks below.
        Answer("QMessageBox", QMessageBox::Ok, &told);
        QVERIFY(commands.importVolume());
        QVERIFY2(told.contains(QStringLiteral("incomplete")), qPrintable(told));
        // Only one.txt precedes the bad line, hence "1 file stored".
        QVERIFY(told.contains(QStringLiteral("1 file stored")));
        QCOMPARE(imported.size(), 1);
        const qint64 volume = imported.front().front().toLongLong();
        // The volume is kept but its complete flag is false, unlike the full import in the first
        // test.
        QVERIFY(!cdk::CatalogueBrowser(fixture.catalogue).volume(volume)->complete);
        QCOMPARE(fixture.files(volume).size(), 1);
    }

    // Stop asked for while the import runs (here: while it asks for the separator) ends it
    // between two lines; what it stored stays, in a volume marked incomplete, and the user is told;
    // stopped before any line was stored, it leaves no volume at all.
    void aStoppedImportIsReportedIncomplete()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        QSignalSpy imported(&commands, &cdk::ui::ExchangeCommands::volumeImported);
        QByteArray lines;
        // A thousand lines make sure the stop, clicked during the separator question, is seen
        // before the import could finish.
        for (int i = 0; i < 1000; ++i)
            lines += "f|" + QByteArray::number(i) + "|0\r\n";
        const QString file = fixture.temp.write(QStringLiteral("long.csv"), lines);
        ChooseFile("OpenDialogM", file);
        bool stopOffered = false;
        // The stop is clicked while the separator question is open; OK is then given, so the
        // import starts with the stop already requested.
        OnModal(QStringLiteral("TFormSep"), [&stopOffered](QWidget *dialog) {
            // The question comes above the progress window, which offers the stop meanwhile.
            QWidget *job = dialog->parentWidget();
            // The separator question's parent is the progress window TFormScan, which must already
            // be visible for its stop button to be reachable.
            QVERIFY(job && job->objectName() == QStringLiteral("TFormScan") && job->isVisible());
            auto *stop = job->findChild<QPushButton *>(QStringLiteral("aButtonCancel"));
            stopOffered = stop != nullptr;
            QVERIFY(stop);
            stop->click();
            dialog->findChild<QLineEdit *>(QStringLiteral("EditSep"))->setText(QStringLiteral("|"));
            dialog->findChild<QPushButton *>(QStringLiteral("ButtonOK"))->click();
        });
        QString told;
        Answer("QMessageBox", QMessageBox::Ok, &told);
        // Snapshot taken after the answers are armed but before the import runs, so it shows the
        // catalogue as the import found it.
        const QStringList before = fixture.everything();
        // Stopped before its first line, it stored nothing: no empty volume is left, and the user
        // is told why.
        QVERIFY(!commands.importVolume());
        QVERIFY(stopOffered);
        QVERIFY2(told.contains(QStringLiteral("Import stopped")) && told.contains(QStringLiteral("no volume was made")),
                 qPrintable(told));
        QVERIFY(imported.isEmpty());
        QCOMPARE(fixture.everything(), before);
    }

    // An export that may not write its file (here: over the catalogue itself) is shown, and the
    // file is left as it was.
    void aFailedExportIsShownAndWritesNothing()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        // The export target is the catalogue file itself, which the export must refuse to
        // overwrite.
        const QString target = cdk::CatalogueFilePath(fixture.database);
        const QStringList before = fixture.everything();
        ChooseFile("SaveDialogM", target);
        QString told;
        // The file dialog asks before replacing an existing file; then the failure is told.
        OnModal(QStringLiteral("QMessageBox"), [&told](QWidget *replace) {
            Answer("QMessageBox", QMessageBox::Ok, &told);
            // Yes lets the file dialog return the target, so the failure comes from the export
            // itself, not from the dialog.
            static_cast<QMessageBox *>(replace)->button(QMessageBox::Yes)->click();
        });
        QVERIFY(!commands.exportVolume(fixture.work));
        QVERIFY2(told.contains(QStringLiteral("could not be exported")), qPrintable(told));
        // The catalogue's counts are unchanged, so the refused export left the catalogue file
        // readable and whole.
        QCOMPARE(fixture.everything(), before);
    }

    void aFileThatCannotBeReadIsShown()
    {
        Fixture fixture;
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        // An empty file has no first line to read; the message must name the file.
        const QString file = fixture.temp.write(QStringLiteral("empty.csv"), "");
        const QStringList before = fixture.everything();
        ChooseFile("OpenDialogM", file);
        QString told;
        Answer("QMessageBox", QMessageBox::Ok, &told);
        QVERIFY(!commands.importVolume());
        QVERIFY2(told.contains(QStringLiteral("empty.csv")), qPrintable(told));
        QCOMPARE(fixture.everything(), before);
    }

    void deletingAVolumeAsksAndTakesOnlyThatVolume()
    {
        Fixture fixture;
        // MaintenanceCommands takes the same window, settings and catalogue lambda as the exchange
        // commands.
        cdk::ui::MaintenanceCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        QSignalSpy changed(&commands, &cdk::ui::MaintenanceCommands::catalogueChanged);
        QSignalSpy status(&commands, &cdk::ui::MaintenanceCommands::statusText);
        // Photos' rows are taken before any delete, to prove later that deleting Work left them
        // identical.
        const QStringList photos = fixture.files(fixture.photos);
        const QStringList before = fixture.everything();

        QString question;
        QMessageBox::StandardButton preset = QMessageBox::NoButton;
        // "ConfirmBox" is the object name of the maintenance questions; its preset default is
        // captured through the last argument.
        Answer("ConfirmBox", QMessageBox::No, &question, &preset);
        QVERIFY(!commands.deleteVolume(fixture.work, QStringLiteral("Work")));
        QCOMPARE(question, QStringLiteral("Do you really want to delete volume \"Work\" from the database?"));
        // The question defaults to No, so Enter alone never deletes a volume.
        QCOMPARE(preset, QMessageBox::No);
        QCOMPARE(fixture.everything(), before);
        // On No, neither catalogueChanged nor statusText may be sent.
        QVERIFY(changed.isEmpty());
        QVERIFY(status.isEmpty());

        Answer("ConfirmBox", QMessageBox::Yes, &question);
        QVERIFY(commands.deleteVolume(fixture.work, QStringLiteral("Work")));
        QCOMPARE(changed.size(), 1);
        // The last status after a successful delete is "Done".
        QCOMPARE(status.last().front().toString(), QStringLiteral("Done"));
        QVERIFY(fixture.files(fixture.work).isEmpty());
        // Work's folder rows go with its files, not only its Media row.
        QVERIFY(Rows(fixture.catalogue.connection(), "SELECT * FROM Paths WHERE Media = ?",
                     std::int64_t(fixture.work))
                    .isEmpty());
        // Only Photos is left in the Media table.
        QCOMPARE(Rows(fixture.catalogue.connection(), "SELECT MediaNum FROM Media"),
                 QStringList{QString::number(fixture.photos)});
        QCOMPARE(fixture.files(fixture.photos), photos);
    }

    void clearingAsksAndNoKeepsEverything()
    {
        Fixture fixture;
        cdk::ui::MaintenanceCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        QSignalSpy changed(&commands, &cdk::ui::MaintenanceCommands::catalogueChanged);
        QSignalSpy status(&commands, &cdk::ui::MaintenanceCommands::statusText);
        const QStringList before = fixture.everything();
        // Worked count of the fixture: 2 volumes, 5 folder rows (Work, Deep, Deeper, Photos, 2020)
        // and 5 file rows.
        QCOMPARE(before, (QStringList{QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("5")}));

        QString question;
        QMessageBox::StandardButton preset = QMessageBox::NoButton;
        Answer("ConfirmBox", QMessageBox::No, &question, &preset);
        QVERIFY(!commands.clearCatalogue());
        QCOMPARE(question, QStringLiteral("Do you really want to erase all your database contents?"));
        QCOMPARE(preset, QMessageBox::No);
        QCOMPARE(fixture.everything(), before);
        QVERIFY(changed.isEmpty());
        QVERIFY(status.isEmpty());

        Answer("ConfirmBox", QMessageBox::Yes, &question);
        QVERIFY(commands.clearCatalogue());
        // Yes empties all three tables, yet the catalogue stays open and can still be counted.
        QCOMPARE(fixture.everything(),
                 (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(status.last().front().toString(), QStringLiteral("Done"));
    }

    // A damaged index is found and named; the rebuild is offered, No leaves it, Yes mends it.
    void checkingFindsDamageAndRebuildsOnlyWhenAsked()
    {
        // A catalogue of its own, because the damage must be done to the file before any
        // cdk::Catalogue opens it.
        TempDir temp;
        const QString database = temp.mkdir(QStringLiteral("db"));
        temp.write(QStringLiteral("Disk/uniquename-zzz.dat"), "x");
        temp.write(QStringLiteral("Disk/other.txt"), "y");
        QVERIFY(cdk::test::AddFixtureVolume(database, temp.file(QStringLiteral("Disk")), QStringLiteral("Disk"), false) > 0);
        // The index entry is damaged on disk between building the volume and opening the catalogue
        // below.
        cdk::test::DamageIndexEntry(cdk::CatalogueFilePath(database), "indName", "uniquename-zzz");
        cdk::Catalogue catalogue(database);
        QWidget window;
        cdk::Settings settings;
        settings.autoCloseScan = true;
        cdk::ui::MaintenanceCommands commands(&window, settings, [&catalogue] { return &catalogue; });
        QSignalSpy status(&commands, &cdk::ui::MaintenanceCommands::statusText);

        QString question;
        QMessageBox::StandardButton preset = QMessageBox::NoButton;
        Answer("ConfirmBox", QMessageBox::No, &question, &preset);
        // No to the rebuild offer makes checkCatalogue return false, while the question has
        // already named the damaged index.
        QVERIFY(!commands.checkCatalogue());
        QVERIFY2(question.contains(QStringLiteral("indName")), qPrintable(question));
        QCOMPARE(preset, QMessageBox::No);
        // Even when the rebuild is declined, the status says the catalogue is damaged.
        QCOMPARE(status.last().front().toString(), QStringLiteral("The catalogue is damaged"));

        QString report;
        // Yes to the rebuild, then the report box named CheckResult, are armed in that order
        // because they are shown in that order.
        Answer("ConfirmBox", QMessageBox::Yes, &question);
        Answer("CheckResult", QMessageBox::Ok, &report);
        QVERIFY(commands.checkCatalogue());
        QVERIFY2(report.contains(QStringLiteral("The file is whole")), qPrintable(report));
        // The report counts the two files written into Disk.
        QVERIFY2(report.contains(QStringLiteral("2 files")), qPrintable(report));
        QCOMPARE(status.last().front().toString(), QStringLiteral("The catalogue is whole"));
    }

    // The progress window ends saying how the import ended; a failure is told above it first.
    void theImportWindowEndsSayingHowTheImportEnded_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("ending");
        // "done" imports two lines; "failed" imports an empty file, which the import cannot read.
        QTest::newRow("done") << QByteArray("one.txt,1,0\r\ntwo.txt,2,0\r\n") << QStringLiteral("Done");
        // The failure label starts with "Failed: " followed by details, so only the prefix is
        // compared.
        QTest::newRow("failed") << QByteArray() << QStringLiteral("Failed: ");
    }
    void theImportWindowEndsSayingHowTheImportEnded()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, ending);
        Fixture fixture;
        // The progress window must stay open once the job ends, so that its final label can be
        // read.
        fixture.settings.autoCloseScan = false; // the window stays to be read
        cdk::ui::ExchangeCommands commands(&fixture.window, fixture.settings, [&fixture] { return fixture.source(); });
        const QString file = fixture.temp.write(QStringLiteral("ending.csv"), bytes);
        ChooseFile("OpenDialogM", file);
        QString said;
        QString told;
        // aButtonCancel is the progress window's stop button; once the job has ended it closes the
        // window.
        const auto closeWindow = [](QWidget *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("aButtonCancel"))->click();
        };
        if (ending == QLatin1String("Done")) {
            // With the import successful, the first modal is the progress window itself.
            OnModal(QStringLiteral("TFormScan"), [&](QWidget *dialog) {
                auto *button = dialog->findChild<QPushButton *>(QStringLiteral("aButtonCancel"));
                // The import runs after the window is shown, so the test waits until the button
                // text changes to "Done" before reading the label.
                QTRY_COMPARE(button->text(), QStringLiteral("Done"));
                said = dialog->findChild<QLabel *>(QStringLiteral("Label1"))->text();
                closeWindow(dialog);
            });
        } else {
            // On failure a QMessageBox comes first, above the progress window; the label is read
            // through the box's parent, which is that window.
            OnModal(QStringLiteral("QMessageBox"), [&](QWidget *box) {
                told = static_cast<QMessageBox *>(box)->text();
                said = box->parentWidget()->findChild<QLabel *>(QStringLiteral("Label1"))->text();
                box->close();
                // The progress window's close is armed only now, since it can be answered only
                // after the failure box is gone.
                OnModal(QStringLiteral("TFormScan"), closeWindow);
            });
        }
        // importVolume returns true only for the row that imports its lines.
        QCOMPARE(commands.importVolume(), ending == QLatin1String("Done"));
        QVERIFY2(said.startsWith(ending), qPrintable(said));
        if (ending != QLatin1String("Done"))
            QVERIFY2(told.contains(QStringLiteral("ending.csv")), qPrintable(told));
    }
};

QTEST_MAIN(CatalogueCommandsTest)
#include "catalogue_commands_test.moc"
