#include "scan/VolumeCataloguer.h"

#include "core/Error.h"
#include "platform/Volumes.h"
#include "scan/Checksum.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

struct Folder
{
    std::int64_t pathNum;
    std::int64_t files = 0;
};

class Cataloguer final : public RecordingVisitor
{
public:
    Cataloguer(Catalogue &catalogue, const AddVolumeRequest &request, std::int64_t mediaNum,
               std::int64_t rootPathNum, JobProgress &progress, JobReporter &reporter)
        : m_db(catalogue.connection()), m_request(request), m_mediaNum(mediaNum), m_rootPathNum(rootPathNum),
          m_progress(progress), m_reporter(reporter),
          m_addFolder(m_db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")),
          m_addFile(m_db.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?)")),
          m_setFolderCount(m_db.prepare("UPDATE Paths SET FilesCount = ? WHERE PathNum = ?")),
          m_setVolumeCount(m_db.prepare("UPDATE Media SET FilesCount = ? WHERE MediaNum = ?"))
    {
    }

    // Stores the counts of the folders still open and of the volume, so that every commit
    // leaves counts that match the rows committed with them.
    void storeCounts() override
    {
        for (const Folder &folder : m_open)
            m_setFolderCount.bindAll(folder.files, folder.pathNum).run();
        m_setVolumeCount.bindAll(m_files, m_mediaNum).run();
    }

    void enterFolder(const QString &folder) override
    {
        std::int64_t pathNum = m_rootPathNum;
        // The root's row was made with the volume; every other folder gets its own row now.
        if (m_entered) {
            m_addFolder.bindAll(folder, m_mediaNum).run();
            pathNum = m_db.lastInsertRowId();
            ++m_folders;
        }
        m_entered = true;
        m_open.push_back(Folder{pathNum});
        m_progress.setCurrentFolder(folder);
    }

    void file(const QString &folder, const platform::DirEntry &entry) override
    {
        Folder &own = m_open.back();
        ++own.files;

        std::int32_t crc = 0;
        std::array<std::int32_t, 4> md5{};
        const QString path = platform::JoinPath(folder, entry.name);
        try {
            if (m_request.withMd5) {
                Md5Digest digest{};
                crc = FileCrc32Md5(path, digest, entry.size);
                md5 = Md5ToStored(digest);
            } else {
                crc = FileCrc32(path, entry.size);
            }
        } catch (const IoError &e) {
            m_reporter.fileFailed(QStringLiteral("Error occuped on file: ") + entry.name, e.message());
        }
        m_addFile.bindAll(entry.name, own.pathNum, entry.size, crc, md5[0], md5[1], md5[2], md5[3]).run();
        ++m_files;
        m_progress.setFiles(m_files);
        rowWritten();
    }

    void leaveFolder(const QString &) override
    {
        const Folder done = m_open.back();
        m_open.pop_back();
        m_setFolderCount.bindAll(done.files, done.pathNum).run();
    }

    std::int64_t files() const { return m_files; }
    std::int64_t folders() const { return m_folders; }

private:
    db::Connection &m_db;
    const AddVolumeRequest &m_request;
    const std::int64_t m_mediaNum;
    const std::int64_t m_rootPathNum;
    JobProgress &m_progress;
    JobReporter &m_reporter;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    db::Statement m_setFolderCount;
    db::Statement m_setVolumeCount;
    std::vector<Folder> m_open;
    bool m_entered = false;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 1;
};

} // namespace

AddVolumeResult AddVolume(const AddVolumeRequest &request, JobProgress &progress, JobReporter &reporter)
{
    if (request.volumeName.isEmpty())
        throw Error(QStringLiteral("A volume needs a name"));
    Catalogue catalogue(request.databaseDirectory);
    db::Connection &db = catalogue.connection();

    AddVolumeResult result;
    std::int64_t rootPathNum = 0;
    {
        db::Transaction setup(db);
        db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial)"
                   " VALUES (0, ?, 0, 'Default volume description', ?)")
            .bindAll(request.volumeName, std::int64_t(std::int32_t(platform::VolumeSerial(request.rootPath))))
            .run();
        result.mediaNum = db.lastInsertRowId();
        db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")
            .bindAll(request.rootPath, result.mediaNum)
            .run();
        rootPathNum = db.lastInsertRowId();
        db.prepare("UPDATE Media SET MediaPath = ? WHERE MediaNum = ?").bindAll(rootPathNum, result.mediaNum).run();
        setup.commit();
    }
    progress.setFiles(0);
    progress.setCurrentFolder(QStringLiteral("\\"));

    Cataloguer cataloguer(catalogue, request, result.mediaNum, rootPathNum, progress, reporter);
    static_cast<ScanOutcome &>(result) = RecordTree(db, request.rootPath, cataloguer, progress, reporter, request.order);
    if (result.stopped)
        catalogue.DeleteSnapshotFiles();
    result.files = cataloguer.files();
    result.folders = cataloguer.folders();
    return result;
}

} // namespace cdk
