/*
 * Opens a local path with the desktop's default application by turning it into a file URL.
 */
#include "ui/common/DocumentOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace cdk::ui {

bool DesktopDocumentOpener::open(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace cdk::ui
