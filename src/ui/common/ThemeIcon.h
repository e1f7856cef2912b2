#pragma once

#include <QIcon>
#include <QStyle>

namespace cdk::ui {

// The desktop's icon of that name, or the style's own picture where the theme has none.
QIcon ThemeIcon(const char *name, QStyle::StandardPixmap fallback);
// The program's own icon, drawn for it; also the catalogue's picture.
QIcon ProgramIcon();

} // namespace cdk::ui
