#include "scan/VolumeCataloguer.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/Volumes.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"
#include "store/VolumeUpdate.h"
#include "store/VolumeWriter.h"

#include <QDateTime>

namespace cdk {

namespace {

struct Folder
{
    std::int64_t pathNum;
    std::int64_t files = 0;
};

class Cataloguer final : public TreeRecorder
{
public:
    Cataloguer(db::Connection &db, bool withMd5, const NewVolume &volume, PictureStage *pictures)
        : m_withMd5(withMd5), m_rootPathNum(volume.rootPathNum),
          m_writer(db, VolumeSource::Walk, volume.mediaNum), m_pictures(pictures)
    {
    }

    FileFacts examine(const QString &, const platform::DirEntry &entry) override
    {
        FileFacts facts;
        facts.size = entry.size;
        facts.modifiedNs = entry.modifiedNs;
        facts.read = true;
        facts.withMd5 = m_withMd5;
        return facts;
    }

    QString readFailureText(const QString &name) const override
    {
        return QStringLiteral("Error occuped on file: ") + name;
    }

    void enterFolder(const QString &folder) override
    {
        std::int64_t pathNum = m_rootPathNum;
        // The root's row was made with the volume; every other folder gets its own row now.
        if (m_entered) {
            pathNum = m_writer.addFolder(folder);
            ++m_folders;
        }
        m_entered = true;
        m_open.push_back(Folder{pathNum});
    }

    void record(const QString &folder, const QString &name, const FileFacts &facts) override
    {
        Folder &own = m_open.back();
        const std::int64_t num = m_writer.addFile(
            NewFile{name, own.pathNum, facts.size, facts.crc32, facts.md5, facts.unread, facts.modifiedNs});
        // A file that could not be read, or holds nothing, is no picture to decode.
        if (m_pictures && !facts.unread && facts.size > 0)
            m_pictures->add(num, platform::JoinPath(folder, name));
        ++own.files;
        ++m_files;
        m_bytes += facts.size;
    }

    void leaveFolder() override
    {
        const Folder done = m_open.back();
        m_open.pop_back();
        m_writer.setFolderCount(done.pathNum, done.files);
    }

    // Stores the counts of the folders still open and the volume's counts and size, so that every
    // commit leaves totals that match the rows committed with them.
    void storeCounts() override
    {
        for (const Folder &folder : m_open)
            m_writer.setFolderCount(folder.pathNum, folder.files);
        m_writer.setVolumeTotals(VolumeTotals{m_folders, m_files, m_bytes});
    }

    std::int64_t files() const { return m_files; }
    std::int64_t folders() const { return m_folders; }

private:
    const bool m_withMd5;
    const std::int64_t m_rootPathNum;
    VolumeWriter m_writer;
    PictureStage *m_pictures;
    std::vector<Folder> m_open;
    bool m_entered = false;
    std::int64_t m_files = 0;
    std::int64_t m_bytes = 0;
    std::int64_t m_folders = 1;
};

// After a failed batch the totals kept in memory include rows that were never stored: the stored
// totals and the result are taken from the rows the volume really has. Best effort: on a full
// disk even this may fail, and then the counts of the last good batch stand, which match its rows.
void recountFromRows(db::Connection &db, AddVolumeResult &result)
{
    try {
        RecountVolume(db, result.mediaNum);
    } catch (const Error &) {
    }
    if (const std::optional<VolumeCounts> counts = StoredVolumeCounts(db, result.mediaNum)) {
        result.files = counts->files;
        result.folders = counts->folders;
    }
}

} // namespace

AddVolumeResult AddVolume(const AddVolumeRequest &request, JobProgress &progress, JobReporter &reporter)
{
    if (request.volumeName.isEmpty())
        throw Error(QStringLiteral("A volume needs a name"));
    const FileMaskList leaveOut(request.excludes);
    // A root that cannot be listed would give an empty volume that passes for an empty disk.
    platform::ListDirectory(request.rootPath);
    // What the file system held as the walk began.
    const std::optional<platform::FileSystemFacts> fileSystem = platform::FileSystemOf(request.rootPath);
    Catalogue catalogue(request.databaseDirectory);
    db::Connection &db = catalogue.connection();
    db::WaitingJob waiting(db, &progress);

    AddVolumeResult result;
    NewVolume volume;
    {
        db::Transaction setup(db);
        volume = CreateWalkedVolume(db, request.volumeName, platform::VolumeSerial(request.rootPath),
                                    request.rootPath);
        RecordVolumeWalk(db, volume.mediaNum,
                         VolumeWalk{QDateTime::currentSecsSinceEpoch(), request.excludes, fileSystem});
        setup.commit();
    }
    result.mediaNum = volume.mediaNum;
    progress.setFiles(0);
    EstimateTotalsOfMount(request.rootPath, true, progress);
    progress.setCurrentFolder(QStringLiteral("\\"));

    std::optional<PictureStage> pictures;
    if (request.pictures)
        pictures.emplace(*request.pictures, request.databaseDirectory, volume.mediaNum);
    Cataloguer cataloguer(db, request.withMd5, volume, pictures ? &*pictures : nullptr);
    static_cast<ScanOutcome &>(result) =
        RecordTree(db, request.rootPath, cataloguer, progress, reporter, request.order,
                   ShownFolder::LastEntered, db::Lock::Immediate, leaveOut);
    if (pictures)
        result.pictures = pictures->finish(reporter, result.stopped || !result.failure.isEmpty());
    if (result.stopped)
        catalogue.DeleteSnapshotFiles();
    result.files = cataloguer.files();
    result.folders = cataloguer.folders();
    if (!result.failure.isEmpty()) {
        recountFromRows(db, result);
        // Rows of the batch that failed were rolled back, and their numbers will be handed out again.
        if (pictures) {
            try {
                DropStrayThumbnails(db, request.databaseDirectory, result.mediaNum);
            } catch (const Error &e) {
                result.failure += QStringLiteral("; the thumbnails of the rows not kept stay: ") + e.message();
            }
        }
    } else if (!result.stopped) {
        try {
            MarkVolumeComplete(db, result.mediaNum);
        } catch (const Error &e) {
            result.failure = e.message();
        }
    }
    return result;
}

} // namespace cdk
