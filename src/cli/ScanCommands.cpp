// Commands that walk folders: add, update and dupes.
#include "cli/Command.h"

#include "core/FileMask.h"
#include "core/Settings.h"
#include "duplicates/CheckedFileGuard.h"
#include "duplicates/DuplicateActionPlan.h"
#include "duplicates/DuplicateCheck.h"
#include "duplicates/DuplicateQuery.h"
#include "duplicates/FileActions.h"
#include "duplicates/JournalRecorder.h"
#include "duplicates/WholeFolders.h"
#include "platform/Directory.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"
#include "scan/Checksum.h"
#include "scan/PictureCodec.h"
#include "scan/VolumeCataloguer.h"
#include "scan/VolumeUpdater.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "store/MissingFiles.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace cdk::cli {

namespace {

// A walk works on the absolute, clean form of the folder the user named, which must exist.
QString ExistingFolder(const QString &given)
{
    // Only a folder gets past the switch. A missing path and anything else each end in an error
    // that names the path as it was given.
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

    // Without a terminal it skips the file and says why on standard error. On a terminal it asks
    // again until an answer begins with r, s, k or c, in any case, so an empty line or "yes"
    // brings the question back.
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
            // End of input counts as "c", so a closed standard input cancels instead of asking for
            // ever.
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
    // Held by reference, so the Context must outlive the resolver.
    const Context &m_context;
};

// Where Move and Copy would put each file and what it would meet there, without touching anything.
void PrintDryRun(Context &context, FileAction action, const QString &target, const QString &treeRoot,
                 const DuplicateActionPlan &plan, const std::vector<ChosenDuplicate> &chosen, CheckedFileGuard &guard)
{
    // plan.kept holds indexes into chosen. Those files are listed first and are not in plan.files.
    for (const std::size_t index : plan.kept)
        context.out(QStringLiteral("would keep %1: the last copy of its content\n").arg(chosen[index].path));
    // Destinations already claimed in this run, so that two files heading for the same name are
    // flagged even when the disk is still free.
    QSet<QString> taken;
    for (qsizetype i = 0; i < plan.files.size(); ++i) {
        const QString &file = plan.files[i];
        QString line;
        if (action == FileAction::Trash) {
            line = QStringLiteral("would trash %1").arg(file);
        } else {
            // below is the file's folder relative to treeRoot; mid skips the root and its
            // separator. With root /a and file /a/b/c/x.jpg, absolutePath "/a/b/c" gives "b/c" and
            // the destination target/b/c/x.jpg. A file directly in /a gives "" and lands at
            // target/x.jpg.
            const QString below = treeRoot.isEmpty() ? QString() : QFileInfo(file).absolutePath().mid(treeRoot.size() + 1);
            const QString destination =
                platform::JoinPath(below.isEmpty() ? target : platform::JoinPath(target, below), QFileInfo(file).fileName());
            line = QStringLiteral("would %1 %2 to %3")
                       .arg(action == FileAction::Move ? QStringLiteral("move") : QStringLiteral("copy"),
                            file, destination);
            // A file already at its destination wins over any clash. A clash within the run is
            // named before one on disk. isSymLink also catches a dangling link, for which exists()
            // is false.
            if (platform::JoinPath(QFileInfo(file).absolutePath(), QFileInfo(file).fileName()) == destination)
                line = QStringLiteral("would leave %1: it is already there").arg(file);
            else if (taken.contains(destination))
                line += QStringLiteral(" (clash: an earlier file of this run takes that name)");
            else if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
                line += QStringLiteral(" (clash: the name is taken)");
            // Every destination is recorded, including one for a file that would stay where it is.
            taken.insert(destination);
        }
        // The guard gets the file's index in plan.files. A change it reports replaces the whole
        // line, trash included, because the action would leave that file alone.
        if (const std::optional<QString> change = guard.changed(std::size_t(i), file))
            line = QStringLiteral("would leave %1: %2").arg(file, *change);
        context.out(line + QLatin1Char('\n'));
    }
}

// Ctrl+C during an action lets the file at hand finish and stops before the next one.
class StopBetweenFiles final : public FileActionObserver
{
public:
    explicit StopBetweenFiles(const InterruptGuard &interrupts) : m_interrupts(interrupts) {}

