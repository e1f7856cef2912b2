/*
 * Looks for the help page first in the program's folder, then in ../share/cdkorv beside it. It
 * returns the first page found as a canonical path.
 */
#include "ui/main/HelpPage.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace cdk::ui {

QString HelpPagePath()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const QString &folder : {programFolder, programFolder + QLatin1String("/../share/cdkorv")}) {
        const QFileInfo page(folder + QLatin1Char('/') + QLatin1String(kHelpPageName));
        if (page.isFile())
            return page.canonicalFilePath();
    }
    return {};
}

} // namespace cdk::ui
