/*
 * Runs the update and the verification of the volume selected in the folder tree. Each command
 * first asks walkTarget where to walk: the recorded root when FolderToWalk accepts it, else a
 * folder the user picks. It then fills a request, runs it in the progress dialog as a ScanJob
 * built by StoringJob, and reports through statusText and a message box or a report dialog. The
 * actions' enabled state follows the open catalogue, its write access and the current tree node,
 * re-checked on the tree's signals. The folder question, listing order and volume identification
 * can be replaced through setters.
 */
#include "ui/scan/VolumeCommands.h"

#include "core/Error.h"
#include "core/Settings.h"
#include "platform/Directory.h"
#include "scan/VolumeVerifier.h"
#include "store/Catalogue.h"
#include "store/VolumeUpdate.h"
#include "ui/browser/BrowserItem.h"
#include "ui/common/JobDialog.h"
#include "ui/duplicates/MaskDialog.h"
#include "ui/scan/ThumbnailOption.h"
#include "ui/scan/VerifyReport.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

namespace cdk::ui {

namespace {

QString AskMountFolder(QWidget *owner, const QString &title, const QString &start)
{
    QString folder = start;
    // Empty when the browse was cancelled, which the caller takes as giving up.
    return BrowseFolder(owner, folder, title) ? folder : QString();
}

// The files a verification found not as recorded. The job adds them on its own thread; they are
// read once it has ended.
class FindingList final : public VerifyListener
{
public:
    // Called on the job's thread; the commands read the vector only after runJob has returned.
    void found(const VerifiedFile &file) override { files.push_back(file); }

    std::vector<VerifiedFile> files;
};

// A job for the progress dialog whose result goes to `result`; what stops it before its walk began
// (no volume, no disk) is its failure.
template <typename Result, typename Work>
ScanJob StoringJob(ScanJob::Kind kind, const QString &path, Result &result, Work work)
{
    // The lambda holds result by reference: the caller reads it after runJob returns, once the job
    // has ended.
    return ScanJob{kind, path, [&result, work](JobProgress &progress, JobReporter &reporter) -> ScanOutcome {
                       try {
                           result = work(progress, reporter);
                       } catch (const Error &e) {
                           // An Error keeps whatever result held before and sets its failure;
                           // result is returned as the job's outcome either way.
                           result.failure = e.message();
                       }
                       return result;
                   }};
}

} // namespace

// Where a command walks a volume, and what to call it meanwhile.
struct WalkTarget
{
    QString path; // empty: the recorded root
    // The volume's stored name, used in status lines and titles.
    QString name;
    QString shown; // the folder the progress dialog names
};

VolumeCommands::VolumeCommands(QWidget *window, Settings &settings, CatalogueSource catalogue, QObject *parent)
    : QObject(parent), m_window(window), m_settings(settings), m_catalogue(std::move(catalogue)),
      m_askFolder(&AskMountFolder)
{
    m_update = new QAction(tr("&Update volume..."), this);
    m_update->setObjectName(QStringLiteral("UpdateVolume1"));
    m_verify = new QAction(tr("&Verify volume..."), this);
    m_verify->setObjectName(QStringLiteral("VerifyVolume1"));
    // The volume is read when the action fires; with none selected it is 0, which the command
    // treats as nothing to do.
    connect(m_update, &QAction::triggered, this, [this] { updateVolume(selectedVolume()); });
    connect(m_verify, &QAction::triggered, this, [this] { verifyVolume(selectedVolume()); });
    // With no tree followed yet both actions start disabled, with the reason as their tip.
    updateEnabled();
}

void VolumeCommands::followTree(QTreeView *tree)
{
    m_tree = tree;
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this, &VolumeCommands::updateEnabled);
    // A reset or removal may take the selected volume away, so the actions are re-checked then
    // too.
    connect(tree->model(), &QAbstractItemModel::modelReset, this, &VolumeCommands::updateEnabled);
    connect(tree->model(), &QAbstractItemModel::rowsRemoved, this, &VolumeCommands::updateEnabled);
    updateEnabled();
}