    // A stop is requested only when the file count has moved since the last call, that is just
    // after a file has finished. A Ctrl+C that comes while the count stays at 3 takes effect at
    // the first report that shows 4.
    void progress(JobProgress &progress) override
    {
        if (progress.files() != m_filesDone && m_interrupts.interrupted())
            progress.requestStop();
        m_filesDone = progress.files();
    }

private:
    const InterruptGuard &m_interrupts;
    // The file count seen at the last call. It starts at 0, so the first finished file can trigger
    // the stop.
    std::int64_t m_filesDone = 0;
};

// Where moved and copied files land: all directly in the target folder (asking at a clash), or
// under the folders they had below the checked folder (keeping both at a clash).
enum class Placement { Flat, KeepTree };

// Order: plan, target and question, guard, optional dry run, the already-there check,
// confirmation, then the resolvers, interrupt handling and journal recording, and the run itself.
// Per-file errors and the summary go to standard error. The result is 0 only when the report
// counts as a success.
int ApplyAction(Context &context, Catalogue &catalogue, FileAction action, const QString &folder,
                const std::vector<ChosenDuplicate> &chosen, Placement placement = Placement::Flat)
{
    const DuplicateActionPlan plan = PlanDuplicateAction(action, chosen);
    QString target;
    QString question;
    // For example "1 file (2.0 MiB)" or "3 files (6.1 MiB)".
    const QString count = QStringLiteral("%1 file%2 (%3)")
                              .arg(plan.files.size())
                              .arg(plan.files.size() == 1 ? QString() : QStringLiteral("s"))
                              .arg(SizeText(plan.bytes));
    if (action == FileAction::Trash) {
        question = QStringLiteral("Move %1 to the trash?").arg(count);
    } else {
        // The value of --move or --copy must be an existing folder and is made absolute before it
        // is used.
        target = ExistingFolder(context.value(action == FileAction::Move ? "--move" : "--copy"));
        question = QStringLiteral("%1 %2 to %3?")
                       .arg(action == FileAction::Move ? QStringLiteral("Move") : QStringLiteral("Copy"),
                            count, target);
    }
    // The guard is built before the dry run, so a dry run names the same changed files that the
    // real action would refuse.
    CheckedFileGuard guard(folder, plan.checked,
                           action == FileAction::Trash ? CheckedFileGuard::Twins::MustStay
                                                       : CheckedFileGuard::Twins::Ignored);
    // Its emptiness serves as the flag for Flat placement in every later step.
    const QString treeRoot = placement == Placement::KeepTree ? folder : QString();
    // A dry run returns 0 before any question, trash, journal entry or file change.
    if (context.has("--dry-run")) {
        PrintDryRun(context, action, target, treeRoot, plan, chosen, guard);
        return 0;
    }
    // Counted before anyone is asked, so that the answer is given knowing it.
    if (!plan.kept.empty())
        context.err(KeptLastCopiesText(plan.kept.size()) + QStringLiteral(".\n"));
    platform::SystemTrash trash;
    // The job is built before the question so that its summary can count the files already at
    // their destination.
    FileActionJob job(action, plan.files, target, trash);
    if (!treeRoot.isEmpty())
        job.keepFoldersBelow(treeRoot);
    const int alreadyThere = job.summary().alreadyThere;
    // With nothing to move, or every file already there, it lists those files and returns 0
    // without asking.
    if (plan.files.isEmpty() || alreadyThere == plan.files.size()) {
        for (const QString &file : plan.files)
            context.err(QStringLiteral("%1 is already there\n").arg(file));
        context.err(QStringLiteral("Nothing done.\n"));
        return 0;
    }
    if (alreadyThere > 0)
        question += QStringLiteral(" (%1 of them already there: they stay as they are)").arg(alreadyThere);
    if (!context.confirm(question, QStringLiteral("this action"))) {
        context.err(QStringLiteral("Nothing done.\n"));
        return 1;
    }

    TerminalClashResolver asking(context);
    FixedClashChoice keepingBoth(ClashChoice::KeepBoth);
    // Flat placement asks on the terminal at each clash; KeepTree keeps both files without asking.
    // Both resolvers are locals that outlive job.run.
    job.setClashResolver(treeRoot.isEmpty() ? static_cast<ClashResolver *>(&asking) : &keepingBoth);
    job.setGuard(&guard);
    InterruptGuard interrupts;
    StopBetweenFiles stopper(interrupts);
    job.setObserver(&stopper);
    // On record before the first file is touched, so that it can be undone whatever happens next.
    JournalRecorder recorder(catalogue, action, folder, target, JournalSources(plan, chosen),
                             LoadSettings(SettingsFilePath(QStringLiteral("cdkorv"))).journalActions);
    job.setRecorder(&recorder);
    JobProgress progress;
    const FileActionReport report = job.run(progress);
    // Only failed, changed and already-there files have their error text printed. Skipped and
    // not-handled files appear only in the counts below.
    for (const FileResult &file : report.files) {
        if (file.outcome == FileOutcome::Failed || file.outcome == FileOutcome::Changed ||
            file.outcome == FileOutcome::AlreadyThere)
            context.err(file.error + QLatin1Char('\n'));
    }
    if (interrupts.interrupted())
        context.err(
            QStringLiteral("Interrupted by user: the files after the one at hand were left as they were.\n"));
    const QString verb = action == FileAction::Trash  ? QStringLiteral("Moved to the trash")
                         : action == FileAction::Move ? QStringLiteral("Moved")
                                                      : QStringLiteral("Copied");
    // The counts that follow extend this one standard error line, which ends with the newline
    // before the journal message. For example "Moved: 8 of 10 files, 1 skipped, 1 failed".
    context.err(QStringLiteral("%1: %2 of %3 files")
                    .arg(verb)
                    .arg(report.count(FileOutcome::Done))
                    .arg(plan.files.size()));
    if (const int skipped = report.count(FileOutcome::Skipped))
        context.err(QStringLiteral(", %1 skipped").arg(skipped));
    if (const int there = report.count(FileOutcome::AlreadyThere))
        context.err(QStringLiteral(", %1 already there").arg(there));
    if (const int changed = report.count(FileOutcome::Changed))
        context.err(QStringLiteral(", %1 changed since the check and left alone").arg(changed));
    if (const int failed = report.count(FileOutcome::Failed))
        context.err(QStringLiteral(", %1 failed").arg(failed));
    if (const int left = report.count(FileOutcome::NotHandled))
        context.err(QStringLiteral(", %1 not handled").arg(left));
    if (!plan.kept.empty())
        context.err(QStringLiteral("; ") + KeptLastCopiesText(plan.kept.size()));
    // Printed after every real run, interrupted or not, with the action number that recorder
    // gives.
    context.err(QStringLiteral("\nOn record as action %1: cdkorv-cli undo %1 takes it back.\n").arg(recorder.action()));
    // Files put into an archive folder are catalogued once that folder is: as a volume of its own, or
    // by an update of the volume that holds it.
    if (!treeRoot.isEmpty() && report.count(FileOutcome::Done) > 0) {
        // Only the first volume listed is named.
        const std::vector<VolumeHoldingFolder> holding = VolumesHoldingFolder(catalogue, target);
        if (holding.empty())
            context.err(QStringLiteral("%1 is in no catalogued volume: cdkorv-cli add %1 catalogues it.\n").arg(target));
        else
            context.err(QStringLiteral("%1 lies in the volume %2 \"%3\": cdkorv-cli update %2 brings it up to date.\n")
                            .arg(target)
                            .arg(holding.front().number)
                            .arg(holding.front().name));
    }
    return report.success() ? 0 : 1;
}

MatchStrength MinimumMatch(const Context &context)
{
    // Without the option the minimum is SizeCrc32, the same as "crc32". Any other value is a usage
    // error that names it.
    if (!context.has("--min-match"))
        return MatchStrength::SizeCrc32;
    const QString value = context.value("--min-match");
    if (value == QLatin1String("similar"))
        return MatchStrength::Similar;
    if (value == QLatin1String("crc32"))
        return MatchStrength::SizeCrc32;
    if (value == QLatin1String("md5"))
        return MatchStrength::Md5;
    if (value == QLatin1String("identical"))
        return MatchStrength::Identical;
    throw UsageError(QStringLiteral("--min-match takes similar, crc32, md5 or identical, not %1").arg(value));
}

// The picture codec when the walk is to store thumbnails: with --thumbnails, else as the desktop
// program's option says unless --no-thumbnails. Without the picture module an asked-for walk fails;
// one that only follows the option goes on without thumbnails, and says so.
const PictureCodec *ThumbnailCodec(Context &context, bool option)
{
    // Giving both flags is a usage error before anything is loaded. --thumbnails must get a codec,
    // --no-thumbnails never loads one, and with neither flag the option decides.
    if (context.has("--thumbnails") && context.has("--no-thumbnails"))
        throw UsageError(QStringLiteral("--thumbnails and --no-thumbnails exclude each other"));
    const bool asked = context.has("--thumbnails");
    if (!asked && (context.has("--no-thumbnails") || !option))
        return nullptr;
    try {
        return &LoadPictureCodec();
    } catch (const Error &e) {
        if (asked)
            throw;
        context.err(QStringLiteral("%1: no thumbnails are stored.\n").arg(e.message()));
        return nullptr;
    }
}

// What storing the thumbnails came to, on stderr; a failed picture was reported with the files.
void TellPictures(const Context &context, const PictureCounts &pictures)
{
    // The undecoded count appears only when it is above zero.
    context.err(QStringLiteral("Thumbnails: %1 pictures stored, %2 files are no pictures%3\n")
                    .arg(pictures.pictures)
                    .arg(pictures.notPictures)
                    .arg(pictures.failed > 0 ? QStringLiteral(", %1 pictures could not be decoded").arg(pictures.failed)
                                             : QString()));
}

// The object is taken by value and returned with two fields added. The failed count is not among
// them.
QJsonObject WithPictures(QJsonObject object, const PictureCounts &pictures)
{
    object.insert(QStringLiteral("pictures"), qint64(pictures.pictures));
    object.insert(QStringLiteral("not_pictures"), qint64(pictures.notPictures));
    return object;
}

// The masks --exclude gives, once for each (an empty one adds nothing); nullopt without --exclude.
std::optional<QStringList> GivenExcludes(const Context &context)
{
    // A lone --exclude "" gives an empty list, not nullopt. In RunAdd that empty value replaces
    // the settings' leaveOut list, so no mask is excluded.
    if (!context.has("--exclude"))
        return std::nullopt;
    QStringList masks;
    for (const QString &mask : context.values("--exclude")) {
        if (!mask.isEmpty())
            masks << mask;
    }
    try {
        // The temporary FileMaskList only checks the masks. A mask it rejects becomes a usage
        // error.
        FileMaskList{masks};
    } catch (const Error &e) {
        throw UsageError(e.message());
    }
    return masks;
}

// The changes a dry run found: a line each ("added", a tab, the path; a folder's ends with a
// separator), or with --json an object each.
class ChangeLines final : public VolumeChangeListener
{
public:
    explicit ChangeLines(const Context &context) : m_context(context) {}

