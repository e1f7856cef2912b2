#pragma once

#include <QObject>

class QWidget;

namespace cdk {
class Session;
}

namespace cdk::ui {

// The main window's options command: opens the dialog, and on OK takes its settings, installs or
// removes the file-manager entry and, when the catalogue's folder changed, asks whether to move the
// catalogue there, start an empty one or open the one there, and does so at once.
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
    enum class LocationChoice { Move, StartEmpty, OpenExisting, Cancel };

    void syncMenuCommand();
    // A new folder for the catalogue: move the catalogue there (the old file goes only once the copy
    // is in use), start an empty one there, or open the one it holds; every failure leaves the old
    // catalogue in use and as it was.
    void changeLocation(const QString &folder);
    LocationChoice askLocation(const QString &folder, bool holdsCatalogue);

    QWidget *m_window;
    Session &m_session;
};

} // namespace cdk::ui
