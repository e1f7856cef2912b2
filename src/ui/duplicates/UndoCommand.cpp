/*
 * Drives the undo of one journalled action from the GUI. It reads the action through a catalogue
 * opened only for that read, and stops with a message box when the action is missing or already
 * undone. It then asks for confirmation, runs the undo as a progress job on a catalogue the worker
 * opens itself, and reports the outcome of each file in one box. UndoLastAction finds the newest
 * undoable action and hands its number to UndoJournalAction, so both paths share the same checks.
 */
#include "ui/duplicates/UndoCommand.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"
#include "ui/common/JobDialog.h"
#include "ui/duplicates/HistoryModels.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

namespace cdk::ui {

namespace {

// A local tr, so these free functions translate under the "UndoCommand" context.
QString tr(const char *text)
{
    return QCoreApplication::translate("UndoCommand", text);
}

void Tell(QWidget *owner, QMessageBox::Icon icon, const char *name, const QString &text,
          const QStringList &details = {})
{
    QMessageBox box(icon, tr("Undo"), text, QMessageBox::Ok, owner);
    box.setObjectName(QLatin1String(name));
    // The informative text shows at most the first ten notes; the whole list goes into the box's
    // details. With no notes, neither is set.
    if (!details.isEmpty()) {
        box.setInformativeText(details.mid(0, 10).join(QLatin1Char('\n')));
        box.setDetailedText(details.join(QLatin1Char('\n')));
    }
    box.exec();
}

// What became of each file, told whatever it was: a file left alone is named with the reason.
void TellOutcome(QWidget *owner, const UndoResult &result)
{
    QString text = tr("Undid action %1: %2 files back as they were")
                       .arg(result.action.number)
                       .arg(result.count(UndoOutcome::Undone));
    if (const int back = result.count(UndoOutcome::AlreadyBack))
        text += tr(", %1 put back meanwhile (by the desktop's trash tool, say) and left as they are").arg(back);
    // Counts every file left alone for any reason; any such file, or a stop, turns the box into a
    // warning instead of information.
    const int kept = result.count(UndoOutcome::Taken) + result.count(UndoOutcome::Gone) +
                     result.count(UndoOutcome::Changed) + result.count(UndoOutcome::Failed);
    if (const int taken = result.count(UndoOutcome::Taken))
        text += tr(", %1 not put back because their place is taken again").arg(taken);
    if (const int gone = result.count(UndoOutcome::Gone))
        text += tr(", %1 no longer where the action put them").arg(gone);
    if (const int changed = result.count(UndoOutcome::Changed))
        text += tr(", %1 changed since and kept").arg(changed);
    if (const int failed = result.count(UndoOutcome::Failed))
        text += tr(", %1 failed").arg(failed);
    text += QLatin1Char('.');
    if (result.stopped)
        text += QLatin1Char('\n') + tr("Stopped: undo the action again to go on with the rest.");
    QStringList notes;
    // Only files that were neither restored nor NothingToUndo pass their note into the details,
    // and empty notes are skipped.
    for (const UndoneFile &file : result.files) {
        if (file.outcome != UndoOutcome::Undone && file.outcome != UndoOutcome::NothingToUndo && !file.note.isEmpty())
            notes << file.note;
    }
    Tell(owner, kept > 0 || result.stopped ? QMessageBox::Warning : QMessageBox::Information, "UndoOutcome", text,
         notes);
}

} // namespace

std::optional<UndoResult> UndoJournalAction(QWidget *owner, Settings &settings, std::int64_t number)
{
    std::optional<JournalAction> action;
    try {
        // This catalogue lives only for the read inside the block. An Error from opening or
        // reading it is shown as a warning and ends the command.
        Catalogue catalogue(settings.databasePath, Catalogue::OpenMode::ExistingOnly);
        action = ActionJournal(catalogue).action(number);
    } catch (const Error &e) {
        Tell(owner, QMessageBox::Warning, "UndoFailed", e.message());
        return std::nullopt;
    }
    if (!action) {
        Tell(owner, QMessageBox::Information, "NothingToUndo", tr("There is no action %1 in the history.").arg(number));
        return std::nullopt;
    }
    // undoneAt holds the time of an earlier undo, and zero means the action is not undone yet.
    if (action->undoneAt != 0) {
        Tell(owner, QMessageBox::Information, "NothingToUndo",
             tr("Action %1 was undone already (%2).").arg(number).arg(JournalTimeText(action->undoneAt)));
        return std::nullopt;
    }
    // The question repeats the action's number, its start time and its description, so the user
    // confirms the right one.
    QMessageBox confirm(QMessageBox::Question, tr("Undo"),
                        tr("Undo action %1 of %2?\n%3")
                            .arg(number)
                            .arg(JournalTimeText(action->startedAt), JournalActionText(*action)),
                        QMessageBox::Yes | QMessageBox::No, owner);
    confirm.setObjectName(QStringLiteral("ConfirmUndo"));
    // An undo of a copy removes files: Enter alone never starts it.
    confirm.setDefaultButton(QMessageBox::No);
    if (confirm.exec() != QMessageBox::Yes)
        return std::nullopt;

    // result is filled on the worker through the captured reference and read here only after
    // RunJob has returned.
    UndoResult result;
    ProgressJob job;
    job.heading = tr("Taking back action %1...").arg(number);
    job.failureCaption = tr("Undo");
    job.failureText = [number](const QString &failure) {
        return tr("Action %1 could not be undone: %2").arg(number).arg(failure);
    };
    job.run = [&settings, &result, number](JobProgress &progress, JobReporter &) -> JobResult {
        // The worker opens its own Catalogue from the settings' path; none is carried over from
        // the GUI thread.
        Catalogue catalogue(settings.databasePath, Catalogue::OpenMode::ExistingOnly);
        result = UndoAction(catalogue, number, progress);
        return result;
    };
    // A non-empty failure means the job did not end normally. Its text comes from failureText, and
    // no outcome box follows.
    if (!RunJob(owner, settings, std::move(job)).failure.isEmpty())
        return std::nullopt;
    TellOutcome(owner, result);
    return result;
}

std::optional<UndoResult> UndoLastAction(QWidget *owner, Settings &settings)
{
    std::optional<JournalAction> last;
    try {
        Catalogue catalogue(settings.databasePath, Catalogue::OpenMode::ExistingOnly);
        last = ActionJournal(catalogue).lastUndoable();
    } catch (const Error &e) {
        Tell(owner, QMessageBox::Warning, "UndoFailed", e.message());
        return std::nullopt;
    }
    if (!last) {
        Tell(owner, QMessageBox::Information, "NothingToUndo", tr("There is no action to undo."));
        return std::nullopt;
    }
    // Goes through the same lookup and confirmation as an undo chosen by number, so the journal is
    // read a second time.
    return UndoJournalAction(owner, settings, last->number);
}

} // namespace cdk::ui
