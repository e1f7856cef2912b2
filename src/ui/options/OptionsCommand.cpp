/*
 * Runs the options dialog for a Session and applies what was accepted. editOptions brings the
 * file-manager entry in line with the stored setting and shows the dialog. It then copies only the
 * dialog's own fields into the session's settings, syncs the entry again and, when the location's
 * folder key differs, hands the new folder to changeLocation. changeLocation asks what to do
 * through askLocation and copies the catalogue in a progress job when moving. It then switches the
 * session to the new folder and emits catalogueMoved while the old catalogue is still open,
 * removing the old files last.
 */
#include "ui/options/OptionsCommand.h"

#include "app/MenuCommand.h"
#include "app/Session.h"
#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"
#include "ui/common/JobDialog.h"
#include "ui/options/OptionsDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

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
    // A failure is shown twice, in the status line and in a warning box; the settings are left as
    // they are either way.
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
    // Brings the entry in line with the stored setting before the dialog opens, whatever the user
    // then chooses.
    syncMenuCommand();
    OptionsDialog dialog(m_session.settings(), [this] { return m_session.catalogue(); }, m_window);
    const int result = dialog.exec();
    if (result != QDialog::Accepted)
        return result;

    Settings chosen = dialog.edited();
    Settings &settings = m_session.settings();
    const QString oldLocation = settings.databasePath;
    // Compared by folder key, so retyping the same folder with a trailing separator does not count
    // as a move.
    const bool moved = FolderKey(chosen.databasePath) != FolderKey(oldLocation);
    // The location is not taken from the dialog here; changing it is left to changeLocation.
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
    // Runs again so the entry follows a changed addToMenu.
    syncMenuCommand();

    // Passes the folder as typed, trimmed but not cleaned.
    if (moved)
        changeLocation(dialog.edited().databasePath.trimmed());
    return result;
}

