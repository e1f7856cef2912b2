// Updating and verifying a volume from the desktop program: through the tree's commands, the
// progress dialog and the windows that report what was found.
#include "app/Session.h"
#include "core/Settings.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "support/FileTimes.h"
#include "support/ModalSupport.h"
#include "support/ScanSupport.h"
#include "support/TempDir.h"
#include "ui/browser/BrowserCommands.h"
#include "ui/browser/BrowserItem.h"
#include "ui/browser/FileListModel.h"
#include "ui/browser/PropertiesDialog.h"
#include "ui/main/MainWindow.h"
#include "ui/scan/VerifyReport.h"
#include "ui/scan/VolumeCommands.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

using cdk::test::Child;
using cdk::test::OnModal;
using cdk::test::ScratchUser;
using cdk::test::TempDir;
using cdk::ui::ItemKind;

namespace {

// The desktop program of a scratch user with one volume, "Disk", read from a folder of the test.
struct Fixture
{
    // Its program path is what the Session is opened with.
    ScratchUser user;
    TempDir disk;
    std::unique_ptr<cdk::Session> session;
    std::unique_ptr<cdk::ui::MainWindow> window;
    // The number AddFixtureVolume gives back; the tree node and the properties dialog are found by
    // it.
    std::int64_t volume = 0;

    // The order matters: files are written before the volume is added so the add walks them, and
    // the window is built last so its tree already holds the volume.
    explicit Fixture(const std::map<QString, QByteArray> &files)
    {
        for (const auto &[name, content] : files)
            disk.write(name, content);
        session = std::make_unique<cdk::Session>(user.program);
        // Set on the session's settings before any scan is started through it.
        session->settings().autoCloseScan = true;
        volume = cdk::test::AddFixtureVolume(session->catalogue()->databaseDirectory(), disk.path(),
                                             QStringLiteral("Disk"), true);
        window = std::make_unique<cdk::ui::MainWindow>(*session);
        window->show();
    }

    QTreeView *tree() const { return window->browser()->tree(); }
    // Expands the tree's first top-level row, then scans its children for the one whose NumberRole
    // equals the volume's number; returns an invalid index when none matches.
    QModelIndex volumeNode() const
    {
        const QModelIndex root = tree()->model()->index(0, 0);
        tree()->expand(root);
        for (int row = 0; row < tree()->model()->rowCount(root); ++row) {
            const QModelIndex node = tree()->model()->index(row, 0, root);
            if (node.data(cdk::ui::NumberRole).toLongLong() == volume)
                return node;
        }
        return {};
    }
    // The names under the volume's node, sorted.
    QStringList folders() const
    {
        // Only folders appear under the node: with "a.txt" and "old/b.txt" on the disk this gives
        // just "old".
        const QModelIndex node = volumeNode();
        tree()->expand(node);
        QStringList names;
        for (int row = 0; row < tree()->model()->rowCount(node); ++row)
            names << tree()->model()->index(row, 0, node).data(cdk::ui::NameRole).toString();
        names.sort();
        return names;
    }
    // The names of the file list's rows, sorted.
    QStringList listed() const
    {
        // The file list shows the files and folders of the listed node, unlike the tree.
        const cdk::ui::FileListModel *model = window->browser()->fileList()->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data(cdk::ui::NameRole).toString();
        rows.sort();
        return rows;
    }
    QAction *action(const char *name) const { return Child<QAction>(window.get(), name); }
    // The text of a field of the volume's properties, as the dialog shows it.
    QString propertiesField(const char *name) const
    {
        // A new dialog on its own browser is built on each call, so the text reflects what is
        // stored at that moment; a hidden field gives "(hidden)" so it cannot be confused with
        // empty text.
        cdk::CatalogueBrowser reader(*session->catalogue());
        cdk::ui::PropertiesDialog dialog(reader, session->catalogue()->databaseDirectory(),
                                         {ItemKind::Volume, QStringLiteral("Disk"), volume});
        auto *field = Child<QLineEdit>(&dialog, name);
        return field->isHidden() ? QStringLiteral("(hidden)") : field->text();
    }
};

// The CRC-32 of the bytes, fed to the checksummer in one update.
std::int32_t CrcOf(const QByteArray &bytes)
{
    cdk::Checksummer sums(false);
    sums.update(bytes.constData(), std::size_t(bytes.size()));
    return sums.crc32();
}

} // namespace

