#include "ui/main/AboutDialog.h"

#include "ui/common/ThemeIcon.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace cdk::ui {

QString OperatingSystemDescription()
{
    return QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                           QSysInfo::kernelVersion());
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(tr("About"));
    auto *layout = new QVBoxLayout(this);

    auto *band = new QWidget(this);
    band->setObjectName(QStringLiteral("Panel1"));
    band->setAutoFillBackground(true);
    QPalette white = band->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(white);
    auto *bandLayout = new QHBoxLayout(band);
    auto *icon = new QLabel(band);
    icon->setObjectName(QStringLiteral("ProgramIcon"));
    icon->setPixmap(ProgramIcon().pixmap(64, 64));
    icon->setAccessibleName(tr("CD Korvanite icon"));
    bandLayout->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("CD Korvanite"), band);
    QFont big = title->font();
    big.setPointSize(24);
    big.setBold(true);
    title->setFont(big);
    bandLayout->addWidget(title, 1);
    layout->addWidget(band);

    layout->addWidget(new QLabel(QStringLiteral("CD Korvanite"), this));
    auto *version = new QLabel(tr("Version 1.45 Beta"), this);
    version->setObjectName(QStringLiteral("Version"));
    layout->addWidget(version);
    auto *comments = new QPlainTextEdit(this);
    comments->setObjectName(QStringLiteral("Comments"));
    comments->setAccessibleName(tr("About this program"));
    comments->setReadOnly(true);
    comments->setFrameShape(QFrame::NoFrame);
    comments->setPlainText(tr("This application is a CD database to find duplicates, to prevent files from being "
                              "moved to CD-R/DVD±R multiple times. If you have a some unknown files in "
                              "folder, program will show you files that you already have on CDs."));
    comments->setFixedHeight(comments->fontMetrics().lineSpacing() * 4);
    layout->addWidget(comments);
    auto *bar = new QFrame(this);
    bar->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    layout->addWidget(bar);

    auto *systemRow = new QHBoxLayout;
    auto *systemLabel = new QLabel(tr("Your operating system:"), this);
    auto *system = new QLineEdit(OperatingSystemDescription(), this);
    system->setObjectName(QStringLiteral("EditOS"));
    system->setReadOnly(true);
    system->setFrame(false);
    systemLabel->setBuddy(system);
    systemRow->addWidget(systemLabel);
    systemRow->addWidget(system, 1);
    layout->addLayout(systemRow);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *close = buttons->addButton(tr("Close"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("ButtonClose"));
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(456, 387);
}

} // namespace cdk::ui
