// Commands about the catalogue as a whole: info, volumes, delete-volume, clear.
#include "cli/Command.h"

#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "store/Maintenance.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace cdk::cli {

namespace {

// What the catalogue does not know is null.
QJsonValue NumberValue(const std::optional<std::int64_t> &number)
{
    // A value the catalogue does not know becomes JSON null, so it cannot be mistaken for a real
    // 0.
    return number ? QJsonValue(qint64(*number)) : QJsonValue(QJsonValue::Null);
}

// A time in seconds since the epoch as ISO 8601 in UTC ("2024-05-01T10:00:00Z").
QJsonValue TimeValue(const std::optional<std::int64_t> &seconds)
{
    if (!seconds)
        return QJsonValue(QJsonValue::Null);
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

// The totals come from a single CatalogueBrowser call. In JSON they go out as one object in the
// array, and "complete" is true exactly when no volume is incomplete.
int RunInfo(Context &context)
{
    const auto catalogue = context.openCatalogue();
    const Totals totals = CatalogueBrowser(*catalogue).catalogueTotals();
    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("database"), catalogue->fileName()},
                              {QStringLiteral("volumes"), qint64(totals.volumes)},
                              {QStringLiteral("incomplete"), qint64(totals.incompleteVolumes)},
                              {QStringLiteral("complete"), totals.incompleteVolumes == 0},
                              {QStringLiteral("folders"), qint64(totals.folders)},
                              {QStringLiteral("files"), qint64(totals.files)},
                              {QStringLiteral("bytes"), qint64(totals.bytes)}});
    } else {
        // Below 1024 bytes only SizeText is printed; from 1024 bytes on, the exact byte count
        // follows it in parentheses.
        const std::int64_t bytes = totals.bytes;
        context.out(
            QStringLiteral("Catalogue: %1\nVolumes:   %2\nFolders:   %3\nFiles:     %4\nSize:      %5\n")
                .arg(catalogue->fileName())
                .arg(totals.volumes)
                .arg(totals.folders)
                .arg(totals.files)
                .arg(bytes < 1024 ? SizeText(bytes)
                                  : QStringLiteral("%1 (%2 bytes)").arg(SizeText(bytes)).arg(bytes)));
        // This line appears only when some volume is incomplete, so a complete catalogue prints
        // just the five lines above.
        if (totals.incompleteVolumes > 0)
            context.out(QStringLiteral("Incomplete: %1 volumes whose walk did not finish\n")
                            .arg(totals.incompleteVolumes));
    }
    return 0;
}

int RunVolumes(Context &context)
{
    const auto catalogue = context.openCatalogue();
    CatalogueBrowser browser(*catalogue);
    // The array is created only for --json, and whether it exists then picks the output form for
    // each volume in the loop.
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    else
        context.out(QStringLiteral("%1  %2  %3  %4\n")
                        .arg(QStringLiteral("NUMBER"))
                        .arg(QStringLiteral("FILES"), 9)
                        .arg(QStringLiteral("NAME"), -24)
                        .arg(QStringLiteral("ROOT")));
    // A page at a time, so a catalogue of many volumes never sits in memory whole.
    constexpr int kPage = 256;
    std::int64_t after = 0;
    // after starts at 0 and takes the number of the last volume of each page into the next call;
    // the loop ends at the first empty page.
    for (std::vector<VolumeInfo> page; !(page = browser.volumes(after, kPage)).empty();
         after = page.back().number) {
        for (const VolumeInfo &volume : page) {
            if (array) {
                // The serial is read as unsigned 32 bits before widening, so a stored -1 goes out
                // as 4294967295. An empty fs_type becomes null, like the unknown sizes.
                array->add(QJsonObject{
                    {QStringLiteral("number"), qint64(volume.number)},
                    {QStringLiteral("name"), volume.name},
                    {QStringLiteral("files"), qint64(volume.files)},
                    {QStringLiteral("root"), volume.root},
                    {QStringLiteral("serial"), qint64(quint32(volume.serial))},
                    {QStringLiteral("description"), volume.description},
                    {QStringLiteral("complete"), volume.complete},
                    {QStringLiteral("walked_at"), TimeValue(volume.walkedAt)},
                    {QStringLiteral("excludes"), QJsonArray::fromStringList(volume.excludes)},
                    {QStringLiteral("fs_size"), NumberValue(volume.fsSize)},
                    {QStringLiteral("fs_free"), NumberValue(volume.fsFree)},
                    {QStringLiteral("fs_type"),
                     volume.fsType.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(volume.fsType)}});
            } else {
                // The widths match the header: 6 and 9 right-align the number and the file count,
                // and -24 left-aligns the name.
                context.out(QStringLiteral("%1  %2  %3  %4%5\n")
                                .arg(volume.number, 6)
                                .arg(volume.files, 9)
                                .arg(volume.name, -24)
                                .arg(volume.root)
                                .arg(volume.complete ? QString() : QStringLiteral("  (incomplete)")));
            }
        }
    }
    return 0;
}

