#include "ui/Application.h"

#include <QApplication>
#include <QMainWindow>

namespace cdk::ui {

int RunDesktopProgram(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("CD Korvanite"));
    window.show();
    return app.exec();
}

} // namespace cdk::ui
