// Two real starts of the desktop program: the second hands its folder to the first and ends.

#include "app/SingleInstance.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using cdk::test::ScopedEnv;
using cdk::test::TempDir;

namespace {

const QString kProgram = QStringLiteral(CDK_GUI_BINARY);

// A runtime folder as the desktop makes it: the user's own, closed to others.
QByteArray privateFolder(const TempDir &home, const QString &name)
{
    const QString folder = home.mkdir(name);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder.toUtf8();
}

} // namespace

class SingleInstanceTest final : public QObject
{
    Q_OBJECT

private:
    // A scratch user of its own, so that no program the developer runs takes part.
    TempDir m_home;
    ScopedEnv m_homeEnv{"HOME", m_home.path().toUtf8()};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.file(QStringLiteral("config")).toUtf8()};
    ScopedEnv m_data{"XDG_DATA_HOME", m_home.file(QStringLiteral("data")).toUtf8()};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", privateFolder(m_home, QStringLiteral("run"))};

    // Starts the real program in `folder` with `arguments`.
    static void start(QProcess &process, const QString &folder, const QStringList &arguments)
    {
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(kProgram, arguments);
        QVERIFY(process.waitForStarted(10000));
    }

    static bool answers(const QString &serverName)
    {
        QLocalSocket probe;
        probe.connectToServer(serverName);
        return probe.waitForConnected(1000);
    }

private slots:
    void aSecondStartHandsItsFolderToTheFirstAndEnds()
    {
        // The test plays the first instance, so it can see what arrives.
        cdk::SingleInstance first;
        QVERIFY(first.listen(kProgram));
        QSignalSpy handedOver(&first, &cdk::SingleInstance::handedOver);
        const QString folder = m_home.mkdir(QStringLiteral("work/Holiday photos"));

        QProcess second;
        start(second, m_home.file(QStringLiteral("work")), {QStringLiteral("Holiday photos")});
        QTRY_COMPARE_WITH_TIMEOUT(handedOver.count(), 1, 10000);
        // Made absolute by the second start, whose folder the first does not share.
        QCOMPARE(handedOver.front().front().toStringList(), QStringList{folder});
        // It may have ended while the test waited for its folder.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
    }

    void aRealFirstInstanceTakesTheFolderAndKeepsRunning()
    {
        const QString name = cdk::SingleInstance::serverName(kProgram);
        QProcess first;
        start(first, m_home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(answers(name), 10000);

        QProcess second;
        start(second, m_home.path(), {m_home.mkdir(QStringLiteral("to check"))});
        QVERIFY(second.waitForFinished(10000));
        // The second start ends with 0 only after the first confirmed it took the folder.
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }

    void aSocketLeftByACrashDoesNotKeepTheProgramFromStarting()
    {
        const QString name = cdk::SingleInstance::serverName(kProgram);
        QProcess crashed;
        start(crashed, m_home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(answers(name), 10000);
        crashed.kill();
        QVERIFY(crashed.waitForFinished(10000));
        QVERIFY(QFileInfo::exists(name));
        QVERIFY(!answers(name));

        QProcess next;
        start(next, m_home.path(), {});
        QTRY_VERIFY_WITH_TIMEOUT(answers(name), 10000);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished(10000));
    }

    void programsUnderOtherNamesDoNotSeeEachOther()
    {
        QCOMPARE(QFileInfo(cdk::SingleInstance::serverName(QStringLiteral("/usr/bin/CDKorv.bin"))).fileName().section(
                     QLatin1Char('-'), 0, 0),
                 QStringLiteral("PREVINST:Cdkorv"));
        QVERIFY(cdk::SingleInstance::serverName(QStringLiteral("/a/cdkorv")) !=
                cdk::SingleInstance::serverName(QStringLiteral("/a/cdkorv2")));
        QCOMPARE(cdk::SingleInstance::serverName(QStringLiteral("/a/cdkorv")),
                 cdk::SingleInstance::serverName(QStringLiteral("/elsewhere/cdkorv")));
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
