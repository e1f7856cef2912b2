#include "scan/VolumeUpdater.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "platform/Directory.h"
#include "platform/Volumes.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"
#include "store/NumberedFiles.h"
#include "store/ThumbnailStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace cdk {

namespace {

QString SerialText(quint32 serial)
{
    return QStringLiteral("%1-%2")
        .arg(serial >> 16, 4, 16, QLatin1Char('0'))
        .arg(serial & 0xffff, 4, 16, QLatin1Char('0'))
        .toUpper();
}

VolumeIdentity SystemIdentity(const QString &folder)
{
    return VolumeIdentity{platform::VolumeSerial(folder), platform::VolumeLabel(folder)};
}

// The volume's recorded root and the folder where it is walked now, and each path of one as the same
// place below the other.
struct VolumeRoots
{
    QString recorded;
    QString walked;

    QString recordedPath(const QString &walkedPath) const
    {
        return platform::Rebased(walkedPath, walked, recorded);
    }
    QString walkedPath(const QString &recordedPath) const
    {
        return platform::Rebased(recordedPath, recorded, walked);
    }
};

// Tells the request's listener of each change at the place where the volume is walked.
class WalkedPaths final : public VolumeChangeListener
{
public:
    WalkedPaths(VolumeChangeListener &next, const VolumeRoots &roots) : m_next(next), m_roots(roots) {}

    void change(VolumeChange change, const QString &path, bool isFolder) override
    {
        m_next.change(change, m_roots.walkedPath(path), isFolder);
    }

private:
    VolumeChangeListener &m_next;
    const VolumeRoots &m_roots;
};

// Whether what was read of a file says other content than its row. Two failed reads tell nothing.
bool ContentDiffers(const FileFacts &read)
{
    if (read.stored.unread || read.unread)
        return read.stored.unread != read.unread;
    const bool bothMd5 = read.stored.md5 != std::array<std::int32_t, 4>{} && read.withMd5;
    return read.stored.size != read.size || read.stored.crc32 != read.crc32 ||
           (bothMd5 && read.stored.md5 != read.md5);
}

FileReading ReadingOf(const FileFacts &facts)
{
    return FileReading{facts.size, facts.crc32, facts.md5, facts.unread, facts.modifiedNs};
}

class Updater final : public TreeRecorder
{
public:
    Updater(PendingVolumeUpdate &pending, StoredFolderFiles &storedFiles, const StoredVolume &volume,
            const VolumeRoots &roots, bool withMd5)
        : m_pending(pending), m_storedFiles(storedFiles), m_volume(volume), m_roots(roots),
          m_withMd5(withMd5)
    {
    }

    FileFacts examine(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts;
        facts.size = entry.size;
        facts.modifiedNs = entry.modifiedNs;
        const std::optional<StoredFile> stored = storedFile(folder, entry.name);
        if (stored) {
            facts.storedNum = stored->num;
            // The same name, size and time: the same file, whose row is kept unread.
            if (!stored->unread && stored->modifiedNs == entry.modifiedNs && stored->size == entry.size)
                return facts;
            facts.stored = {stored->size, stored->crc32, stored->md5, stored->unread};
        }
        facts.read = true;
        facts.withMd5 = m_withMd5;
        return facts;
    }

    void wasRead(FileFacts &facts) const override
    {
        // A file that could be read before and cannot now keeps what its row knows (its time too, so
        // the next update tries again) rather than lose a checksum to what may be a passing fault.
        if (facts.storedNum != 0 && facts.unread && !facts.stored.unread) {
            facts.read = false;
            return;
        }
        facts.contentChanged = facts.storedNum != 0 && ContentDiffers(facts);
    }

    QString readFailureText(const QString &name) const override
    {
        return QStringLiteral("Error occuped on file: ") + name;
    }

    void enterFolder(const QString &folder) override
    {
        m_open.push_back(m_pending.folder(m_roots.recordedPath(folder)));
        ++m_folders;
    }

    void record(const QString &folder, const QString &name, const FileFacts &facts) override
    {
        if (facts.storedNum == 0)
            m_pending.addFile(m_open.back(), name, ReadingOf(facts));
        else if (!facts.read)
            m_pending.keepFile(facts.storedNum);
        else
            m_pending.rereadFile(facts.storedNum, ReadingOf(facts), facts.contentChanged);
        if (facts.contentChanged)
            m_changed.push_back(NumberedFile{facts.storedNum, platform::JoinPath(folder, name)});
        ++m_files;
    }

