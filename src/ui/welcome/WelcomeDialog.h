#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QRadioButton;

namespace cdk {
struct Settings;
}

namespace cdk::ui {

// Greets the user at start and records what they want to do in [Other] WelcomeSelected (1 add a
// volume, 2 find duplicates, 3 just the catalogue); the main window acts on it.
class WelcomeDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit WelcomeDialog(Settings &settings, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showChoice(int choice);

    Settings &m_settings;
    QLabel *m_picture;
    std::array<QRadioButton *, 3> m_choices;
    QCheckBox *m_neverShow;
};

// Shows the welcome dialog modally; QDialog::Accepted when closed with OK.
int ShowWelcome(Settings &settings, QWidget *owner);

} // namespace cdk::ui
