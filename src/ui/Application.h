#pragma once

#include <QApplication>

#include <functional>

namespace cdk::ui {

// The desktop program's application object: every error that no command caught ends here instead of
// ending the program; it goes to the exception log and to the user.
class Application final : public QApplication
{
public:
    Application(int &argc, char **argv);

    // Until told otherwise, errors go to the exception log of the running program file only.
    // From now on: the exception log of `programFilePath`, then `show`.
    void reportErrors(const QString &programFilePath, std::function<void(const QString &)> show);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    QString m_programFilePath;
    std::function<void(const QString &)> m_show;
};

// The desktop program from start to end; returns the process's exit status.
int RunDesktopProgram(int argc, char **argv);

} // namespace cdk::ui