    void change(VolumeChange change, const QString &path, bool isFolder) override
    {
        // Any change other than Added and Changed is written as "removed".
        const QString kind = change == VolumeChange::Added     ? QStringLiteral("added")
                             : change == VolumeChange::Changed ? QStringLiteral("changed")
                                                               : QStringLiteral("removed");
        if (!m_context.json) {
            m_context.out(
                QStringLiteral("%1\t%2%3\n").arg(kind, path, isFolder ? QStringLiteral("/") : QString()));
            return;
        }
        // The array is created at the first change, so nothing is opened on standard output before
        // there is something to list.
        if (!m_array)
            m_array = std::make_unique<JsonArray>(m_context);
        m_array->add(QJsonObject{{QStringLiteral("change"), kind},
                                 {QStringLiteral("path"), path},
                                 {QStringLiteral("folder"), isFolder}});
    }

    // Ends the listing; a JSON listing without a change is an empty array.
    void finish()
    {
        // RunUpdate sets the listener only for a dry run, so this is the one case in which an
        // empty array is still wanted. reset then ends the array.
        if (m_context.json && m_context.has("--dry-run") && !m_array)
            m_array = std::make_unique<JsonArray>(m_context);
        m_array.reset();
    }

private:
    const Context &m_context;
    std::unique_ptr<JsonArray> m_array;
};

// The snapshot belongs to this run only; it goes whatever happens next.
struct SnapshotDropper
{
    Catalogue &catalogue;
    // The destructor runs when the scope ends, on a throw as well. The dropper is declared after
    // the catalogue, so it is destroyed first, while the catalogue still exists.
    ~SnapshotDropper() { catalogue.DeleteSnapshotFiles(); }
};

std::optional<FileMask> GivenMask(const Context &context)
{
    if (!context.has("--mask"))
        return std::nullopt;
    try {
        // A mask that FileMask rejects becomes a usage error.
        return FileMask(context.value("--mask"));
    } catch (const Error &e) {
        throw UsageError(e.message());
    }
}

// Reads FOLDER once for both the duplicates and the files no volume holds; nothing when the user
// stopped it.
std::optional<DuplicateCheckResult> CheckFolder(const Context &context, ScanRunner &runner,
                                                const QString &databaseDirectory, const QString &folder,
                                                bool similar = false)
{
    // A target that cannot take the files is found out before the long walk, not after it.
    for (const char *option : {"--move", "--copy"}) {
        // Only the check is wanted here; the folder is looked up again later, in ApplyAction.
        if (context.has(option))
            ExistingFolder(context.value(option));
    }
    DuplicateCheckRequest request{databaseDirectory, folder, {}};
    // --similar loads the picture codec with no fallback, so a missing picture module ends the
    // check before the walk starts.
    if (similar) {
        const Settings settings = LoadSettings(SettingsFilePath(QStringLiteral("cdkorv")));
        request.pictures = &LoadPictureCodec();
        request.grayDistortion = settings.grayDistortion;
        request.colorDistortion = settings.colorDistortion;
    }
    DuplicateCheckResult outcome;
    // The check gets only the database directory. RunDupes and RunMissing open their Catalogue
    // after it returns.
    runner.run([&] { outcome = CheckFolderForDuplicates(request, runner.progress(), runner); });
    // Callers turn the nullopt into exit status 1.
    if (outcome.stopped) {
        context.err(QStringLiteral("Interrupted by user.\n"));
        return std::nullopt;
    }
    if (!outcome.failure.isEmpty())
        throw Error(QStringLiteral("the check of %1 ended early: %2").arg(folder, outcome.failure));
    // Only a warning: the check still returns its result.
    if (!outcome.volumesHoldingFolder.isEmpty())
        context.err(QStringLiteral(
                        "%1 lies inside the catalogued volume %2: its files there are not their own twins.\n")
                        .arg(folder, outcome.volumesHoldingFolder.join(QStringLiteral(", "))));
    return outcome;
}

} // namespace