OptionsCommand::LocationChoice OptionsCommand::askLocation(const QString &folder, bool holdsCatalogue)
{
    const QString current = m_session.settings().databasePath;
    // Cancel is the only standard button; the others are added below with the accept role, and
    // clickedButton tells them apart.
    QMessageBox question(QMessageBox::Question, tr("Options"), {}, QMessageBox::Cancel, m_window);
    question.setObjectName(QStringLiteral("LocationQuestion"));
    QPushButton *preferred = nullptr;
    const auto offer = [&question](const char *name, const QString &text) {
        QPushButton *button = question.addButton(text, QMessageBox::AcceptRole);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    QPushButton *move = nullptr;
    QPushButton *startEmpty = nullptr;
    QPushButton *open = nullptr;
    // Example: a folder that already holds a catalogue offers only Open and Cancel; a folder
    // without one, while no catalogue is open, offers only Start empty and Cancel.
    if (holdsCatalogue) {
        question.setText(tr("%1 already holds a catalogue.").arg(folder));
        question.setInformativeText(tr("Open that catalogue? The one in %1 stays there as it is.").arg(current));
        preferred = open = offer("ButtonOpen", tr("Open that catalogue"));
    } else {
        question.setText(tr("There is no catalogue in %1 yet.").arg(folder));
        // Nothing to move when no catalogue could be opened.
        if (m_session.catalogue()) {
            question.setInformativeText(
                tr("Move your catalogue there with all its volumes and descriptions, or start an empty one there and"
                   " leave yours in %1?")
                    .arg(current));
            preferred = move = offer("ButtonMove", tr("Move my catalogue there"));
        }
        startEmpty = offer("ButtonStartEmpty", tr("Start an empty catalogue there"));
        if (!preferred)
            preferred = startEmpty;
    }
    // The default is Open, Move or Start empty, whichever of them was offered first in that order.
    question.setDefaultButton(preferred);
    question.exec();
    QAbstractButton *clicked = question.clickedButton();
    if (clicked && clicked == move)
        return LocationChoice::Move;
    if (clicked && clicked == startEmpty)
        return LocationChoice::StartEmpty;
    if (clicked && clicked == open)
        return LocationChoice::OpenExisting;
    // clicked is checked for null first because a button that was never offered is also null and
    // would otherwise match; closing the box or pressing Cancel ends here.
    return LocationChoice::Cancel;
}

void OptionsCommand::changeLocation(const QString &folder)
{
    const QString oldLocation = m_session.settings().databasePath;
    // Where the catalogue in use lies (a move is offered only when there is one).
    const QString from = m_session.catalogue() ? m_session.catalogue()->databaseDirectory() : oldLocation;
    // Whether the folder holds a catalogue is judged by whether its catalogue file exists.
    const LocationChoice choice = askLocation(folder, QFileInfo::exists(CatalogueFilePath(folder)));
    if (choice == LocationChoice::Cancel) {
        emit statusText(tr("The catalogue stays in %1").arg(oldLocation));
        return;
    }
    // Taken after the question and before any folder is made, so leave knows whether the folder is
    // new.
    const bool folderExisted = QFileInfo::exists(folder);
    const auto refusal = [folder, oldLocation](const QString &why) {
        return tr("The catalogue cannot be kept in %1:\n%2\n\nIt stays in %3, as it was.").arg(folder, why, oldLocation);
    };
    // A folder made for a catalogue that did not come is not left behind.
    const auto leave = [&](const QString &why) {
        // QDir::rmdir removes only an empty folder, so a folder that already received files is
        // kept.
        if (!folderExisted)
            QDir().rmdir(folder);
        emit statusText(why);
    };
    // refuse adds an error box to what leave does; leave on its own only sets the status line.
    const auto refuse = [&](const QString &why) {
        leave(why);
        QMessageBox::critical(m_window, tr("Options"), refusal(why));
    };

    if (choice == LocationChoice::Move) {
        if (!QDir().mkpath(folder)) {
            refuse(tr("The folder %1 cannot be created").arg(folder));
            return;
        }
        emit statusText(tr("Moving the catalogue to %1, please wait...").arg(folder));
        ProgressJob job;
        job.heading = tr("Moving the catalogue, please wait...");
        job.subject = folder;
        job.countCaption.clear(); // it counts bytes, which the rate shows
        job.failureCaption = tr("Options");
        job.failureText = refusal;
        // Opens the catalogue in from on its own, apart from the session's, and copies it into
        // folder; only whether the copy was stopped is passed back.
        job.run = [&from, &folder](JobProgress &progress, JobReporter &) {
            Catalogue source(from);
            JobResult copied;
            copied.stopped = CopyCatalogue(source, folder, &progress).stopped;
            return copied;
        };
        const JobResult moved = RunJob(m_window, m_session.settings(), std::move(job));
        if (moved.outcome() != JobOutcome::Done) {
            // Only leave is called here: the job carries refusal as its failure text. A stop with
            // no failure text reports that the catalogue stays where it was.
            leave(moved.failure.isEmpty() ? tr("Stopped: the catalogue stays in %1").arg(oldLocation) : moved.failure);
            return;
        }
    }

    std::unique_ptr<Catalogue> old;
    try {
        // On success the session uses the new folder and hands back the catalogue it used before.
        old = m_session.switchCatalogue(folder);
    } catch (const Error &e) {
        // A switch that fails after a copy removes that copy; if the removal fails as well, the
        // copy stays.
        if (choice == LocationChoice::Move) {
            try {
                RemoveCatalogueFiles(folder);
            } catch (const Error &) {
                // The copy is left where it is; the catalogue in use is still the old one.
            }
        }
        refuse(e.message());
        return;
    }
    // Whatever shows the catalogue lets the old one go first; only then is its file removed.
    emit catalogueMoved();
    old.reset();
    if (choice != LocationChoice::Move) {
        emit statusText(choice == LocationChoice::StartEmpty ? tr("A new, empty catalogue is in use in %1").arg(folder)
                                                             : tr("The catalogue in %1 is in use").arg(folder));
        return;
    }
    try {
        // If this removal fails the move still stands: the new catalogue stays in use and only a
        // warning follows.
        RemoveCatalogueFiles(from);
        emit statusText(tr("The catalogue moved to %1").arg(folder));
    } catch (const Error &e) {
        emit statusText(e.message());
        QMessageBox::warning(m_window, tr("Options"),
                             tr("The catalogue moved to %1 and is in use there, but its old file could not be"
                                " removed:\n%2")
                                 .arg(folder, e.message()));
    }
}

} // namespace cdk::ui
