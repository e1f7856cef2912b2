/*
 * Looks for the help page beside the program, then in its share/cdkorv data folder, and opens the
 * first one found in the desktop's browser. A missing page or a failed launch is reported in a
 * warning box that does not block.
 */
#include "ui/common/HelpPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace cdk::ui {

QStringList HelpPageFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // `cleanPath` folds the "..": a program in /opt/app/bin gives /opt/app/share/cdkorv.
    return {programFolder, QDir::cleanPath(programFolder + QLatin1String("/../share/cdkorv"))};
}

QString HelpPagePath(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo page(folder + QLatin1Char('/') + QLatin1String(kHelpPageName));
        if (page.isFile())
            return page.canonicalFilePath();
    }
    return {};
}

bool OpenHelpPage(QWidget *owner, const QString &page)
{
    QString failure;
    if (page.isEmpty())
        failure = QObject::tr("The help page %1 is not installed: it is neither beside the program nor in %2.")
                      .arg(QLatin1String(kHelpPageName), HelpPageFolders().constLast());
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        failure = QObject::tr("No program could open the help page %1.").arg(page);
    if (failure.isEmpty())
        return true;
    // Not exec(): the help is asked for from modal dialogs too, and nothing waits on the answer.
    auto *box = new QMessageBox(QMessageBox::Warning, QObject::tr("Help"), failure, QMessageBox::Ok, owner);
    box->setObjectName(QStringLiteral("HelpMissing"));
    // Frees the box when it is closed, since it is opened without `exec` and no caller keeps it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

} // namespace cdk::ui