// Order: option conflict, --exclude masks, folder, volume name, settings, a check that the name is
// free, then the walk.
int RunAdd(Context &context)
{
    if (context.has("--md5") && context.has("--crc-only"))
        throw UsageError(QStringLiteral("--md5 and --crc-only exclude each other"));
    const std::optional<QStringList> excludes = GivenExcludes(context);
    const QString root = ExistingFolder(context.args[0]);
    // An empty name, from a root without a label or from --name "", ends in an error.
    const QString name = context.has("--name") ? context.value("--name") : VolumeNameFromPath(root);
    if (name.isEmpty())
        throw Error(
            QStringLiteral("%1 has no label to name the volume after; give a name with --name").arg(root));

    const Settings settings = LoadSettings(SettingsFilePath(QStringLiteral("cdkorv")));
    AddVolumeRequest request;
    request.databaseDirectory = context.databaseDirectory();
    request.rootPath = root;
    request.volumeName = name;
    // Without either option the desktop program's choice holds ("Read CRC32 and MD5").
    request.withMd5 = context.has("--md5") || (!context.has("--crc-only") && !settings.crc32Only);
    request.excludes = excludes.value_or(settings.leaveOut);
    request.pictures = ThumbnailCodec(context, settings.thumbnail);
    {
        // This catalogue exists only for the name check and is destroyed before the walk, which
        // receives just the directory.
        Catalogue catalogue(request.databaseDirectory);
        const VolumeNameCheck check = CatalogueBrowser(catalogue).checkVolumeName(name);
        // Any verdict other than Taken lets the walk go ahead.
        if (check.verdict == VolumeNameVerdict::Taken)
            throw Error(
                QStringLiteral(
                    "a volume named \"%1\" exists already (number %2); choose another name with --name")
                    .arg(name)
                    .arg(check.takenBy));
    }

    ScanRunner runner(context);
    AddVolumeResult result;
    runner.run([&] { result = AddVolume(request, runner.progress(), runner); });

    // JSON gets the picture counts only when a codec was in use.
    if (context.json) {
        JsonArray array(context);
        const QJsonObject added{{QStringLiteral("number"), qint64(result.mediaNum)},
                                {QStringLiteral("name"), name},
                                {QStringLiteral("files"), qint64(result.files)},
                                {QStringLiteral("folders"), qint64(result.folders)}};
        array.add(request.pictures ? WithPictures(added, result.pictures) : added);
    } else {
        context.out(QStringLiteral("Added volume %1 \"%2\": %3 files in %4 folders%5\n")
                        .arg(result.mediaNum)
                        .arg(name)
                        .arg(result.files)
                        .arg(result.folders)
                        .arg(request.withMd5 ? QStringLiteral(", with MD5") : QString()));
    }
    // Each of the checks from here on ends the command when it throws, so a thumbnail failure is
    // reported and the later walk messages are not.
    if (request.pictures)
        TellPictures(context, result.pictures);
    if (!result.pictures.failure.isEmpty())
        throw Error(QStringLiteral("the volume was added, but its thumbnails could not all be stored: %1")
                        .arg(result.pictures.failure));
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
    // A walk stopped by the user returns 1, and the files recorded so far stay in the catalogue.
    return result.stopped ? 1 : 0;
}

