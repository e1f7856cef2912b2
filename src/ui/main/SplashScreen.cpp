#include "ui/main/SplashScreen.h"

#include "ui/common/ThemeIcon.h"

#include <QPainter>

namespace cdk::ui {

namespace {

QPixmap splashPicture()
{
    QPixmap picture(298, 185);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QColor(0x4a, 0x5f, 0x86));
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    ProgramIcon().paint(&painter, QRect(24, 44, 96, 96));
    QFont title = painter.font();
    title.setPointSize(18);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(128, 50, 160, 60), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     QStringLiteral("CD Korvanite"));
    QFont small = painter.font();
    small.setPointSize(9);
    small.setBold(false);
    painter.setFont(small);
    painter.drawText(QRect(128, 110, 160, 40), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     SplashScreen::tr("Opening the catalogue..."));
    return picture;
}

} // namespace

SplashScreen::SplashScreen() : QSplashScreen(splashPicture(), Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TSplashForm"));
}

} // namespace cdk::ui
