#include "ui/Application.h"

#include "app/ExceptionLog.h"
#include "app/Session.h"
#include "app/SingleInstance.h"
#include "platform/NativeName.h"
#include "ui/common/ThemeIcon.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SplashForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <memory>

namespace cdk::ui {

namespace {

// Set by the start-up benchmark: the program ends as soon as its window has painted the tree.
class QuitWhenPainted final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(argc, argv), m_programFilePath(applicationFilePath())
{
}

void TApplication::reportErrors(const QString &programFilePath, std::function<void(const QString &)> show)
{
    m_programFilePath = programFilePath;
    m_show = std::move(show);
}

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        AppendExceptionLog(m_programFilePath, message);
        if (m_show)
            m_show(message);
    }
    return false;
}

int RunDesktopProgram(int argc, char **argv)
{
    const QString program = platform::FromNativeName(argv[0]);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // Made absolute here: a first instance that takes them over runs in another folder.
        const QString argument = platform::FromNativeName(argv[i]);
        arguments << (argument.isEmpty() ? argument : QFileInfo(argument).absoluteFilePath());
    }

    switch (SingleInstance::handOver(program, arguments)) {
    case SingleInstance::HandOver::Done:
        return 0;
    case SingleInstance::HandOver::NoAnswer:
        std::fprintf(stderr, "cdkorv: a running CD Korvanite did not answer; try again when it does.\n");
        return 1;
    case SingleInstance::HandOver::NoneRunning:
        break;
    }

    TApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("CD Korvanite"));
    QApplication::setDesktopFileName(QStringLiteral("cdkorv"));
    QApplication::setWindowIcon(ProgramIcon());
    SingleInstance instance;
    const bool single = instance.listen(program);

    std::unique_ptr<TSplashForm> splash;
    if (arguments.isEmpty()) {
        splash = std::make_unique<TSplashForm>();
        splash->show();
        splash->repaint();
        QApplication::processEvents();
    }

    Session session(QCoreApplication::applicationFilePath());
    TForm1 window(session);
    app.reportErrors(session.programFilePath(), [&window](const QString &message) { window.showStatus(message); });
    QObject::connect(&instance, &SingleInstance::handedOver, &window, &TForm1::takeHandOver);
    QuitWhenPainted quitWhenPainted;
    if (qEnvironmentVariableIsSet("CDKORV_QUIT_WHEN_PAINTED"))
        window.findChild<QTreeView *>(QStringLiteral("TreeViewM"))->viewport()->installEventFilter(&quitWhenPainted);
    window.show();
    if (!single)
        window.showStatus(QObject::tr("Another start cannot hand its folder to this window: %1")
                              .arg(SingleInstance::serverName(program)));
    if (splash) {
        splash->finish(&window);
        splash.reset();
    }
    window.FormShow(arguments);
    return app.exec();
}

} // namespace cdk::ui
