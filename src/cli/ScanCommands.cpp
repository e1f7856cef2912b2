// Commands that walk folders: add and dupes.
#include "cli/Command.h"

#include "core/Settings.h"
#include "duplicates/DuplicateQuery.h"
#include "duplicates/FileActions.h"
#include "platform/Directory.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "scan/FolderSnapshot.h"
#include "scan/VolumeCataloguer.h"
#include "store/Catalogue.h"

#include <QFileInfo>

namespace cdk::cli {

namespace {

// A walk works on the absolute, clean form of the folder the user named, which must exist.
QString ExistingFolder(const QString &given)
{
    switch (platform::KindOfPath(given)) {
    case platform::PathKind::Missing:
        throw Error(QStringLiteral("%1 does not exist").arg(given));
    case platform::PathKind::Other:
        throw Error(QStringLiteral("%1 is not a folder").arg(given));
    case platform::PathKind::Folder:
        break;
    }
    return platform::AbsolutePath(given);
}

// Asks on the terminal what to do with a name that is taken; without a terminal nothing is
// replaced: the file is skipped.
class TerminalClashResolver final : public ClashResolver
{
public:
    explicit TerminalClashResolver(const Context &context) : m_context(context) {}

    ClashChoice resolve(const QString &source, const QString &existing) override
    {
        if (!m_context.io.stdinIsTerminal) {
            m_context.err(QStringLiteral("Skipped %1: %2 exists already\n").arg(source, existing));
            return ClashChoice::Skip;
        }
        for (;;) {
            m_context.err(
                QStringLiteral("%1 exists already. [r]eplace it, [s]kip %2, [k]eep both, [c]ancel? ")
                    .arg(existing, QFileInfo(source).fileName()));
            const QString answer = m_context.io.readLine().value_or(QStringLiteral("c")).trimmed().toLower();
            if (answer.startsWith(QLatin1Char('r')))
                return ClashChoice::Replace;
            if (answer.startsWith(QLatin1Char('s')))
                return ClashChoice::Skip;
            if (answer.startsWith(QLatin1Char('k')))
                return ClashChoice::KeepBoth;
            if (answer.startsWith(QLatin1Char('c')))
                return ClashChoice::Cancel;
        }
    }

private:
    const Context &m_context;
};

int ApplyAction(Context &context, FileAction action, const QStringList &files, std::int64_t bytes)
{
    QString target;
    QString question;
    const QString count = QStringLiteral("%1 file%2 (%3)")
                              .arg(files.size())
                              .arg(files.size() == 1 ? QString() : QStringLiteral("s"))
                              .arg(SizeText(bytes));
    if (action == FileAction::Trash) {
        question = QStringLiteral("Move %1 to the trash?").arg(count);
    } else {
        target = ExistingFolder(context.value(action == FileAction::Move ? "--move" : "--copy"));
        question = QStringLiteral("%1 %2 to %3?")
                       .arg(action == FileAction::Move ? QStringLiteral("Move") : QStringLiteral("Copy"),
                            count, target);
    }
    if (!context.confirm(question, QStringLiteral("this action"))) {
        context.err(QStringLiteral("Nothing done.\n"));
        return 1;
    }

    platform::SystemTrash trash;
    FileActionJob job(action, files, target, trash);
    TerminalClashResolver resolver(context);
    job.setClashResolver(&resolver);
    const FileActionReport report = job.run();
    for (const FileResult &file : report.files) {
        if (file.outcome == FileOutcome::Failed)
            context.err(file.error + QLatin1Char('\n'));
    }
    const QString verb = action == FileAction::Trash  ? QStringLiteral("Moved to the trash")
                         : action == FileAction::Move ? QStringLiteral("Moved")
                                                      : QStringLiteral("Copied");
    context.err(QStringLiteral("%1: %2 of %3 files")
                    .arg(verb)
                    .arg(report.count(FileOutcome::Done))
                    .arg(files.size()));
    if (const int skipped = report.count(FileOutcome::Skipped))
        context.err(QStringLiteral(", %1 skipped").arg(skipped));
    if (const int failed = report.count(FileOutcome::Failed))
        context.err(QStringLiteral(", %1 failed").arg(failed));
    if (const int left = report.count(FileOutcome::NotHandled))
        context.err(QStringLiteral(", %1 not handled").arg(left));
    context.err(QStringLiteral("\n"));
    return report.success() ? 0 : 1;
}

} // namespace

int RunAdd(Context &context)
{
    if (context.has("--md5") && context.has("--crc-only"))
        throw UsageError(QStringLiteral("--md5 and --crc-only exclude each other"));
    const QString root = ExistingFolder(context.args[0]);
    const QString name = context.has("--name") ? context.value("--name") : VolumeNameFromPath(root);
    if (name.isEmpty())
        throw Error(
            QStringLiteral("%1 has no label to name the volume after; give a name with --name").arg(root));

    AddVolumeRequest request;
    request.databaseDirectory = context.databaseDirectory();
    request.rootPath = root;
    request.volumeName = name;
    // Without either option the desktop program's choice holds ("Read CRC32 and MD5").
    request.withMd5 =
        context.has("--md5") ||
        (!context.has("--crc-only") && !LoadSettings(SettingsFilePath(QStringLiteral("cdkorv"))).crc32Only);
    {
        Catalogue catalogue(request.databaseDirectory);
        db::Statement taken =
            catalogue.connection().prepare("SELECT MediaNum FROM Media WHERE MediaName = ?");
        if (taken.bind(1, name).step())
            throw Error(
                QStringLiteral(
                    "a volume named \"%1\" exists already (number %2); choose another name with --name")
                    .arg(name)
                    .arg(taken.int64(0)));
    }

    ScanRunner runner(context);
    AddVolumeResult result;
    runner.run([&] { result = AddVolume(request, runner.progress(), runner); });

    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("number"), qint64(result.mediaNum)},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("files"), qint64(result.files)},
                              {QStringLiteral("folders"), qint64(result.folders)}});
    } else {
        context.out(QStringLiteral("Added volume %1 \"%2\": %3 files in %4 folders%5\n")
                        .arg(result.mediaNum)
                        .arg(name)
                        .arg(result.files)
                        .arg(result.folders)
                        .arg(request.withMd5 ? QStringLiteral(", with MD5") : QString()));
    }
    if (result.stopped)
        context.err(QStringLiteral("Interrupted by user: the files recorded so far were kept.\n"));
    if (!result.failure.isEmpty())
        throw Error(QStringLiteral("the walk ended early, the files recorded so far were kept: %1")
                        .arg(result.failure));
    // The volume is there, but not every file in it can be found by its checksum: a script must
    // learn that from the exit status, not only from the text.
    if (runner.problems() > 0)
        throw Error(QStringLiteral("%1 files or folders could not be read; see above. The volume was added:"
                                   " such files are in it without checksums, such folders are not.")
                        .arg(runner.problems()));
    return result.stopped ? 1 : 0;
}

