#include "app/Session.h"
#include "store/Catalogue.h"
#include "support/TempDir.h"
#include "ui/main/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QStatusBar>
#include <QtTest>

using cdk::test::ScopedEnv;
using cdk::test::TempDir;

class MainWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void firstStartCreatesTheCatalogueAndSavesSettingsOnClose()
    {
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().toUtf8());
        ScopedEnv xdg("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
        const QString program = home.file(QStringLiteral("bin/cdkorv"));

        cdk::Session session(program);
        QVERIFY2(session.startError().isEmpty(), qPrintable(session.startError()));
        QVERIFY(session.catalogue());
        QVERIFY(QFile::exists(home.file(QStringLiteral("config/CD-Korvanite/catalogue.db"))));

        cdk::ui::TForm1 window(session);
        QCOMPARE(window.objectName(), QStringLiteral("TForm1"));
        QCOMPARE(window.windowTitle(), QStringLiteral("CD Korvanite"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString ini = home.file(QStringLiteral("config/cdkorv.INI"));
        QVERIFY(!QFile::exists(ini)); // nothing is written before the end
        session.settings().mask = QStringLiteral("*.jpg");
        window.close();
        QFile saved(ini);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray text = saved.readAll();
        QVERIFY(text.startsWith("[Automatic]\n"));
        QVERIFY(text.contains("Mask=*.jpg\n"));
        QVERIFY(text.contains("ScanPath10=\\\n"));
    }

    void aCatalogueThatCannotOpenIsShownAndLoggedButTheWindowOpens()
    {
        TempDir home;
        ScopedEnv homeEnv("HOME", home.path().toUtf8());
        ScopedEnv xdg("XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8());
        const QByteArray foreign = "not a catalogue at all";
        home.write(QStringLiteral("config/CD-Korvanite/catalogue.db"), foreign);
        const QString program = home.file(QStringLiteral("bin/cdkorv"));
        home.mkdir(QStringLiteral("bin"));

        cdk::Session session(program);
        QVERIFY(!session.catalogue());
        QVERIFY(session.startError().contains(QLatin1String("catalogue.db")));
        cdk::ui::TForm1 window(session);
        auto *status = window.findChild<QStatusBar *>(QStringLiteral("StatusBar1"));
        QVERIFY(status);
        QCOMPARE(status->currentMessage(), session.startError());

        QFile log(home.file(QStringLiteral("bin/cdkorv.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("<Exception>" + session.startError().toUtf8() + "</Exception>"));
        QFile untouched(home.file(QStringLiteral("config/CD-Korvanite/catalogue.db")));
        QVERIFY(untouched.open(QIODevice::ReadOnly));
        QCOMPARE(untouched.readAll(), foreign);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