std::int64_t VolumeCommands::selectedVolume() const
{
    const QModelIndex node = m_tree ? m_tree->currentIndex() : QModelIndex();
    // Only a node whose KindRole says volume counts; any other node, or no tree, gives 0.
    if (!node.isValid() || KindOf(node.data(KindRole)) != ItemKind::Volume)
        return 0;
    return node.data(NumberRole).toLongLong();
}

void VolumeCommands::updateEnabled()
{
    QString reason;
    // The first reason that applies wins: no catalogue, then read-only, then no volume. An empty
    // reason enables both actions.
    if (!m_catalogue())
        reason = tr("No catalogue is open.");
    else if (m_catalogue()->isReadOnly()) // both record what they found
        reason = tr("The catalogue is read-only.");
    else if (selectedVolume() <= 0)
        reason = tr("Select a volume in the folder tree first.");
    const std::pair<QAction *, QString> commands[] = {
        {m_update, tr("Reads the volume's disk again and records what was added, changed and removed")},
        {m_verify, tr("Reads every file of the volume's disk and compares it with the stored checksums")}};
    for (const auto &[action, hint] : commands) {
        action->setEnabled(reason.isEmpty());
        // While disabled, the status and tool tips give the reason instead of what the command
        // does.
        action->setStatusTip(reason.isEmpty() ? hint : reason);
        action->setToolTip(action->statusTip());
    }
}

void VolumeCommands::tell(const QString &caption, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, m_window);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.exec();
}

std::optional<WalkTarget> VolumeCommands::walkTarget(Catalogue &catalogue, std::int64_t mediaNum,
                                                     const QString &command)
{
    StoredVolume volume;
    try {
        // Both calls may throw. When the read itself throws, volume keeps its default value, and
        // the check below takes a number of 0 as nothing to walk.
        volume = ReadStoredVolume(catalogue.connection(), mediaNum);
        FolderToWalk(volume, {}, m_identify);
        // An empty path means the recorded root, which is also the folder the progress dialog
        // names.
        return WalkTarget{{}, volume.name, volume.root};
    } catch (const Error &e) {
        // An imported volume, or one that is gone, has no disk to ask for.
        if (volume.number == 0 || !QDir::isAbsolutePath(volume.root)) {
            tell(command, e.message());
            return std::nullopt;
        }
        QMessageBox ask(QMessageBox::Question, command,
                        tr("%1.\n\nChoose the folder where it is mounted now?").arg(e.message()),
                        QMessageBox::Cancel, m_window);
        ask.setObjectName(QStringLiteral("MountQuestion"));
        QPushButton *choose = ask.addButton(tr("&Choose folder..."), QMessageBox::AcceptRole);
        choose->setObjectName(QStringLiteral("ButtonChooseFolder"));
        ask.setDefaultButton(choose);
        ask.exec();
        // Cancel, or closing the box, gives up without asking for a folder.
        if (ask.clickedButton() != choose)
            return std::nullopt;
    }
    // Reached only after "Choose folder..."; the browse opens on the recorded root.
    const QString chosen =
        m_askFolder(m_window, tr("Where is volume \"%1\" mounted now?").arg(volume.name), volume.root);
    if (chosen.isEmpty())
        return std::nullopt;
    // The chosen folder, made absolute, is both walked and named in the progress dialog.
    const QString path = platform::AbsolutePath(chosen);
    return WalkTarget{path, volume.name, path};
}

int VolumeCommands::runJob(ScanJob job)
{
    // The job's status lines go out as statusText; the code returned is the one StartScanJob
    // gives.
    return StartScanJob(m_window, m_settings, std::move(job), [this](const QString &text) { emit statusText(text); });
}

