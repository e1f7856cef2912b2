// An error no command caught, inside the desktop program's own application object.

#include "core/Error.h"
#include "support/TempDir.h"
#include "ui/Application.h"

#include <QtTest>

using cdk::test::ReadFile;
using cdk::test::TempDir;

namespace {

// Throws an IoError from inside Qt's event delivery for every user event, so the error escapes an
// event handler that no command wraps; any other event goes to the base class.
class FailingObject final : public QObject
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw cdk::IoError(QStringLiteral("Cannot read /media/disc/file: input/output error"));
        return QObject::event(event);
    }
};

} // namespace

class UncaughtErrorTest final : public QObject
{
    Q_OBJECT

private slots:
    void anUncaughtErrorIsLoggedAndShownAndTheProgramGoesOn()
    {
        TempDir dir;
        const QString program = dir.mkdir(QStringLiteral("bin")) + QStringLiteral("/cdkorv");
        QStringList shown;
        // The sink only collects each message it is handed; the log is expected beside the
        // program, named after it with ".log" added, so "bin/cdkorv" logs to "bin/cdkorv.log".
        static_cast<cdk::ui::Application *>(qApp)->reportErrors(
            program, [&shown](const QString &message) { shown << message; });
        FailingObject failing;
        // Two events are posted so the second throw shows that delivery went on after the first.
        for (int i = 0; i < 2; ++i)
            QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
        // Both throws happen during this call; the program must still be running to reach the
        // checks below.
        QCoreApplication::processEvents();
        const QString message = QStringLiteral("Cannot read /media/disc/file: input/output error");
        QCOMPARE(shown, (QStringList{message, message}));
        QCOMPARE(ReadFile(dir.file(QStringLiteral("bin/cdkorv.log"))),
                 QByteArray("<Exception>" + message.toUtf8() + "</Exception><Exception>" + message.toUtf8() +
                            "</Exception>"));
    }
};

// The Application is built before the test runs because the test casts qApp to it.
int main(int argc, char **argv)
{
    cdk::ui::Application app(argc, argv);
    UncaughtErrorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "uncaught_error_test.moc"
