// history and undo: the journal of actions on files, and taking one back.
#include "cli/Command.h"

#include "duplicates/UndoAction.h"
#include "store/ActionJournal.h"
#include "store/Catalogue.h"

#include <QDateTime>

namespace cdk::cli {

namespace {

// fromSecsSinceEpoch reads the seconds as local time, so the text shows the clock of the machine
// the tool runs on.
QString TimeText(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const char *StateName(JournalState state)
{
    switch (state) {
    case JournalState::Pending:
        // The Pending state is shown with the same word, "unfinished", that PrintActions uses for
        // its pending count.
        return "unfinished";
    case JournalState::Done:
        return "done";
    case JournalState::Failed:
        return "failed";
    case JournalState::Left:
        return "left";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

const char *UndoName(JournalUndo undo)
{
    switch (undo) {
    case JournalUndo::None:
        // The empty text is never printed, because every caller skips JournalUndo::None.
        return "";
    case JournalUndo::Undone:
        return "undone";
    case JournalUndo::Skipped:
        return "nothing to undo";
    case JournalUndo::Kept:
        return "kept";
    }
    return "";
}

// Accepts only a whole number above zero. "0", "-3", "12x" and an empty text all end in a usage
// error that points to the history command.
std::int64_t ActionNumber(const QString &text)
{
    bool ok = false;
    const std::int64_t number = text.toLongLong(&ok);
    if (!ok || number <= 0)
        throw UsageError(QStringLiteral("%1 is no action number; cdkorv-cli history lists them").arg(text));
    return number;
}

// "trash of 412 files (1.2 MiB) from /media/card"
QString ActionText(const JournalAction &action)
{
    // The count is action.done, the files actually handled, not action.files. The two-argument arg
    // fills %3 and %4 in one pass, so a % sign in the folder is never taken for a placeholder.
    QString text = QStringLiteral("%1 of %2 files (%3) from %4")
                       .arg(JournalKindName(action.kind))
                       .arg(action.done)
                       .arg(SizeText(action.bytes), action.folder);
    if (!action.target.isEmpty())
        text += QStringLiteral(" to ") + action.target;
    return text;
}

// Lists every journal action, as JSON objects or one tab-separated line each, fetching kPage
// actions per query.
void PrintActions(const Context &context, ActionJournal &journal)
{
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    // A page at a time: the journal may hold thousands of actions.
    constexpr int kPage = 500;
    // before is 0 for the first page. After that it is the number of the last action on the
    // previous page.
    std::int64_t before = 0;
    for (;;) {
        const std::vector<JournalAction> page = journal.actions(before, kPage);
        for (const JournalAction &action : page) {
            if (array) {
                // JSON keeps each count in its own field, and "undone" is only true or false; the
                // text line carries the time of the undo instead.
                QJsonObject object{{QStringLiteral("action"), qint64(action.number)},
                                   {QStringLiteral("kind"), JournalKindName(action.kind)},
                                   {QStringLiteral("started"), TimeText(action.startedAt)},
                                   {QStringLiteral("folder"), action.folder},
                                   {QStringLiteral("files"), qint64(action.files)},
                                   {QStringLiteral("done"), qint64(action.done)},
                                   {QStringLiteral("bytes"), qint64(action.bytes)},
                                   {QStringLiteral("failed"), qint64(action.failed)},
                                   {QStringLiteral("unfinished"), qint64(action.pending)},
                                   {QStringLiteral("undone"), action.undoneAt != 0}};
                if (!action.target.isEmpty())
                    object.insert(QStringLiteral("target"), action.target);
                array->add(object);
                continue;
            }
            // The columns are number, start time and the ActionText sentence. Failed and
            // unfinished counts are appended to the sentence, and an undo time becomes a fourth
            // column.
            QString line = QStringLiteral("%1\t%2\t%3").arg(action.number).arg(TimeText(action.startedAt),
                                                                              ActionText(action));
            if (action.failed > 0)
                line += QStringLiteral(", %1 failed").arg(action.failed);
            if (action.pending > 0)
                line += QStringLiteral(", %1 unfinished (the program was stopped)").arg(action.pending);
            if (action.undoneAt != 0)
                line += QStringLiteral("\tundone %1").arg(TimeText(action.undoneAt));
            context.out(line + QLatin1Char('\n'));
        }
        // A page shorter than kPage is the last one. A journal whose size is an exact multiple of
        // 500 costs one more, empty, query.
        if (int(page.size()) < kPage)
            break;
        before = page.back().number;
    }
}

// An unknown number ends in an error before anything is printed. In text mode the header about the
// action goes to standard error, so standard output holds only file lines.
void PrintFiles(const Context &context, ActionJournal &journal, std::int64_t number)
{
    const std::optional<JournalAction> action = journal.action(number);
    if (!action)
        throw Error(QStringLiteral("there is no action %1 in the history").arg(number));
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    else
        context.err(QStringLiteral("Action %1, %2: %3\n").arg(number).arg(TimeText(action->startedAt),
                                                                        ActionText(*action)));
    constexpr int kPage = 1000;
    // As in PrintActions, the next page starts after the number of the last file of the page
    // before.
    std::int64_t after = 0;
    for (;;) {
        const std::vector<JournalFile> page = journal.files(number, after, kPage);
        for (const JournalFile &file : page) {
            // The twin is written as "volume:path" and stays empty when the file has no twin
            // volume name. JSON adds the twin fields only when there is a twin.
            const QString twin = file.twinVolumeName.isEmpty()
                                     ? QString()
                                     : file.twinVolumeName + QLatin1Char(':') + file.twinPath;
            if (array) {
                QJsonObject object{{QStringLiteral("path"), file.source},
                                   {QStringLiteral("size"), qint64(file.size)},
                                   {QStringLiteral("state"), QLatin1String(StateName(file.state))},
                                   {QStringLiteral("target"), file.target}};
                if (!twin.isEmpty()) {
                    object.insert(QStringLiteral("twin_volume_number"), qint64(file.twinVolume));
                    object.insert(QStringLiteral("twin"), twin);
                    object.insert(QStringLiteral("match"), file.match);
                }
                if (!file.error.isEmpty())
                    object.insert(QStringLiteral("error"), file.error);
                if (file.undo != JournalUndo::None)
                    object.insert(QStringLiteral("undo"), QLatin1String(UndoName(file.undo)));
                array->add(object);
                continue;
            }
            // The columns are state, source, size, target and twin. An empty target or twin leaves
            // an empty column, so every line has the same number of columns before the optional
            // undo column.
            QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5")
                               .arg(QLatin1String(StateName(file.state)), file.source)
                               .arg(file.size)
                               .arg(file.target, twin);
            if (file.undo != JournalUndo::None)
                line += QLatin1Char('\t') + QLatin1String(UndoName(file.undo));
            context.out(line + QLatin1Char('\n'));
        }
        if (int(page.size()) < kPage)
            break;
        after = page.back().number;
    }
}

} // namespace

// With no argument it lists the actions; with an action number it lists that action's files.
int RunHistory(Context &context)
{
    const std::unique_ptr<Catalogue> catalogue = context.openCatalogue();
    ActionJournal journal(*catalogue);
    if (context.args.isEmpty())
        PrintActions(context, journal);
    else
        PrintFiles(context, journal, ActionNumber(context.args[0]));
    return 0;
}

// The action is looked up and checked inside a scope, so that Catalogue is gone before the
// question is asked and before the worker opens its own.
int RunUndo(Context &context)
{
    const QString databaseDirectory = context.databaseDirectory();
    std::optional<JournalAction> action;
    {
        Catalogue catalogue(databaseDirectory, Catalogue::OpenMode::ExistingOnly);
        ActionJournal journal(catalogue);
        // With no argument the journal picks the action (lastUndoable). A given number is taken as
        // it is, and the only check on it is whether it was undone already.
        action = context.args.isEmpty() ? journal.lastUndoable() : journal.action(ActionNumber(context.args[0]));
        if (!action && context.args.isEmpty())
            throw Error(QStringLiteral("there is no action to undo"));
        if (!action)
            throw Error(QStringLiteral("there is no action %1 in the history").arg(context.args[0]));
        if (action->undoneAt != 0)
            throw Error(QStringLiteral("action %1 was undone already (%2)")
                            .arg(action->number)
                            .arg(TimeText(action->undoneAt)));
    }
    // Refusing returns 1 and leaves every file untouched.
    if (!context.confirm(QStringLiteral("Undo action %1, %2?").arg(action->number).arg(ActionText(*action)),
                         QStringLiteral("an undo"))) {
        context.err(QStringLiteral("Nothing done.\n"));
        return 1;
    }

    ScanRunner runner(context);
    UndoResult result;
    runner.run([&] {
        // The worker opens a catalogue of its own with ExistingOnly, so a missing database is not
        // created here.
        Catalogue catalogue(databaseDirectory, Catalogue::OpenMode::ExistingOnly);
        result = UndoAction(catalogue, action->number, runner.progress());
    });

    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    // JSON lists every file. Text prints a note only for a file that was neither undone nor had
    // nothing to undo, for example one that was already back or had changed.
    for (const UndoneFile &file : result.files) {
        const bool undone = file.outcome == UndoOutcome::Undone;
        if (array) {
            QJsonObject object{{QStringLiteral("path"), file.file.source},
                               {QStringLiteral("undone"), undone}};
            if (!file.note.isEmpty())
                object.insert(QStringLiteral("note"), file.note);
            array->add(object);
        } else if (!undone && file.outcome != UndoOutcome::NothingToUndo) {
            context.err(file.note + QLatin1Char('\n'));
        }
    }
    // The JSON array is reset before the summary is written to standard error.
    array.reset();
    // Files left as they are count against success. AlreadyBack and NothingToUndo do not.
    const int kept = result.count(UndoOutcome::Taken) + result.count(UndoOutcome::Gone) +
                     result.count(UndoOutcome::Changed) + result.count(UndoOutcome::Failed);
    QString summary = QStringLiteral("Undid action %1: %2 files back as they were")
                          .arg(action->number)
                          .arg(result.count(UndoOutcome::Undone));
    // For example, 10 undone, 2 already back and 1 failed gives "Undid action 7: 10 files back as
    // they were, 2 back already, 1 left as they are (see above)" and exit status 1.
    if (const int back = result.count(UndoOutcome::AlreadyBack))
        summary += QStringLiteral(", %1 back already").arg(back);
    if (kept > 0)
        summary += QStringLiteral(", %1 left as they are (see above)").arg(kept);
    context.err(summary + QLatin1Char('\n'));
    // A stopped undo returns 1 after the summary, whatever the counts were.
    if (result.stopped) {
        context.err(QStringLiteral("Interrupted by user: run the undo again to go on with the rest.\n"));
        return 1;
    }
    return kept > 0 ? 1 : 0;
}

} // namespace cdk::cli
