#include "ui/Application.h"

#include "core/Session.h"
#include "ui/MainWindow.h"

#include <QApplication>

namespace cdk::ui {

int RunDesktopProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("CD Korvanite"));
    Session session(QCoreApplication::applicationFilePath());
    TForm1 window(session);
    window.show();
    return app.exec();
}

} // namespace cdk::ui