int RunDupes(Context &context)
{
    const int actions = int(context.has("--trash")) + int(context.has("--move")) + int(context.has("--copy"));
    if (actions > 1)
        throw UsageError(QStringLiteral("choose one of --trash, --move and --copy"));
    const QString folder = ExistingFolder(context.args[0]);
    // A target that cannot take the files is found out before the long walk, not after it.
    for (const char *option : {"--move", "--copy"}) {
        if (context.has(option))
            ExistingFolder(context.value(option));
    }
    const QString databaseDirectory = context.databaseDirectory();

    ScanRunner runner(context);
    ScanOutcome outcome;
    runner.run([&] {
        outcome =
            TakeFolderSnapshot(SnapshotRequest{databaseDirectory, folder, {}}, runner.progress(), runner);
    });
    if (outcome.stopped) {
        context.err(QStringLiteral("Interrupted by user.\n"));
        return 1;
    }
    if (!outcome.failure.isEmpty())
        throw Error(QStringLiteral("the check of %1 ended early: %2").arg(folder, outcome.failure));

    Catalogue catalogue(databaseDirectory);
    // The snapshot belongs to this run only; it goes whatever happens next.
    struct SnapshotDropper
    {
        Catalogue &catalogue;
        ~SnapshotDropper() { catalogue.DeleteSnapshotFiles(); }
    } dropper{catalogue};

    QStringList found;
    std::int64_t bytes = 0;
    {
        std::unique_ptr<JsonArray> array;
        if (context.json)
            array = std::make_unique<JsonArray>(context);
        DuplicateQuery query(catalogue);
        DuplicateRow row;
        while (query.next(row)) {
            found << row.localPath();
            bytes += row.localSize;
            if (array)
                array->add(QJsonObject{{QStringLiteral("local"), row.localPath()},
                                       {QStringLiteral("size"), qint64(row.localSize)},
                                       {QStringLiteral("volume"), row.volumeName},
                                       {QStringLiteral("twin"), row.twinPath()}});
            else
                context.out(QStringLiteral("%1\t%2\t%3\t%4\n")
                                .arg(row.localPath())
                                .arg(row.localSize)
                                .arg(row.volumeName, row.twinPath()));
        }
    }
    if (found.isEmpty()) {
        context.err(QStringLiteral("Duplicates was not found in folder %1 (%2 files checked)\n")
                        .arg(folder)
                        .arg(outcome.files));
        return 0;
    }
    context.err(QStringLiteral("In folder were found %1 duplicate files (%2) among %3 files checked\n")
                    .arg(found.size())
                    .arg(SizeText(bytes))
                    .arg(outcome.files));
    if (runner.problems() > 0)
        context.err(
            QStringLiteral("%1 files or folders could not be read; see above.\n").arg(runner.problems()));

    if (context.has("--trash"))
        return ApplyAction(context, FileAction::Trash, found, bytes);
    if (context.has("--move"))
        return ApplyAction(context, FileAction::Move, found, bytes);
    if (context.has("--copy"))
        return ApplyAction(context, FileAction::Copy, found, bytes);
    return 0;
}

} // namespace cdk::cli