class VolumeCommandsTest final : public QObject
{
    Q_OBJECT

private slots:
    // The tree is checked before and after one update triggered through the main window's action.
    void anUpdateThroughTheTreeShowsTheChangesAtOnce()
    {
        Fixture f({{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("old/b.txt"), "beta"}});
        // With no tree selection the update action is disabled.
        QVERIFY(!f.action("UpdateVolume1")->isEnabled()); // nothing selected yet
        const QModelIndex node = f.volumeNode();
        f.tree()->setCurrentIndex(node);
        // Fills the file list with the node's contents, so the list can be compared after the
        // update without being asked for again.
        f.window->browser()->listNode(node);
        QCOMPARE(f.folders(), QStringList{QStringLiteral("old")});
        QCOMPARE(f.listed(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("old")}));

        // Removing "old/b.txt" and its folder counts as one removed file, "new/c.txt" as one
        // added, and the longer "a.txt" as one changed: "1 added, 1 changed, 1 removed, 0
        // unchanged".
        QFile::remove(f.disk.file(QStringLiteral("old/b.txt")));
        QDir(f.disk.file(QStringLiteral("old"))).removeRecursively();
        f.disk.write(QStringLiteral("new/c.txt"), "gamma");
        f.disk.write(QStringLiteral("a.txt"), "alpha, longer now");

        QString told;
        // The handler is registered before the trigger because the result box is modal and would
        // otherwise block it.
        OnModal(QStringLiteral("UpdateResult"), [&](QWidget *box) {
            told = static_cast<QMessageBox *>(box)->text();
            box->close();
        });
        QVERIFY(f.action("UpdateVolume1")->isEnabled());
        f.action("UpdateVolume1")->trigger();

