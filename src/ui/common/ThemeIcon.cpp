/*
 * Builds icons: the theme's named icon with the current application style's standard pixmap as
 * fallback, and the program's icon loaded from the Qt resource system.
 */
#include "ui/common/ThemeIcon.h"

#include <QApplication>

namespace cdk::ui {

QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/cdkorv.svg"));
}

} // namespace cdk::ui