int RunUpdate(Context &context)
{
    const std::optional<QStringList> excludes = GivenExcludes(context);
    const QString databaseDirectory = context.databaseDirectory();
    std::optional<VolumeInfo> volume;
    {
        // The volume is resolved and looked up in a short-lived catalogue that is destroyed before
        // the update opens its own.
        Catalogue catalogue(databaseDirectory, Catalogue::OpenMode::ExistingOnly);
        volume = CatalogueBrowser(catalogue).volume(ResolveVolume(catalogue, context.args[0]));
    }
    UpdateVolumeRequest request;
    request.databaseDirectory = databaseDirectory;
    request.mediaNum = volume->number;
    // An optional second argument gives the folder to read; it stays an empty QString when not
    // given.
    request.path = context.args.size() > 1 ? ExistingFolder(context.args[1]) : QString();
    // Passed on as given, nullopt included, unlike RunAdd, which falls back on the settings.
    request.excludes = excludes;
    const Settings settings = LoadSettings(SettingsFilePath(QStringLiteral("cdkorv")));
    // MD5 follows the settings alone, since update takes neither --md5 nor --crc-only.
    request.withMd5 = !settings.crc32Only;
    request.dryRun = context.has("--dry-run");
    // A dry run never loads the picture codec.
    if (!request.dryRun)
        request.pictures = ThumbnailCodec(context, settings.thumbnail);
    ChangeLines lines(context);
    if (request.dryRun)
        request.listener = &lines;

    ScanRunner runner(context);
    UpdateVolumeResult result;
    runner.run([&] { result = UpdateVolume(request, runner.progress(), runner); });
    // Called once run returns, even when the update was stopped, so a JSON listing is always
    // ended.
    lines.finish();

    // A stop is reported before any failure and returns 1.
    if (result.stopped) {
        context.err(QStringLiteral("Interrupted by user: the volume was left as it was.\n"));
        return 1;
    }
    if (!result.failure.isEmpty())
        throw Error(QStringLiteral("the volume was left as it was: %1").arg(result.failure));
    const UpdateCounts &counts = result.counts;
    // In a dry run the changes went to standard output through lines, and only the summary goes
    // here.
    if (request.dryRun) {
        context.err(QStringLiteral("Nothing was changed; the update would give: %1\n").arg(counts.summary()));
    } else if (context.json) {
        JsonArray array(context);
        const QJsonObject updated{{QStringLiteral("number"), qint64(volume->number)},
                              {QStringLiteral("name"), volume->name},
                              {QStringLiteral("added"), qint64(counts.added)},
                              {QStringLiteral("changed"), qint64(counts.changed)},
                              {QStringLiteral("removed"), qint64(counts.removed)},
                              {QStringLiteral("unchanged"), qint64(counts.unchanged)},
                              {QStringLiteral("folders_added"), qint64(counts.foldersAdded)},
                              {QStringLiteral("folders_removed"), qint64(counts.foldersRemoved)},
                              {QStringLiteral("files"), qint64(result.files)},
                              {QStringLiteral("folders"), qint64(result.folders)}};
        array.add(request.pictures ? WithPictures(updated, result.pictures) : updated);
    } else {
        context.out(QStringLiteral("Updated volume %1 \"%2\": %3\n").arg(volume->number).arg(volume->name, counts.summary()));
    }
    if (request.pictures)
        TellPictures(context, result.pictures);
    if (!result.pictures.failure.isEmpty())
        throw Error(QStringLiteral("the volume was updated, but its thumbnails are not all in step: %1")
                        .arg(result.pictures.failure));
    // The reading problems still make the command fail after a complete update, and the text says
    // whether anything was changed.
    if (runner.problems() > 0)
        throw Error(
            QStringLiteral("%1 files or folders could not be read; see above. %2: a new file that could"
                           " not be read is in it without checksums; what was there before keeps"
                           " its rows.")
                .arg(runner.problems())
                .arg(request.dryRun ? QStringLiteral("Nothing was changed")
                                    : QStringLiteral("The volume was updated")));
    return 0;
}

