/*
 * Builds the welcome dialog: a white side panel with a picture, three radio choices and a
 * never-show box. A clicked choice is written into Settings at once as welcomeSelected (1 to 3),
 * and the check box writes welcomeDialog as its inverse, so Cancel undoes neither. Clicking a
 * choice also swaps the picture through showChoice. Double-clicking one is caught by the dialog's
 * event filter, which records the choice and closes the dialog as accepted.
 */
#include "ui/welcome/WelcomeDialog.h"

#include "core/Settings.h"
#include "ui/common/ThemeIcon.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cdk::ui {

namespace {

// Choices 1 and 2 use theme icons with a standard-style fallback; 3 and any other number get the
// program's own icon.
QIcon choicePicture(int choice)
{
    switch (choice) {
    case 1:
        return ThemeIcon("media-optical", QStyle::SP_DriveCDIcon);
    case 2:
        return ThemeIcon("edit-find-replace", QStyle::SP_DirOpenIcon);
    default:
        return ProgramIcon();
    }
}

} // namespace

WelcomeDialog::WelcomeDialog(Settings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("TFormWelcome"));
    setWindowTitle(tr("Welcome"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("Panel1"));
    side->setFixedWidth(90);
    side->setAutoFillBackground(true);
    QPalette white = side->palette();
    white.setColor(QPalette::Window, Qt::white);
    side->setPalette(white);
    auto *sideLayout = new QVBoxLayout(side);
    m_picture = new QLabel(side);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setAccessibleName(tr("Picture of the choice"));
    m_picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    sideLayout->addWidget(m_picture);
    layout->addWidget(side);
    auto *bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    layout->addWidget(bevel);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    auto *title = new QLabel(tr("Welcome to CD Korvanite"), this);
    title->setObjectName(QStringLiteral("Label2"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(21);
    title->setFont(bold);
    title->setWordWrap(true);
    body->addWidget(title);
    auto *question = new QLabel(tr("What do you want to do?"), this);
    question->setObjectName(QStringLiteral("Label1"));
    body->addWidget(question);

    const std::array<std::pair<QString, QString>, 3> choices = {{
        {tr("&Add new volume to database"), tr("Add new disk or folder contents to database")},
        {tr("&Scan local folder for duplicates"), tr("Scans specified folder to find files that you already have")},
        {tr("Switch to database &viewer"), tr("Switch to Database Viewer application")},
    }};
    // Choice numbers start at 1, so button i stands for choice i + 1 and is stored at
    // m_choices[i].
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(choices[i].first, this);
        button->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        button->setToolTip(choices[i].second);
        // The dialog filters this button's events so that a double-click on it can accept the
        // dialog.
        button->installEventFilter(this);
        const int choice = i + 1;
        connect(button, &QRadioButton::clicked, this, [this, button, choice] {
            showChoice(choice);
            // The picture follows every click, but the setting is written only when the button
            // ends up checked.
            if (button->isChecked())
                m_settings.welcomeSelected = choice;
        });
        m_choices[i] = button;
        body->addWidget(button);
    }
    m_neverShow = new QCheckBox(tr("&Never show again"), this);
    m_neverShow->setObjectName(QStringLiteral("CheckBox1"));
    m_neverShow->setToolTip(tr("Never show this dialog at startup"));
    connect(m_neverShow, &QCheckBox::toggled, this, [this](bool never) { m_settings.welcomeDialog = !never; });
    body->addWidget(m_neverShow);
    body->addStretch(1);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    body->addWidget(buttons);
    layout->addLayout(body, 1);

    // setChecked does not emit clicked, so the picture is shown by hand here. A stored value
    // outside 1 to 3 checks the first choice without writing the setting or showing a picture.
    const int selected = m_settings.welcomeSelected;
    if (selected >= 1 && selected <= 3) {
        m_choices[selected - 1]->setChecked(true);
        showChoice(selected);
    } else {
        m_choices[0]->setChecked(true);
    }
    resize(398, 214);
}

void WelcomeDialog::showChoice(int choice)
{
    QPixmap picture = choicePicture(choice).pixmap(64, 64);
    // A theme without large pictures gives a small one; the panel is made for a large one.
    if (picture.width() < 64)
        picture = picture.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_picture->setPixmap(picture);
}

bool WelcomeDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A double-click on one of the three buttons checks it, records its number and accepts;
    // returning true stops the event there. Anything else goes on to the base filter.
    if (event->type() == QEvent::MouseButtonDblClick) {
        for (int i = 0; i < 3; ++i) {
            if (watched == m_choices[i]) {
                m_choices[i]->setChecked(true);
                m_settings.welcomeSelected = i + 1;
                accept();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

int ShowWelcome(Settings &settings, QWidget *owner)
{
    // Modal on the stack: exec returns only after OK, Cancel or a double-click, and its result is
    // passed back as it is.
    WelcomeDialog dialog(settings, owner);
    return dialog.exec();
}

} // namespace cdk::ui
