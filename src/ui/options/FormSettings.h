#pragma once

#include "core/Settings.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace cdk {
class Catalogue;
class Session;
} // namespace cdk

namespace cdk::ui {

// The options dialog. It edits a copy of the settings: OK hands the copy back through edited(),
// Cancel (or closing the window) drops it. The controls of settings the program keeps without
// using them are there, hidden, and carry their values through.
class TFormSettings final : public QDialog
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    TFormSettings(const Settings &settings, CatalogueSource catalogue, QWidget *parent = nullptr);

    // The settings as the controls stand.
    Settings edited() const;

private:
    void ButtonSelLocClick();
    void BitBtnHelpClick();
    void RadioButtonFastCRC32Click();

    Settings m_settings;
    CatalogueSource m_catalogue;

    QLineEdit *m_editLocation;
    QRadioButton *m_radioCrc32;
    QRadioButton *m_radioFastCrc32;
    QCheckBox *m_acDb;
    QCheckBox *m_autoClose;
    QCheckBox *m_contextMenu;
    QCheckBox *m_but;
    QCheckBox *m_th;
    QCheckBox *m_grayD;
    QCheckBox *m_colorD;
    QCheckBox *m_disDb;
    QCheckBox *m_readTb;
    QCheckBox *m_welcome;
    QCheckBox *m_xp;
};

// The main window's options command: opens the dialog, and on OK takes its settings, moves the
// catalogue at once when its folder changed (or keeps the old one and says why) and installs or
// removes the file-manager entry.
class OptionsCommand final : public QObject
{
    Q_OBJECT

public:
    OptionsCommand(QWidget *window, Session &session, QObject *parent = nullptr);

    // The dialog's result (Accepted or Rejected).
    int ActionSettingsExecute();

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