int RunDupes(Context &context)
{
    // Each flag counts as 0 or 1. More than one action is refused, and --dry-run needs one.
    const int actions = int(context.has("--trash")) + int(context.has("--move")) + int(context.has("--copy"));
    if (actions > 1)
        throw UsageError(QStringLiteral("choose one of --trash, --move and --copy"));
    if (actions == 0 && context.has("--dry-run"))
        throw UsageError(QStringLiteral("--dry-run goes with --trash, --move or --copy"));
    const MatchStrength minimum = MinimumMatch(context);
    const std::optional<FileMask> mask = GivenMask(context);
    const QString folder = ExistingFolder(context.args[0]);
    const QString databaseDirectory = context.databaseDirectory();
    ScanRunner runner(context);
    const std::optional<DuplicateCheckResult> checked =
        CheckFolder(context, runner, databaseDirectory, folder, context.has("--similar"));
    if (!checked)
        return 1;
    const DuplicateCheckResult &outcome = *checked;
    // Opened after the check, which worked from the directory alone.
    Catalogue catalogue(databaseDirectory);
    const SnapshotDropper dropper{catalogue};

    std::vector<ChosenDuplicate> chosen;
    std::int64_t found = 0;
    std::int64_t bytes = 0;
    {
        // The scope ends the JSON array before the summaries on standard error.
        std::unique_ptr<JsonArray> array;
        if (context.json)
            array = std::make_unique<JsonArray>(context);
        // A folder whose every file is a duplicate is one line, before the files of other folders.
        std::vector<WholeFolder> wholeFolders;
        // Whole folders are looked for only with --folders; without it the list stays empty and
        // every row is listed.
        if (context.has("--folders"))
            wholeFolders = WholeDuplicateFolders(catalogue, folder);
        for (const WholeFolder &whole : wholeFolders) {
            if (array)
                array->add(QJsonObject{{QStringLiteral("folder"), whole.path},
                                       {QStringLiteral("files"), qint64(whole.files)},
                                       {QStringLiteral("size"), qint64(whole.bytes)},
                                       {QStringLiteral("volumes"), QJsonArray::fromStringList(whole.volumes)},
                                       {QStringLiteral("match"), MatchStrengthName(whole.match)}});
            else
                context.out(QStringLiteral("%1\t%2\t%3\n")
                                .arg(whole.text(folder), SizeText(whole.bytes), MatchStrengthName(whole.match)));
        }
        // A row is chosen for an action when it is as strong as asked, and lists unless its whole
        // folder was listed as one line.
        const auto take = [&](const DuplicateRow &row) {
            // The >= test relies on the order of MatchStrength's values. The mask is tested
            // against the local name. A row can be chosen even when it is not listed.
            if ((!row.withinFolder || context.has("--include-within")) && row.match >= minimum &&
                (!mask || mask->matches(row.localName)))
                chosen.push_back(row.chosen());
            const QString path = row.localPath();
            // A row inside a folder already listed as a whole is not printed again, but it was
            // still chosen above.
            if (std::any_of(wholeFolders.cbegin(), wholeFolders.cend(),
                            [&path](const WholeFolder &whole) { return whole.holds(path); }))
                return;
            if (array) {
                QJsonObject object{{QStringLiteral("local"), row.localPath()},
                                   {QStringLiteral("size"), qint64(row.localSize)},
                                   {QStringLiteral("volume"), row.volumeName},
                                   {QStringLiteral("twin"), row.twinPath()},
                                   {QStringLiteral("match"), row.matchText()},
                                   {QStringLiteral("twin_volume_number"), qint64(row.twinVolumeNumber)},
                                   {QStringLiteral("within_folder"), row.withinFolder}};
                // A similar picture was read as a picture, not always for its checksum.
                if (row.match == MatchStrength::Similar)
                    object.insert(QStringLiteral("similarity"), row.similarity);
                else
                    object.insert(QStringLiteral("crc32"), Crc32ExportText(row.localCrc32));
                array->add(object);
            } else {
                context.out(QStringLiteral("%1\t%2\t%3\t%4\t%5%6\n")
                                .arg(row.localPath())
                                .arg(row.localSize)
                                .arg(row.volumeName, row.twinPath(), row.matchText(),
                                     row.withinFolder ? QStringLiteral("\twithin folder") : QString()));
            }
        };
        DuplicateQuery query(catalogue);
        DuplicateRow row;
        // Only the rows of the query count toward found and bytes. The similar pictures are taken
        // but not counted there.
        while (query.next(row)) {
            ++found;
            bytes += row.localSize;
            take(row);
        }
        for (const DuplicateRow &similar : outcome.similar)
            take(similar);
    }
    if (found == 0)
        context.err(QStringLiteral("Duplicates was not found in folder %1 (%2 files checked)\n")
                        .arg(folder)
                        .arg(outcome.files));
    else
        context.err(QStringLiteral("In folder were found %1 duplicate files (%2) among %3 files checked\n")
                        .arg(found)
                        .arg(SizeText(bytes))
                        .arg(outcome.files));
    if (context.has("--similar"))
        context.err(QStringLiteral("%1 pictures look like catalogued ones without being copies\n")
                        .arg(outcome.similar.size()));
    if (outcome.differing > 0)
        context.err(QStringLiteral("%1 same-CRC32 files differ\n").arg(outcome.differing));
    if (outcome.gone > 0)
        context.err(QStringLiteral("%1 catalogued copies are no longer on their volume\n").arg(outcome.gone));
    // The note about --include-within is added only when an action was asked for without that
    // flag.
    if (outcome.withinFolder > 0)
        context.err(QStringLiteral("%1 of them have twins only inside the folder%2\n")
                        .arg(outcome.withinFolder)
                        .arg(actions > 0 && !context.has("--include-within")
                                 ? QStringLiteral(" and are left alone (--include-within acts on them)")
                                 : QString()));

    int status = 0;
    // With an action but nothing chosen, status stays 0. The message appears only when something
    // was found.
    if (actions > 0 && chosen.empty()) {
        if (found > 0 || !outcome.similar.empty())
            context.err(QStringLiteral("No duplicate meets the conditions of the action: nothing done.\n"));
    } else if (actions > 0) {
        const FileAction action = context.has("--trash")  ? FileAction::Trash
                                  : context.has("--move") ? FileAction::Move
                                                          : FileAction::Copy;
        // Placement stays at its default, Flat, so duplicates go directly into the target folder.
        status = ApplyAction(context, catalogue, action, folder, chosen);
    }
    // A file that could not be read may be a duplicate nobody was told of.
    if (runner.problems() > 0) {
        // Reading problems make the status 1 even after a successful action.
        context.err(
            QStringLiteral("%1 files or folders could not be read; see above.\n").arg(runner.problems()));
        status = 1;
    }
    return status;
}