    void leaveFolder() override { m_open.pop_back(); }

    // Nothing is counted until the changes are applied.
    void storeCounts() override {}

    std::int64_t files() const { return m_files; }
    std::int64_t folders() const { return m_folders; }
    // The stored files whose content changed, at the paths they were walked at.
    const std::vector<NumberedFile> &changed() const { return m_changed; }

private:
    // The stored row of a file, looked up among the rows of its folder. The walk goes depth first, so
    // the folders whose rows are kept form the chain from the root to the folder at hand.
    std::optional<StoredFile> storedFile(const QString &folder, const QString &name)
    {
        std::lock_guard lock(m_mutex);
        while (!m_chain.empty() && !platform::LiesWithin(folder, m_chain.back().folder))
            m_chain.pop_back();
        if (m_chain.empty() || m_chain.back().folder != folder) {
            const std::int64_t pathNum = m_volume.folders.value(m_roots.recordedPath(folder), 0);
            m_chain.push_back(FolderRows{folder, pathNum != 0 ? m_storedFiles.read(pathNum)
                                                              : QHash<QString, StoredFile>()});
        }
        const QHash<QString, StoredFile> &files = m_chain.back().files;
        const auto found = files.constFind(name);
        if (found == files.cend())
            return std::nullopt;
        return *found;
    }

    struct FolderRows
    {
        QString folder;
        QHash<QString, StoredFile> files;
    };

    PendingVolumeUpdate &m_pending;
    StoredFolderFiles &m_storedFiles;
    const StoredVolume &m_volume;
    const VolumeRoots &m_roots;
    const bool m_withMd5;
    std::mutex m_mutex; // the walking side's look-ups share one connection
    std::vector<FolderRows> m_chain;
    std::vector<PendingFolder> m_open;
    std::vector<NumberedFile> m_changed;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 0;
};

// Brings the thumbnails of an updated volume in line with its rows: the applied update removed
// `removed`'s files and changed `changed`'s; its added files are numbered above `lastBefore`.
PictureCounts UpdateThumbnails(const UpdateVolumeRequest &request, db::Connection &catalogue,
                               const std::vector<NumberedFile> &changed, std::int64_t lastBefore,
                               const VolumeRoots &roots, JobProgress &progress, JobReporter &reporter)
{
    DropStrayThumbnails(catalogue, request.databaseDirectory, request.mediaNum);
    if (!changed.empty() && QFileInfo::exists(ThumbnailFilePath(request.databaseDirectory))) {
        std::vector<std::int64_t> numbers;
        for (const NumberedFile &file : changed)
            numbers.push_back(file.num);
        ThumbnailStore(request.databaseDirectory, ThumbnailStore::OpenMode::ExistingOnly).deleteFiles(numbers);
    }
    if (!request.pictures)
        return {};
    PictureStage stage(*request.pictures, request.databaseDirectory, request.mediaNum);
    for (const NumberedFile &file : changed)
        stage.add(file.num, file.path);
    for (const NumberedFile &file : VolumeFilesAfter(catalogue, request.mediaNum, lastBefore)) {
        if (progress.stopRequested())
            break;
        stage.add(file.num, roots.walkedPath(file.path));
    }
    return stage.finish(reporter, progress.stopRequested());
}

} // namespace

