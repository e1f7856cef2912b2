/*
 * Builds the About box. A white band holds the program icon, name and version; below it come a
 * wrapped description and the operating system as Qt reports it. Everything sits in a fixed-size
 * layout closed by one button. OperatingSystemDescription formats that system line from QSysInfo.
 */
#include "ui/main/AboutDialog.h"

#include "ui/common/ThemeIcon.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace cdk::ui {

QString OperatingSystemDescription()
{
    // The product name, followed by the kernel type and kernel version in parentheses.
    return QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                           QSysInfo::kernelVersion());
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(tr("About"));
    auto *layout = new QVBoxLayout(this);
    // Every text shows whole at the desktop's font: the dialog takes the size its texts need, and
    // the long ones wrap within a width of about sixty characters.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sixty average characters at the dialog's font; for example, an average width of 7 pixels
    // gives 420 pixels.
    const int textWidth = fontMetrics().averageCharWidth() * 60;

    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel1"));
    // Without auto-fill, the band would not paint its Window colour, and the white would not show.
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    // Black text is set together with the white background, so the band stays readable under a
    // dark desktop palette.
    white.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(white);
    auto *bandLayout = new QHBoxLayout(band);
    auto *icon = new QLabel(band);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    // The icon is drawn at 64 by 64 pixels.
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setAccessibleName(tr("CD Korvanite icon"));
    bandLayout->addWidget(icon);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("CD Korvanite"), band);
    title->setObjectName(QStringLiteral("ProductName"));
    QFont big = title->font();
    // The title uses twice the label's default point size, in bold.
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    title->setFont(big);
    titles->addWidget(title);
    auto *version = new QLabel(tr("Version 1.45 Beta"), band);
    version->setObjectName(QStringLiteral("Version"));
    titles->addWidget(version);
    // Stretch 1 gives the titles the band's spare width and keeps the icon at its own size.
    bandLayout->addLayout(titles, 1);
    layout->addWidget(band);

    auto *comments = new QLabel(tr("This application is a CD database to find duplicates, to prevent files from being "
                                   "moved to CD-R/DVD±R multiple times. If you have a some unknown files in "
                                   "folder, program will show you files that you already have on CDs."),
                                this);
    comments->setObjectName(QStringLiteral("Comments"));
    comments->setAccessibleName(tr("About this program"));
    comments->setWordWrap(true);
    comments->setFixedWidth(textWidth);
    // The description can be selected with the mouse, and the system line below can also be
    // selected with the keyboard, so both can be copied.
    comments->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(comments);
    auto *bar = new QFrame(this);
    bar->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    layout->addWidget(bar);

    auto *systemLabel = new QLabel(tr("Your operating system:"), this);
    auto *system = new QLabel(OperatingSystemDescription(), this);
    system->setObjectName(QStringLiteral("EditOS"));
    system->setWordWrap(true);
    system->setFixedWidth(textWidth);
    system->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    systemLabel->setBuddy(system);
    layout->addWidget(systemLabel);
    layout->addWidget(system);

    auto *buttons = new QDialogButtonBox(this);
    // A single Close button with the accept role; as the default button it also answers Enter.
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace cdk::ui