int RunMissing(Context &context)
{
    if (context.has("--move") && context.has("--copy"))
        throw UsageError(QStringLiteral("choose one of --move and --copy"));
    // Missing files can be moved or copied, but not trashed.
    const bool acting = context.has("--move") || context.has("--copy");
    if (!acting && context.has("--dry-run"))
        throw UsageError(QStringLiteral("--dry-run goes with --move or --copy"));
    const std::optional<FileMask> mask = GivenMask(context);
    const QString folder = ExistingFolder(context.args[0]);
    const QString databaseDirectory = context.databaseDirectory();
    ScanRunner runner(context);
    // The check runs with similar left false, so no picture codec is loaded.
    const std::optional<DuplicateCheckResult> checked = CheckFolder(context, runner, databaseDirectory, folder);
    if (!checked)
        return 1;
    Catalogue catalogue(databaseDirectory);
    const SnapshotDropper dropper{catalogue};

    std::vector<ChosenDuplicate> chosen;
    std::int64_t found = 0;
    std::int64_t bytes = 0;
    std::vector<QString> unreadable;
    {
        std::unique_ptr<JsonArray> array;
        if (context.json)
            array = std::make_unique<JsonArray>(context);
        MissingFilesQuery query(catalogue, MissingFilesQuery::Kind::Missing);
        MissingFile file;
        while (query.next(file)) {
            ++found;
            bytes += file.size;
            // The mask limits what is acted on, not what is listed. A file without a CRC32 gets 0
            // in its CheckedFile, and the remaining fields stay empty.
            if (!mask || mask->matches(file.name))
                chosen.push_back(ChosenDuplicate{file.path(), file.size, CheckedFile{file.stamp, file.crc32.value_or(0), {}, {}},
                                                 false, {}, 0, {}, {}, {}});
            if (array) {
                QJsonObject object{{QStringLiteral("path"), file.path()},
                                   {QStringLiteral("size"), qint64(file.size)},
                                   {QStringLiteral("state"), QStringLiteral("missing")}};
                if (file.crc32)
                    object.insert(QStringLiteral("crc32"), Crc32ExportText(*file.crc32));
                array->add(object);
            } else {
                context.out(QStringLiteral("%1\t%2\n").arg(file.path()).arg(file.size));
            }
        }
        // Neither missing nor archived: what they hold is not known.
        MissingFilesQuery unread(catalogue, MissingFilesQuery::Kind::Unreadable);
        // The query variable file is reused. In text mode the paths are collected and printed on
        // standard error after the list, so standard output holds only missing files.
        while (unread.next(file)) {
            if (array)
                array->add(QJsonObject{{QStringLiteral("path"), file.path()},
                                       {QStringLiteral("size"), qint64(file.size)},
                                       {QStringLiteral("state"), QStringLiteral("unreadable")}});
            else
                unreadable.push_back(file.path());
        }
    }
    for (const QString &path : unreadable)
        context.err(QStringLiteral("Could not be read, so neither missing nor archived: %1\n").arg(path));
    // found counts every missing file, including those the mask left out of the action.
    context.err(QStringLiteral("%1 of %2 files checked are on no catalogued volume (%3)\n")
                    .arg(found)
                    .arg(checked->files)
                    .arg(SizeText(bytes)));

    int status = 0;
    if (acting && chosen.empty()) {
        if (found > 0)
            context.err(QStringLiteral("No missing file matches the mask: nothing done.\n"));
    } else if (acting) {
        // With KeepTree the files keep the folders they had below FOLDER under the target, and a
        // clash keeps both files.
        status = ApplyAction(context, catalogue, context.has("--move") ? FileAction::Move : FileAction::Copy, folder,
                             chosen, Placement::KeepTree);
    }
    // The number shown is the larger of the two counts, not their sum: with 2 problems and 5
    // unreadable files it says 5.
    if (runner.problems() > 0 || checked->unreadable > 0) {
        context.err(
            QStringLiteral("%1 files or folders could not be read; see above.\n").arg(std::max<std::int64_t>(runner.problems(), checked->unreadable)));
        status = 1;
    }
    return status;
}

} // namespace cdk::cli