int VolumeCommands::updateVolume(std::int64_t mediaNum)
{
    Catalogue *catalogue = m_catalogue();
    // Without a catalogue or a positive volume number nothing starts and 0 is returned.
    if (!catalogue || mediaNum <= 0)
        return 0;
    const std::optional<WalkTarget> target = walkTarget(*catalogue, mediaNum, tr("Update volume"));
    if (!target)
        return 0;
    UpdateVolumeRequest request;
    request.databaseDirectory = catalogue->databaseDirectory();
    request.mediaNum = mediaNum;
    request.path = target->path;
    // New files of a volume that has none to tell by follow the reading option, as an add does.
    request.withMd5 = !m_settings.crc32Only;
    request.order = m_order;
    request.identify = m_identify;
    // Null when thumbnails are off or the codec did not load; a load error goes to the status bar
    // now, before the job starts.
    request.pictures = ThumbnailCodec(m_settings, [this](const QString &text) { emit statusText(text); });

    UpdateVolumeResult result;
    const int ended = runJob(StoringJob(ScanJob::UpdateVolume, target->shown, result,
                                        [&request](JobProgress &progress, JobReporter &reporter) {
                                            return UpdateVolume(request, progress, reporter);
                                        }));
    // Checked before failure and stop, so the tree is told whenever rows were changed.
    if (result.applied)
        emit volumeUpdated(mediaNum);
    // A failure or a stop ends with a status line only; no message box is shown.
    if (!result.failure.isEmpty()) {
        emit statusText(tr("Updating \"%1\" failed, the volume was left as it was: %2").arg(target->name, result.failure));
        return ended;
    }
    if (result.stopped) {
        emit statusText(tr("Interrupted by user: the volume was left as it was"));
        return ended;
    }
    const QString summary = result.counts.summary();
    // A thumbnail problem takes the place of the counts in the status line; the message box below
    // still shows the counts.
    if (!result.pictures.failure.isEmpty())
        emit statusText(tr("Volume \"%1\" updated, but its thumbnails are not all in step: %2")
                            .arg(target->name, result.pictures.failure));
    else
        emit statusText(tr("Volume \"%1\" updated: %2").arg(target->name, summary));
    QMessageBox done(QMessageBox::Information, tr("Update volume"),
                     tr("Volume \"%1\" was updated:\n%2").arg(target->name, summary), QMessageBox::Ok, m_window);
    done.setObjectName(QStringLiteral("UpdateResult"));
    done.exec();
    return ended;
}

int VolumeCommands::verifyVolume(std::int64_t mediaNum)
{
    Catalogue *catalogue = m_catalogue();
    if (!catalogue || mediaNum <= 0)
        return 0;
    const std::optional<WalkTarget> target = walkTarget(*catalogue, mediaNum, tr("Verify volume"));
    if (!target)
        return 0;
    VerifyVolumeRequest request;
    request.databaseDirectory = catalogue->databaseDirectory();
    request.volume = mediaNum;
    request.rootPath = target->path;
    request.order = m_order;

    FindingList findings;
    VerifyVolumeResult result;
    const int ended = runJob(StoringJob(ScanJob::VerifyVolume, target->shown, result,
                                        [&request, &findings](JobProgress &progress, JobReporter &reporter) {
                                            return VerifyVolume(request, progress, reporter, findings);
                                        }));
    // A failed verification opens no report.
    if (!result.failure.isEmpty()) {
        emit statusText(tr("Verifying \"%1\" failed: %2").arg(target->name, result.failure));
        return ended;
    }
    // A stopped run still opens the report, whose summary says nothing was stored.
    emit statusText(result.stopped ? tr("Interrupted by user: the volume's last verification stays as it was")
                                   : tr("Volume \"%1\" verified: %2").arg(target->name, result.counts.summary()));
    // The report is modeless and deletes itself on close; the findings move into it, so
    // findings.files is not used afterwards.
    auto *report = new VerifyReportDialog(target->name, result, std::move(findings.files), m_window);
    report->setAttribute(Qt::WA_DeleteOnClose);
    report->show();
    return ended;
}

} // namespace cdk::ui
