/*
 * Builds the main window with a status bar, shows there any error the session met while starting,
 * and saves the session when the window closes.
 */
#include "ui/MainWindow.h"

#include "core/Session.h"

#include <QCloseEvent>
#include <QStatusBar>

namespace cdk::ui {

TForm1::TForm1(Session &session, QWidget *parent) : QMainWindow(parent), m_session(session)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("CD Korvanite"));
    setMinimumSize(100, 100);
    resize(699, 527);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(m_statusBar);
    // The status bar is created first because showStatus writes to it.
    if (!session.startError().isEmpty())
        showStatus(session.startError());
}

void TForm1::showStatus(const QString &text)
{
    m_statusBar->showMessage(text);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    m_session.save();
    event->accept();
}

} // namespace cdk::ui
