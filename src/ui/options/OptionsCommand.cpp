#include "ui/options/OptionsCommand.h"

#include "app/MenuCommand.h"
#include "app/Session.h"
#include "core/Error.h"
#include "store/Catalogue.h"
#include "ui/options/OptionsDialog.h"

#include <QDir>
#include <QMessageBox>

namespace cdk::ui {

namespace {

// The same folder however it was typed: with or without a closing separator, "." or "..".
QString FolderKey(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path.trimmed()));
}

} // namespace

OptionsCommand::OptionsCommand(QWidget *window, Session &session, QObject *parent)
    : QObject(parent), m_window(window), m_session(session)
{
}

void OptionsCommand::syncMenuCommand()
{
    try {
        SyncMenuCommand(m_session.settings().addToMenu, m_session.programFilePath());
    } catch (const Error &e) {
        emit statusText(e.message());
        QMessageBox::warning(m_window, tr("Options"),
                             tr("The folder command of the file manager could not be changed:\n%1").arg(e.message()));
    }
}

int OptionsCommand::editOptions()
{
    syncMenuCommand();
    OptionsDialog dialog(m_session.settings(), [this] { return m_session.catalogue(); }, m_window);
    const int result = dialog.exec();
    if (result != QDialog::Accepted)
        return result;

    Settings chosen = dialog.edited();
    Settings &settings = m_session.settings();
    const QString oldLocation = settings.databasePath;
    const bool moved = FolderKey(chosen.databasePath) != FolderKey(oldLocation);
    chosen.databasePath = oldLocation;
    // Settings the dialog does not show may have changed while it was open (the list style, the
    // mask); only its own are taken.
    settings.crc32Only = chosen.crc32Only;
    settings.autoCheck = chosen.autoCheck;
    settings.checkAtLeast = chosen.checkAtLeast;
    settings.autoCloseScan = chosen.autoCloseScan;
    settings.addToMenu = chosen.addToMenu;
    settings.oldButtons = chosen.oldButtons;
    settings.thumbnail = chosen.thumbnail;
    settings.grayDistortion = chosen.grayDistortion;
    settings.colorDistortion = chosen.colorDistortion;
    settings.useDatabase = chosen.useDatabase;
    settings.scanThumbs = chosen.scanThumbs;
    settings.welcomeDialog = chosen.welcomeDialog;
    settings.styleXP = chosen.styleXP;
    settings.leaveOut = chosen.leaveOut;
    syncMenuCommand();

    if (moved) {
        const QString wanted = dialog.edited().databasePath.trimmed();
        try {
            const std::unique_ptr<Catalogue> closed = m_session.moveCatalogue(wanted);
            emit catalogueMoved();
            emit statusText(tr("The database is now in %1").arg(wanted));
        } catch (const Error &e) {
            emit statusText(e.message());
            QMessageBox::critical(m_window, tr("Options"),
                                  tr("The database cannot be kept in %1:\n%2\n\nIt stays in %3.")
                                      .arg(wanted, e.message(), oldLocation));
        }
    }
    return result;
}

} // namespace cdk::ui