int RunDeleteVolume(Context &context)
{
    const auto catalogue = context.openCatalogue();
    // ResolveVolume turns the first argument into a volume number. The name is looked up only for
    // the question; when no volume is found, the question shows empty quotes.
    const std::int64_t number = ResolveVolume(*catalogue, context.args[0]);
    const std::optional<VolumeInfo> volume = CatalogueBrowser(*catalogue).volume(number);
    if (!context.confirm(QStringLiteral("Do you really want to delete volume \"%1\" from the database?")
                             .arg(volume ? volume->name : QString()),
                         QStringLiteral("deleting a volume"))) {
        // Declining ends with exit status 1 and leaves the catalogue unchanged.
        context.err(QStringLiteral("Nothing deleted.\n"));
        return 1;
    }
    // On a worker, so a wait for another writer is shown and Ctrl+C ends it.
    ScanRunner runner(context);
    DeletedVolume deleted;
    // The lambda fills deleted, which is declared outside it, so the result is read after run
    // returns; the runner itself is also passed to DeleteVolume.
    runner.run([&] { deleted = DeleteVolume(*catalogue, number, runner.progress(), runner); });
    // A stopped deletion is turned into an Error, so the tool fails instead of printing a result
    // for a volume that is still there.
    if (deleted.stopped)
        throw Error(QStringLiteral("stopped: the volume was left as it was"));
    if (context.json) {
        JsonArray array(context);
        // JSON gives only the number and the name; the text form also gives the file and folder
        // counts.
        array.add(QJsonObject{{QStringLiteral("number"), qint64(deleted.number)},
                              {QStringLiteral("name"), deleted.name}});
    } else {
        context.out(QStringLiteral("Deleted volume %1 \"%2\": %3 files in %4 folders\n")
                        .arg(deleted.number)
                        .arg(deleted.name)
                        .arg(deleted.files)
                        .arg(deleted.folders));
    }
    return 0;
}

int RunClear(Context &context)
{
    const auto catalogue = context.openCatalogue();
    if (!context.confirm(QStringLiteral("Do you really want to erase all your database contents?"),
                         QStringLiteral("clearing the catalogue"))) {
        context.err(QStringLiteral("Nothing erased.\n"));
        return 1;
    }
    ScanRunner runner(context);
    ClearedCatalogue cleared;
    // Like the deletion, this runs on the runner with cleared filled from inside the lambda; a
    // stop is turned into an Error below.
    runner.run([&] { cleared = ClearCatalogue(*catalogue, runner.progress(), runner); });
    if (cleared.stopped)
        throw Error(QStringLiteral("stopped: nothing was erased"));
    if (context.json)
        JsonArray array(context);
    else
        context.out(QStringLiteral("Catalogue cleared: %1 volumes, %2 files removed\n")
                        .arg(cleared.volumes)
                        .arg(cleared.files));
    return 0;
}

namespace {

QJsonArray JsonList(const QStringList &lines)
{
    QJsonArray array;
    for (const QString &line : lines)
        array.append(line);
    return array;
}

void PrintCheck(const Context &context, const CatalogueCheck &check)
{
    const auto listed = [&context](const QStringList &lines) {
        // At most 20 lines are printed; with 25 problems, the list ends in "... and 5 more".
        constexpr qsizetype kShown = 20;
        for (qsizetype i = 0; i < std::min(lines.size(), kShown); ++i)
            context.out(QStringLiteral("  %1\n").arg(lines[i]));
        if (lines.size() > kShown)
            context.out(QStringLiteral("  ... and %1 more\n").arg(lines.size() - kShown));
    };
    if (check.fileDamage.isEmpty()) {
        context.out(QStringLiteral("File:    whole (pages and indexes)\n"));
    } else {
        context.out(QStringLiteral("File:    damaged\n"));
        listed(check.fileDamage);
        // Damaged indexes are named only under file damage; when the pages are whole, no index
        // line appears.
        if (!check.damagedIndexes.isEmpty())
            context.out(QStringLiteral("Damaged indexes: %1\n").arg(check.damagedIndexes.join(QStringLiteral(", "))));
    }
    if (check.countProblems.isEmpty()) {
        context.out(QStringLiteral("Counts:  right (%1 volumes, %2 folders, %3 files)\n")
                        .arg(check.volumes)
                        .arg(check.folders)
                        .arg(check.files));
    } else {
        context.out(QStringLiteral("Counts:  %1 wrong\n").arg(check.countProblems.size()));
        listed(check.countProblems);
    }
}

} // namespace

