#include "scan/FolderSnapshot.h"

#include "core/Error.h"
#include "scan/Checksum.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"

#include <unordered_map>

namespace cdk {

namespace {

struct Folder
{
    std::int64_t pathNum = 0; // 0 until the folder's first file is recorded
    std::int64_t files = 0;
};

class Snapshotter final : public TreeRecorder
{
public:
    // `lookup` serves the walking thread, `db` the recording thread: a connection each.
    Snapshotter(db::Connection &lookup, db::Connection &db, JobReporter &reporter)
        : m_db(db), m_reporter(reporter),
          m_sizeKnown(lookup.prepare("SELECT 1 FROM ImageCo WHERE FileSize = ? LIMIT 1")),
          m_addFolder(db.prepare("INSERT INTO tmp_path (PathString, FilesCount) VALUES (?, 0)")),
          m_addFile(db.prepare("INSERT INTO tmp_main (Name, Path, FileSize, CRC32) VALUES (?, ?, ?, ?)")),
          m_setFolderCount(db.prepare("UPDATE tmp_path SET FilesCount = ? WHERE PathNum = ?"))
    {
    }

    FileFacts examine(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts;
        facts.size = entry.size;
        if (sizeIsCatalogued(entry.size)) {
            try {
                facts.crc32 = FileCrc32(platform::JoinPath(folder, entry.name), entry.size);
            } catch (const IoError &e) {
                m_reporter.fileFailed(QStringLiteral("Error in file: ") + entry.name, e.message());
            }
        }
        return facts;
    }

    void enterFolder(const QString &) override { m_open.push_back(Folder{}); }

    void record(const QString &folder, const QString &name, const FileFacts &facts) override
    {
        Folder &own = m_open.back();
        if (own.pathNum == 0) {
            m_addFolder.bind(1, folder).run();
            own.pathNum = m_db.lastInsertRowId();
            ++m_folders;
        }
        m_addFile.bindAll(name, own.pathNum, facts.size, facts.crc32).run();
        ++own.files;
        ++m_files;
    }

    void leaveFolder() override
    {
        const Folder done = m_open.back();
        m_open.pop_back();
        if (done.pathNum != 0)
            m_setFolderCount.bindAll(done.files, done.pathNum).run();
    }

    void storeCounts() override
    {
        for (const Folder &folder : m_open) {
            if (folder.pathNum != 0)
                m_setFolderCount.bindAll(folder.files, folder.pathNum).run();
        }
    }

    std::int64_t files() const { return m_files; }
    std::int64_t folders() const { return m_folders; }

private:
    // A file whose size no catalogued file has cannot have a twin: it need not be read. A folder's
    // files often share sizes, so answers are kept; the cap bounds the memory on any tree.
    bool sizeIsCatalogued(std::int64_t size)
    {
        if (const auto known = m_sizes.find(size); known != m_sizes.end())
            return known->second;
        if (m_sizes.size() == kMaxSizesKept)
            m_sizes.clear();
        m_sizeKnown.bind(1, size);
        const bool known = m_sizeKnown.step();
        m_sizeKnown.reset();
        m_sizes.emplace(size, known);
        return known;
    }

    static constexpr std::size_t kMaxSizesKept = 1 << 16;

    db::Connection &m_db;
    JobReporter &m_reporter;
    db::Statement m_sizeKnown;
    std::unordered_map<std::int64_t, bool> m_sizes;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    db::Statement m_setFolderCount;
    std::vector<Folder> m_open;
    std::int64_t m_files = 0;
    std::int64_t m_folders = 0;
};

} // namespace

ScanOutcome TakeFolderSnapshot(const SnapshotRequest &request, JobProgress &progress, JobReporter &reporter)
{
    Catalogue catalogue(request.databaseDirectory);
    catalogue.PrepareSnapshotTables();
    Catalogue lookup(request.databaseDirectory);
    progress.setFiles(0);
    progress.setCurrentFolder(QStringLiteral("\\"));

    Snapshotter snapshotter(lookup.connection(), catalogue.connection(), reporter);
    ScanOutcome outcome = RecordTree(catalogue.connection(), request.folder, snapshotter, progress, reporter,
                                     request.order, ShownFolder::OfLastFile, db::Lock::Deferred);
    if (outcome.stopped)
        catalogue.DeleteSnapshotFiles();
    outcome.files = snapshotter.files();
    outcome.folders = snapshotter.folders();
    return outcome;
}

} // namespace cdk