        QVERIFY2(told.contains(QLatin1String("1 added, 1 changed, 1 removed, 0 unchanged")), qPrintable(told));
        QCOMPARE(f.folders(), QStringList{QStringLiteral("new")});
        QCOMPARE(f.listed(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("new")}));
        // The volume kept its number and name.
        const auto stored = cdk::CatalogueBrowser(*f.session->catalogue()).volume(f.volume);
        QVERIFY(stored);
        QCOMPARE(stored->name, QStringLiteral("Disk"));
        QCOMPARE(stored->files, 2);
    }

    // A volume that is not at its recorded root is walked where the user says it is mounted now;
    // giving up leaves it as it was.
    void anUpdateAsksWhereTheVolumeIsMountedWhenItIsNotAtItsRoot_data()
    {
        // One row where the user picks the new mount folder and one where the question is
        // cancelled.
        QTest::addColumn<bool>("choose");
        QTest::newRow("chosen") << true;
        QTest::newRow("given up") << false;
    }
    void anUpdateAsksWhereTheVolumeIsMountedWhenItIsNotAtItsRoot()
    {
        QFETCH(bool, choose);
        TempDir home;
        const QString root = home.mkdir(QStringLiteral("Disk"));
        home.write(QStringLiteral("Disk/a.txt"), "alpha");
        const QString dbDir = home.mkdir(QStringLiteral("db"));
        // Added into a database folder of its own, without the Fixture or a Session.
        const std::int64_t volume = cdk::test::AddFixtureVolume(dbDir, root, QStringLiteral("Disk"));
        const QString moved = home.file(QStringLiteral("mnt"));
        // Renaming the root away leaves the recorded root absent; "b.txt" then exists only at the
        // new place, so a walk there finds one more file.
        QVERIFY(QDir().rename(root, moved));
        home.write(QStringLiteral("mnt/b.txt"), "beta");

        cdk::Catalogue catalogue(dbDir);
        cdk::Settings settings;
        settings.autoCloseScan = true;
        QWidget window;
        // The commands get the catalogue through the callback and parent their dialogs on the bare
        // window.
        cdk::ui::VolumeCommands commands(&window, settings, [&] { return &catalogue; });
        // The folder is the disk labelled with the volume's name.
        commands.setIdentify([](const QString &) { return cdk::VolumeIdentity{0, QStringLiteral("Disk")}; });
        QString askedFrom;
        // The folder question records where it was asked to start and always answers with the
        // moved folder.
        commands.setFolderQuestion([&](QWidget *, const QString &, const QString &start) {
            askedFrom = start;
            return moved;
        });
        QString question;
        // Answers the mount question either with the choose-folder button or with Cancel, by the
        // row's choice.
        OnModal(QStringLiteral("MountQuestion"), [&](QWidget *box) {
            question = static_cast<QMessageBox *>(box)->text();
            if (choose)
                Child<QPushButton>(box, "ButtonChooseFolder")->click();
            else
                static_cast<QMessageBox *>(box)->button(QMessageBox::Cancel)->click();
        });
        QString told;
        // A result box is awaited only when a folder is chosen.
        if (choose)
            OnModal(QStringLiteral("UpdateResult"), [&](QWidget *box) {
                told = static_cast<QMessageBox *>(box)->text();
                box->close();
            });
        QSignalSpy updated(&commands, &cdk::ui::VolumeCommands::volumeUpdated);

        // The return value is 1 after an update and 0 when the user gave up.
        QCOMPARE(commands.updateVolume(volume), choose ? 1 : 0);

        QVERIFY2(question.contains(root) && question.contains(QLatin1String("not mounted")), qPrintable(question));
        const auto stored = cdk::CatalogueBrowser(catalogue).volume(volume);
        // Walking the moved folder does not rewrite the stored root.
        QCOMPARE(stored->root, root); // the volume keeps its root either way
        if (!choose) {
            // On giving up the folder question never runs, no update signal is sent, and the
            // volume keeps its single file.
            QVERIFY(askedFrom.isEmpty());
            QCOMPARE(updated.size(), 0);
            QCOMPARE(stored->files, 1);
            return;
        }
        QCOMPARE(askedFrom, root);
        QCOMPARE(updated.size(), 1);
        // At the moved folder "a.txt" matches its record and "b.txt" is new, so "1 added, 0
        // changed, 0 removed, 1 unchanged" and two files in all.
        QVERIFY2(told.contains(QLatin1String("1 added, 0 changed, 0 removed, 1 unchanged")), qPrintable(told));
        QCOMPARE(stored->files, 2);
    }

    // A file whose bytes changed while its size and time stayed is listed as decayed, with the
    // checksums recorded and found; the list saves as CSV; the volume records its verification.
    void aVerificationListsADecayedFileAndSavesTheList()
    {
        const QByteArray original = "the bytes as they were written";
        QByteArray rotten = original;
        // One byte swapped keeps the length; RewriteKeepingTime keeps the modification time, so
        // size and time still match the record and only the checksum tells the change.
        rotten[4] = 'X';
        Fixture f({{QStringLiteral("keep.txt"), "kept as it was"},
                   {QStringLiteral("rot.txt"), original},
                   {QStringLiteral("gone.txt"), "soon gone"}});
        cdk::test::RewriteKeepingTime(f.disk, QStringLiteral("rot.txt"), rotten);
        // Removed after the add, so the verification finds it missing.
        QFile::remove(f.disk.file(QStringLiteral("gone.txt")));
        // Taken before verifying, to show below that the verification leaves the file count alone.
        const std::int64_t before = cdk::CatalogueBrowser(*f.session->catalogue()).volume(f.volume)->files;
        // Before any verification the field reads "never".
        QCOMPARE(f.propertiesField("EditVerified"), QStringLiteral("never"));

        f.tree()->setCurrentIndex(f.volumeNode());
        QVERIFY(f.action("VerifyVolume1")->isEnabled());
        f.action("VerifyVolume1")->trigger();

        // The report is looked up by object name among the window's children; the scope guard
        // closes it on every way out of the test, including a failed check.
        auto *report = f.window->findChild<cdk::ui::VerifyReportDialog *>(QStringLiteral("FormVerifyReport"));
        QVERIFY(report);
        QVERIFY(report->isVisible());
        auto closeReport = qScopeGuard([report] { report->close(); });
        // "keep.txt" is unchanged, "rot.txt" decayed and "gone.txt" missing.
        const QString summary = Child<QLabel>(report, "LabelVerifySummary")->text();
        QVERIFY2(summary.contains(QLatin1String("1 unchanged, 1 decayed, 0 changed, 1 missing, 0 unreadable, 0 new")),
                 qPrintable(summary));
        // The unchanged file gives no row, so two rows remain.
        const QAbstractItemModel *rows = Child<QTableView>(report, "ListFindings")->model();
        QCOMPARE(rows->rowCount(), 2);
        QStringList found;
        for (int row = 0; row < rows->rowCount(); ++row) {
            QStringList cells;
            // Both size columns are skipped and each row's other cells joined with '|'; a decayed
            // row holds both checksums, a missing one only the recorded checksum, each with an
            // empty note.
            for (int column = 0; column < rows->columnCount(); ++column)
                if (column != cdk::ui::VerifyFindingsModel::Size && column != cdk::ui::VerifyFindingsModel::RecordedSize)
                    cells << rows->index(row, column).data().toString();
            found << cells.join(QLatin1Char('|'));
        }
        found.sort();
        // Builds a checksum's text as the report shows it: the CRC's export text, " MD5 ", then
        // the MD5 in hex from its four stored parts.
        const auto sums = [](const QByteArray &bytes) {
            cdk::Checksummer md5(true);
            md5.update(bytes.constData(), std::size_t(bytes.size()));
            const auto stored = cdk::Md5ToStored(md5.md5());
            return cdk::Crc32ExportText(CrcOf(bytes)) + QStringLiteral(" MD5 ") +
                   cdk::Md5ToHex(stored[0], stored[1], stored[2], stored[3]);
        };
        QCOMPARE(found, (QStringList{
                            QStringLiteral("decayed|%1|%2|%3|").arg(f.disk.file(QStringLiteral("rot.txt")), sums(original), sums(rotten)),
                            QStringLiteral("missing|%1|%2||").arg(f.disk.file(QStringLiteral("gone.txt")), sums("soon gone")),
                        }));

        const QString csv = f.user.home.file(QStringLiteral("report.csv"));
        QString proposed;
        // Replaces the save dialog: records the suggested name and saves to the given path.
        report->setSaveFileQuestion([&](QWidget *, const QString &suggested) {
            proposed = suggested;
            return csv;
        });
        Child<QPushButton>(report, "ButtonSaveList")->click();
        QCOMPARE(proposed, QStringLiteral("verify-Disk.csv"));
        // A header plus the two findings make three lines; the decayed row repeats the original
        // length for size and recorded size because the rewrite kept the length.
        const QStringList lines = QString::fromUtf8(cdk::test::ReadFile(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Found,Path,Size,Recorded size,Recorded checksum,Found checksum,Note"));
        QVERIFY2(lines.contains(QStringLiteral("decayed,%1,%2,%2,%3,%4,")
                                    .arg(f.disk.file(QStringLiteral("rot.txt")))
                                    .arg(original.size())
                                    .arg(sums(original), sums(rotten))),
                 qPrintable(lines.join(QLatin1Char('\n'))));

        // Only the verification was stored.
        const auto stored = cdk::CatalogueBrowser(*f.session->catalogue()).volume(f.volume);
        // The file rows are as before; only the verification's time and result were added.
        QCOMPARE(stored->files, before);
        QVERIFY(stored->verifiedAt.has_value());
        QCOMPARE(stored->verifyResult, QStringLiteral("1 unchanged, 1 decayed, 0 changed, 1 missing, 0 unreadable, 0 new"));
        // ...and the volume's properties show it, beside what the add found of the file system.
        const QString verified = f.propertiesField("EditVerified");
        // The dialog leaves out the zero counts: the stored "1 unchanged, 1 decayed, 0 changed, 1
        // missing, 0 unreadable, 0 new" shows as "1 unchanged, 1 decayed, 1 missing".
        QVERIFY2(verified.endsWith(QLatin1String(": 1 unchanged, 1 decayed, 1 missing")), qPrintable(verified));
        QVERIFY(!stored->fsType.isEmpty());
        const QString fileSystem = f.propertiesField("EditFileSystem");
        // The file system field starts with the type the add recorded, then ", ", and ends with "
        // free".
        QVERIFY2(fileSystem.startsWith(stored->fsType + QLatin1String(", ")) && fileSystem.endsWith(QLatin1String(" free")),
                 qPrintable(fileSystem));
    }
};

QTEST_MAIN(VolumeCommandsTest)
#include "volume_commands_test.moc"
