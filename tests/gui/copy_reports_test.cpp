// Database > Reports...: the files on one volume only and the volumes held elsewhere, from the
// catalogue alone, each list saved as CSV.
#include "app/Session.h"
#include "store/Catalogue.h"
#include "support/ModalSupport.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/main/MainWindow.h"
#include "ui/store/CopyReportsDialog.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

using cdk::test::Child;
using cdk::test::ScratchUser;
using cdk::test::TempDir;

namespace {

// The rows of a list as its cells joined by "|".
QStringList RowsOf(const QAbstractItemModel *model)
{
    // Every cell is read through the model's display role, so the rows hold what the user sees,
    // rounded sizes included.
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

QStringList CsvLines(const QString &file)
{
    // SkipEmptyParts drops the empty piece after the file's last line break, so only real lines
    // are compared.
    return QString::fromUtf8(cdk::test::ReadFile(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class CopyReportsTest final : public QObject
{
    Q_OBJECT

private slots:
    // Three volumes: two each with a file of their own, and a third whose only file both others hold.
    void bothReportsOfThreeVolumes()
    {
        ScratchUser user;
        // a, b and c stand for three discs; shared.txt, with the same 16 bytes, is on each of
        // them.
        TempDir a, b, c;
        a.write(QStringLiteral("a.txt"), "alpha");
        a.write(QStringLiteral("shared.txt"), "held three times");
        b.write(QStringLiteral("big.bin"), QByteArray(3000, 'b'));
        b.write(QStringLiteral("copy/shared.txt"), "held three times");
        c.write(QStringLiteral("shared.txt"), "held three times");
        cdk::Session session(user.program);
        // Adding the volumes below runs scans; the window closes by itself, so no one has to close
        // it.
        session.settings().autoCloseScan = true; // the progress window closes by itself at the end
        const QString db = session.catalogue()->databaseDirectory();
        // Each pair gives a folder and a volume name: a becomes Alpha, b Beta and c Gamma.
        for (const auto &[disk, name] : {std::pair{&a, "Alpha"}, {&b, "Beta"}, {&c, "Gamma"}})
            QVERIFY(cdk::test::AddFixtureVolume(db, disk->path(), QLatin1String(name)) > 0);
        cdk::ui::MainWindow window(session);
        window.show();

        // Reports1 is the menu action that opens the reports dialog as a child of the main window.
        Child<QAction>(&window, "Reports1")->trigger();
        auto *reports = window.findChild<cdk::ui::CopyReportsDialog *>(QStringLiteral("FormReports"));
        QVERIFY(reports);
        QVERIFY(reports->isVisible());
        // The scope guard closes the dialog on every way out, a failed check included.
        auto closeReports = qScopeGuard([reports] { reports->close(); });
        auto *pages = Child<QTabWidget>(reports, "PageControlReports");

        // Biggest first; the shown sizes are rounded, the saved ones exact.
        const QAbstractItemModel *single = Child<QTableView>(reports, "ListSingleCopy")->model();
        const QStringList rows = RowsOf(single);
        QCOMPARE(rows.size(), 2);
        // Single copies come biggest first: Beta's 3000-byte big.bin, then Alpha's 5-byte a.txt;
        // shared.txt, held three times, is not listed.
        QVERIFY2(rows[0].endsWith(QStringLiteral("|Beta|%1|").arg(b.file(QStringLiteral("big.bin")))), qPrintable(rows[0]));
        QVERIFY2(rows[1].endsWith(QStringLiteral("|Alpha|%1|").arg(a.file(QStringLiteral("a.txt")))), qPrintable(rows[1]));
        QCOMPARE(RowsOf(Child<QTableView>(reports, "ListVolumeTotals")->model()).size(), 3);
        const QAbstractItemModel *totals = Child<QTableView>(reports, "ListVolumeTotals")->model();
        QStringList onlyHere;
        // Column 0 is the volume, column 1 its file count and column 3 the count of files held
        // nowhere else.
        for (int row = 0; row < totals->rowCount(); ++row)
            onlyHere << totals->index(row, 0).data().toString() + QLatin1Char(' ') +
                            totals->index(row, 3).data().toString() + QStringLiteral(" of ") +
                            totals->index(row, 1).data().toString();
        // Alpha and Beta each hold one file of their own out of two; Gamma's only file is also
        // elsewhere, so 0 of 1.
        QCOMPARE(onlyHere, (QStringList{QStringLiteral("Alpha 1 of 2"), QStringLiteral("Beta 1 of 2"),
                                        QStringLiteral("Gamma 0 of 1")}));

        const QString singleCsv = user.home.file(QStringLiteral("single.csv"));
        const QString containedCsv = user.home.file(QStringLiteral("contained.csv"));
        // The save question is replaced by a lambda; the suggested name tells which report is
        // being saved and chooses the file.
        reports->setSaveFileQuestion([&](QWidget *, const QString &suggested) {
            return suggested.startsWith(QLatin1String("single")) ? singleCsv : containedCsv;
        });
        Child<QPushButton>(pages->widget(0), "ButtonSaveSingleCopy")->click();
        // The saved size is exact: 3000, not the rounded size shown in the list.
        QCOMPARE(CsvLines(singleCsv), (QStringList{QStringLiteral("Size,Volume,Path,Note"),
                                                   QStringLiteral("3000,Beta,%1,").arg(b.file(QStringLiteral("big.bin"))),
                                                   QStringLiteral("5,Alpha,%1,").arg(a.file(QStringLiteral("a.txt")))}));

        const QAbstractItemModel *contained = Child<QTableView>(reports, "ListContained")->model();
        QCOMPARE(contained->rowCount(), 1);
        QCOMPARE(contained->index(0, 0).data().toString(), QStringLiteral("Gamma"));
        // Gamma's one file is on both other volumes, listed by name.
        QCOMPARE(contained->index(0, 3).data().toString(), QStringLiteral("Alpha, Beta"));
        Child<QPushButton>(pages->widget(1), "ButtonSaveContained")->click();
        // "held three times" is 16 bytes; the list of volumes holds a comma, so it is quoted in
        // the CSV.
        QCOMPARE(CsvLines(containedCsv),
                 (QStringList{QStringLiteral("Volume,Files,Size,Its files are also on"),
                              QStringLiteral("Gamma,1,16,\"Alpha, Beta\"")}));
    }
};

QTEST_MAIN(CopyReportsTest)
#include "copy_reports_test.moc"
