#include "scan/VolumeCataloguer.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/Volumes.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"
#include "store/VolumeUpdate.h"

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
    Cataloguer(db::Connection &db, bool withMd5, std::int64_t mediaNum, std::int64_t rootPathNum,
               JobReporter &reporter)
        : m_db(db), m_withMd5(withMd5), m_mediaNum(mediaNum), m_rootPathNum(rootPathNum),
          m_reporter(reporter),
          m_addFolder(m_db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")),
          m_addFile(m_db.prepare("INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54,"
                                 " Unread, ModTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          m_setFolderCount(m_db.prepare("UPDATE Paths SET FilesCount = ? WHERE PathNum = ?")),
          m_setVolumeTotals(m_db.prepare(
              "UPDATE Media SET FoldersCount = ?, FilesCount = ?, TotalSize = ? WHERE MediaNum = ?"))
    {
    }

    FileFacts examine(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts;
        facts.size = entry.size;
        facts.modifiedNs = entry.modifiedNs;
        ReadChecksums(platform::JoinPath(folder, entry.name), entry.size, m_withMd5, facts, m_reporter,
                      QStringLiteral("Error occuped on file: ") + entry.name);
        return facts;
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
    }

    void record(const QString &, const QString &name, const FileFacts &facts) override
    {
        Folder &own = m_open.back();
        m_addFile
            .bindAll(name, own.pathNum, facts.size, facts.crc32, facts.md5[0], facts.md5[1], facts.md5[2],
                     facts.md5[3], std::int64_t(facts.unread), facts.modifiedNs)
            .run();
        ++own.files;
        ++m_files;
        m_bytes += facts.size;
    }

    void leaveFolder() override
    {
        const Folder done = m_open.back();
        m_open.pop_back();
        m_setFolderCount.bindAll(done.files, done.pathNum).run();
    }

    // Stores the counts of the folders still open and the volume's counts and size, so that every
    // commit leaves totals that match the rows committed with them.
    void storeCounts() override
    {
        for (const Folder &folder : m_open)
            m_setFolderCount.bindAll(folder.files, folder.pathNum).run();
        m_setVolumeTotals.bindAll(m_folders, m_files, m_bytes, m_mediaNum).run();
    }

    std::int64_t files() const { return m_files; }
    std::int64_t folders() const { return m_folders; }

private:
    db::Connection &m_db;
    const bool m_withMd5;
    const std::int64_t m_mediaNum;
    const std::int64_t m_rootPathNum;
    JobReporter &m_reporter;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    db::Statement m_setFolderCount;
    db::Statement m_setVolumeTotals;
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
        db::Transaction recount(db);
        db.prepare("UPDATE Paths SET FilesCount ="
                   " (SELECT count(*) FROM ImageCo WHERE ImageCo.Path = Paths.PathNum) WHERE Media = ?")
            .bindAll(result.mediaNum)
            .run();
        db.prepare("UPDATE Media SET (FilesCount, TotalSize) = (SELECT count(*), coalesce(sum(i.FileSize), 0)"
                   " FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = Media.MediaNum),"
                   " FoldersCount = (SELECT count(*) FROM Paths WHERE Media = MediaNum) WHERE MediaNum = ?")
            .bindAll(result.mediaNum)
            .run();
        recount.commit();
    } catch (const Error &) {
    }
    db::Statement files = db.prepare("SELECT FilesCount, FoldersCount FROM Media WHERE MediaNum = ?");
    if (files.bindAll(result.mediaNum).step()) {
        result.files = files.int64(0);
        result.folders = files.int64(1);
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
    std::int64_t rootPathNum = 0;
    {
        db::Transaction setup(db);
        // The serial keeps its 32 bits in the signed form the column has always held. The volume
        // counts as unfinished until its walk has ended: a stop, a failure or a killed process
        // leave it marked so.
        db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Complete)"
                   " VALUES (0, ?, 0, 'Default volume description', ?, 0)")
            .bindAll(request.volumeName, std::int64_t(std::int32_t(platform::VolumeSerial(request.rootPath))))
            .run();
        result.mediaNum = db.lastInsertRowId();
        RecordVolumeWalk(db, result.mediaNum,
                         VolumeWalk{QDateTime::currentSecsSinceEpoch(), request.excludes, fileSystem});
        db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")
            .bindAll(request.rootPath, result.mediaNum)
            .run();
        rootPathNum = db.lastInsertRowId();
        db.prepare("UPDATE Media SET MediaPath = ?, FoldersCount = 1 WHERE MediaNum = ?")
            .bindAll(rootPathNum, result.mediaNum)
            .run();
        setup.commit();
    }
    progress.setFiles(0);
    progress.setCurrentFolder(QStringLiteral("\\"));

    Cataloguer cataloguer(db, request.withMd5, result.mediaNum, rootPathNum, reporter);
    static_cast<ScanOutcome &>(result) =
        RecordTree(db, request.rootPath, cataloguer, progress, reporter, request.order,
                   ShownFolder::LastEntered, db::Lock::Immediate, leaveOut);
    if (result.stopped)
        catalogue.DeleteSnapshotFiles();
    result.files = cataloguer.files();
    result.folders = cataloguer.folders();
    if (!result.failure.isEmpty()) {
        recountFromRows(db, result);
    } else if (!result.stopped) {
        try {
            db.prepare("UPDATE Media SET Complete = 1 WHERE MediaNum = ?").bindAll(result.mediaNum).run();
        } catch (const Error &e) {
            result.failure = e.message();
        }
    }
    return result;
}

} // namespace cdk