QString FolderToWalk(const StoredVolume &volume, const QString &path, const IdentifyVolume &identify)
{
    const QString volumeText = QStringLiteral("volume %1 \"%2\"").arg(volume.number).arg(volume.name);
    if (!QDir::isAbsolutePath(volume.root))
        throw Error(QStringLiteral("%1 was imported from a file: it has no folder on a disk to walk")
                        .arg(volumeText));
    const QString folder = path.isEmpty() ? volume.root : path;
    switch (platform::KindOfPath(folder)) {
    case platform::PathKind::Missing:
        if (path.isEmpty())
            throw Error(
                QStringLiteral("%1 is not mounted: its folder %2 is not there (give the folder where it is"
                               " mounted now)")
                    .arg(volumeText, folder));
        throw Error(QStringLiteral("%1 does not exist").arg(folder));
    case platform::PathKind::Other:
        throw Error(QStringLiteral("%1 is not a folder").arg(folder));
    case platform::PathKind::Folder:
        break;
    }
    // A disk that is not mounted often leaves its mount point behind, empty: walked, it would empty the
    // volume and lose every description.
    if (volume.files > 0 && platform::ListDirectory(folder).empty())
        throw Error(QStringLiteral("%1 is empty, but %2 holds %3 files: is the disk mounted? (A volume whose"
                                   " disk was emptied is deleted rather than updated.)")
                        .arg(folder, volumeText)
                        .arg(volume.files));
    const VolumeIdentity found = identify ? identify(folder) : SystemIdentity(folder);
    if (volume.serial != 0) {
        if (std::int32_t(found.serial) == volume.serial)
            return folder;
        if (found.serial == 0)
            throw Error(
                QStringLiteral("%1 is not %2: the volume was read from a disk with the serial number %3,"
                               " and %1 is not the root of a disk with a serial number")
                    .arg(folder, volumeText, SerialText(quint32(volume.serial))));
        throw Error(
            QStringLiteral("%1 is not %2: its serial number is %3, the volume's %4")
                .arg(folder, volumeText, SerialText(found.serial), SerialText(quint32(volume.serial))));
    }
    if (folder != volume.root && (found.label.isEmpty() || found.label != volume.name))
        throw Error(
            QStringLiteral("Cannot tell whether %1 is %2: the volume has no serial number to check it by,"
                           " and %1 is not labelled \"%3\". Update it at %4")
                .arg(folder, volumeText, volume.name, volume.root));
    return folder;
}

UpdateVolumeResult UpdateVolume(const UpdateVolumeRequest &request, JobProgress &progress,
                                JobReporter &reporter)
{
    // The recording side gathers the changes in temporary tables of its connection; the walking side
    // looks the stored rows up through a connection of its own.
    Catalogue recording(request.databaseDirectory, Catalogue::OpenMode::ExistingOnly);
    db::WaitingJob waiting(recording.connection(), &progress);
    const StoredVolume volume = ReadStoredVolume(recording.connection(), request.mediaNum);
    const VolumeRoots roots{volume.root, FolderToWalk(volume, request.path, request.identify)};
    const QStringList excludes = request.excludes.value_or(volume.excludes);
    const FileMaskList leaveOut(excludes);
    const VolumeWalk walk{QDateTime::currentSecsSinceEpoch(), excludes, platform::FileSystemOf(roots.walked)};
    const bool withMd5 = volume.withMd5.value_or(request.withMd5);

    Catalogue walking(request.databaseDirectory, Catalogue::OpenMode::ExistingOnly);
    StoredFolderFiles storedFiles(walking.connection());
    PendingVolumeUpdate pending(recording.connection(), volume);
    Updater updater(pending, storedFiles, volume, roots, withMd5);
    // The rows below a folder that could not be listed stay.
    SkippedFolders unlisted(reporter);
    progress.setFiles(0);
    progress.setCurrentFolder(QStringLiteral("\\"));

    UpdateVolumeResult result;
    static_cast<ScanOutcome &>(result) =
        RecordTree(recording.connection(), roots.walked, updater, progress, unlisted, request.order,
                   ShownFolder::LastEntered, db::Lock::Deferred, leaveOut);
    result.files = updater.files();
    result.folders = updater.folders();
    if (result.stopped || !result.failure.isEmpty())
        return result;
    try {
        QStringList unlistedFolders;
        for (const QString &folder : unlisted.folders())
            unlistedFolders << roots.recordedPath(folder);
        pending.findRemoved(unlistedFolders);
        result.counts = pending.counts();
        if (request.listener) {
            WalkedPaths listener(*request.listener, roots);
            pending.list(listener);
        }
        if (request.dryRun)
            return result;
        result.stopped = progress.stopRequested() || !pending.apply(walk, &progress);
        result.applied = !result.stopped;
        if (result.applied) {
            // The highest file number the volume had before.
            const std::int64_t lastBefore = volume.state[4];
            try {
                result.pictures = UpdateThumbnails(request, recording.connection(), updater.changed(), lastBefore,
                                                   roots, progress, reporter);
            } catch (const Error &e) {
                result.pictures.failure = e.message();
            }
        }
    } catch (const Error &e) {
        result.failure = e.message();
    }
    return result;
}

} // namespace cdk
