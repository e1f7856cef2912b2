#pragma once

#include <QObject>

class QWidget;

namespace cdk {
class Session;
}

namespace cdk::ui {

// The main window's options command: opens the dialog, and on OK takes its settings, moves the
// catalogue at once when its folder changed (or keeps the old one and says why) and installs or
// removes the file-manager entry.
class OptionsCommand final : public QObject
{
    Q_OBJECT

public:
    OptionsCommand(QWidget *window, Session &session, QObject *parent = nullptr);

    // The dialog's result (Accepted or Rejected).
    int editOptions();

signals:
    // The catalogue now lives in another folder: everything that shows it reads it anew. The old one
    // stays open while this signal is handled, so no handler touches a closed catalogue.
    void catalogueMoved();
    void statusText(const QString &text);

private:
    void syncMenuCommand();

    QWidget *m_window;
    Session &m_session;
};

} // namespace cdk::ui
