#include "ui/Application.h"

#include "app/ExceptionLog.h"
#include "app/Session.h"
#include "app/SingleInstance.h"
#include "core/NativeName.h"
#include "store/Catalogue.h"
#include "ui/common/ThemeIcon.h"
#include "ui/main/MainWindow.h"
#include "ui/main/SplashScreen.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cdk::ui {

namespace {

// Set by the start-up benchmark: the program ends the moment its tree has painted. It ends at once,
// since the first paint may come while the splash waits for the window, before any event loop runs
// that a quit request could end; and the benchmark times the start, not the teardown.
class EndWhenPainted final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const bool result = QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, [] { std::_Exit(0); });
        return result;
    }
};

} // namespace

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv), m_programFilePath(applicationFilePath())
{
}

void Application::reportErrors(const QString &programFilePath, std::function<void(const QString &)> show)
{
    m_programFilePath = programFilePath;
    m_show = std::move(show);
}

bool Application::notify(QObject *receiver, QEvent *event)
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
    const QString program = FromNativeName(argv[0]);
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        // Made absolute here: a first instance that takes them over runs in another folder.
        const QString argument = FromNativeName(argv[i]);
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

    Application app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("CD Korvanite"));
    QApplication::setDesktopFileName(QStringLiteral("cdkorv"));
    QApplication::setWindowIcon(ProgramIcon());
    SingleInstance instance;
    const bool single = instance.listen(program);

    std::unique_ptr<SplashScreen> splash;
    if (arguments.isEmpty()) {
        splash = std::make_unique<SplashScreen>();
        splash->show();
        splash->repaint();
        QApplication::processEvents();
    }

    // An upgrade of the catalogue's layout takes a minute on millions of files: the splash shows it,
    // also on a start with a folder, which has no splash otherwise.
    Session session(QCoreApplication::applicationFilePath(), [&splash](const QString &directory) {
        if (!Catalogue::NeedsUpgrade(directory))
            return std::make_unique<Catalogue>(directory);
        if (!splash) {
            splash = std::make_unique<SplashScreen>();
            splash->show();
        }
        return splash->openUpgrading(directory);
    });
    MainWindow window(session);
    app.reportErrors(session.programFilePath(), [&window](const QString &message) { window.showStatus(message); });
    QObject::connect(&instance, &SingleInstance::handedOver, &window, &MainWindow::takeHandOver);
    // Queued: the check opens modal dialogs of its own, which must not run inside the hand-over or
    // before the window is up.
    QObject::connect(&window, &MainWindow::folderCheckRequested, &window, &MainWindow::checkFolder,
                     Qt::QueuedConnection);
    EndWhenPainted endWhenPainted;
    if (qEnvironmentVariableIsSet("CDKORV_END_WHEN_PAINTED"))
        window.findChild<QTreeView *>(QStringLiteral("TreeViewM"))->viewport()->installEventFilter(&endWhenPainted);
    window.show();
    if (!single)
        window.showStatus(QObject::tr("Another start cannot hand its folder to this window: %1")
                              .arg(SingleInstance::serverName(program)));
    if (splash) {
        splash->finish(&window);
        splash.reset();
    }
    window.startWith(arguments);
    return app.exec();
}

} // namespace cdk::ui