int RunCheck(Context &context)
{
    const auto catalogue = context.openCatalogue();
    ScanRunner runner(context);
    CatalogueCheck check;
    runner.run([&] { check = CheckCatalogue(*catalogue, runner.progress(), runner); });
    if (check.stopped)
        throw Error(QStringLiteral("stopped before the check was done"));
    // In JSON mode nothing is printed yet; a single object is written at the end, after any
    // rebuild.
    if (!context.json) {
        context.out(QStringLiteral("Catalogue: %1\n").arg(catalogue->fileName()));
        PrintCheck(context, check);
    }

    // The rebuild changes no row: with --repair it is done at once, on a terminal after asking.
    QStringList rebuilt;
    // The rebuild is offered only for damaged indexes; other file damage and wrong counts are only
    // reported.
    if (!check.damagedIndexes.isEmpty()) {
        bool repair = context.has("--repair");
        // Without --repair, the question is asked only when standard input is a terminal; in a
        // script the answer is no.
        if (!repair && context.io.stdinIsTerminal) {
            context.err(QStringLiteral("Rebuild the damaged indexes (%1) from the rows? [y/N] ")
                            .arg(check.damagedIndexes.join(QStringLiteral(", "))));
            // End of input gives an empty answer, so only "y" or "yes", in any case and with
            // spaces trimmed, starts the rebuild.
            const QString answer = context.io.readLine().value_or(QString()).trimmed().toLower();
            repair = answer == QLatin1String("y") || answer == QLatin1String("yes");
        }
        if (repair) {
            JobResult rebuild;
            runner.run([&] { rebuild = RebuildIndexes(*catalogue, check.damagedIndexes, runner.progress(), runner); });
            if (rebuild.stopped)
                throw Error(QStringLiteral("stopped: the indexes were left as they were"));
            // The index names are saved here because check is overwritten by the second look, and
            // the JSON reports both the rebuilt indexes and the new check.
            rebuilt = check.damagedIndexes;
            // What the rebuild did not mend shows in a second look.
            runner.run([&] { check = CheckCatalogue(*catalogue, runner.progress(), runner); });
            if (!context.json) {
                context.out(QStringLiteral("Rebuilt: %1\nAfter the rebuild:\n").arg(rebuilt.join(QStringLiteral(", "))));
                PrintCheck(context, check);
            }
        } else if (!context.json) {
            context.err(QStringLiteral("Nothing rebuilt; 'cdkorv-cli check --repair' rebuilds them.\n"));
        }
    }

    // The object describes the latest check: the one after the rebuild if there was a rebuild,
    // otherwise the first one.
    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("database"), catalogue->fileName()},
                              {QStringLiteral("whole"), check.whole()},
                              {QStringLiteral("damage"), JsonList(check.fileDamage)},
                              {QStringLiteral("damagedIndexes"), JsonList(check.damagedIndexes)},
                              {QStringLiteral("counts"), JsonList(check.countProblems)},
                              {QStringLiteral("rebuilt"), JsonList(rebuilt)},
                              {QStringLiteral("volumes"), qint64(check.volumes)},
                              {QStringLiteral("folders"), qint64(check.folders)},
                              {QStringLiteral("files"), qint64(check.files)}});
    }
    // The second check after a rebuild may itself have been stopped; the JSON above has already
    // been written by the time this throws.
    if (check.stopped)
        throw Error(QStringLiteral("stopped before the check was done"));
    // When whole() is false, the message goes to standard error and the exit status is 1, also
    // after a rebuild that did not mend everything.
    if (!check.whole()) {
        context.err(QStringLiteral("cdkorv-cli: check: the catalogue %1 is damaged\n").arg(catalogue->fileName()));
        return 1;
    }
    return 0;
}

} // namespace cdk::cli
