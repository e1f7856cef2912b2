#pragma once

#include "core/Settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace cdk {
class Catalogue;
} // namespace cdk

namespace cdk::ui {

class LeaveOutEditor;

// The options dialog. It edits a copy of the settings: OK hands the copy back through edited(),
// Cancel (or closing the window) drops it. The controls of settings the program keeps without
// using them are there, hidden, and carry their values through.
class OptionsDialog final : public QDialog
{
    Q_OBJECT

public:
    using CatalogueSource = std::function<Catalogue *()>;

    OptionsDialog(const Settings &settings, CatalogueSource catalogue, QWidget *parent = nullptr);

    // The settings as the controls stand.
    Settings edited() const;

private:
    void chooseLocation();
    void offerMd5Upgrade();

    Settings m_settings;
    CatalogueSource m_catalogue;

    QLineEdit *m_editLocation;
    QRadioButton *m_radioCrc32;
    QRadioButton *m_radioFastCrc32;
    QCheckBox *m_acDb;
    QComboBox *m_checkAtLeast;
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
    LeaveOutEditor *m_leaveOut;
};

} // namespace cdk::ui
