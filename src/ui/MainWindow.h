#pragma once

#include <QMainWindow>

class QStatusBar;

namespace cdk {
class Session;
}

namespace cdk::ui {

// The main window: the hub from which every command starts.
class TForm1 final : public QMainWindow
{
    Q_OBJECT

public:
    explicit TForm1(Session &session, QWidget *parent = nullptr);

    // The one-line status text at the bottom (hints, "Done", failures that need no message box).
    void showStatus(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Session &m_session;
    QStatusBar *m_statusBar;
};

} // namespace cdk::ui
