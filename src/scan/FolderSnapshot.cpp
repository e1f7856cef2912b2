#include "scan/FolderSnapshot.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"

#include <sys/stat.h>

#include <unordered_map>

namespace cdk {

namespace {

// Whether a readable catalogued file has a size, and whether one such file has an MD5: what
// decides if a local file is read, and with MD5.
const char *const kSizeKnown =
    "SELECT 1 FROM ImageCo WHERE (Num >> 18) IN Segments AND FileSize = ? AND Unread = 0 LIMIT 1";
const char *const kSizeHasMd5 =
    "SELECT 1 FROM ImageCo INDEXED BY indMd5Size WHERE (Num >> 18) IN Segments AND FileSize = ?"
    " AND Unread = 0 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0) LIMIT 1";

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
          m_sizeKnown(lookup.prepare(
OverSegments(lookup, kSizeKnown).constData())),
          m_sizeHasMd5(lookup.prepare(
OverSegments(lookup, kSizeHasMd5).constData())),
          m_addFolder(db.prepare("INSERT INTO tmp_path (PathString, FilesCount) VALUES (?, 0)")),
          m_addFile(
              db.prepare("INSERT INTO tmp_main (Name, Path, FileSize, CRC32, Unread, Md5, MD51, MD52, MD53,"
                         " MD54, Device, Inode, ModifiedNs, ChangedNs, IsLink)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")),
          m_setFolderCount(db.prepare("UPDATE tmp_path SET FilesCount = ? WHERE PathNum = ?"))
    {
    }

    FileFacts examine(const QString &folder, const platform::DirEntry &entry) override
    {
        FileFacts facts;
        facts.size = entry.size;
        facts.device = entry.device;
        facts.inode = entry.inode;
        facts.modifiedNs = entry.modifiedNs;
        facts.changedNs = entry.changedNs;
        const SizeAnswer answer = lookUpSize(entry.size);
        if (!answer.catalogued)
            return facts;
        const QString path = platform::JoinPath(folder, entry.name);
        noteLink(path, facts);
        facts.read = true;
        // Where a twin may have an MD5, the one read yields both sums, so the MD5 that verifies the
        // match costs no second read.
        ReadChecksums(path, entry.size, answer.withMd5, facts, m_reporter,
                      QStringLiteral("Error in file: ") + entry.name);
        facts.withMd5 = answer.withMd5 && !facts.unread;
        return facts;
    }

    void enterFolder(const QString &) override { m_open.push_back(Folder{}); }

    void record(const QString &folder, const QString &name, const FileFacts &facts) override
    {
        const SnapshotRead read = facts.unread ? SnapshotRead::Failed
                                  : facts.read ? SnapshotRead::Read
                                               : SnapshotRead::NoSizeMatch;
        Folder &own = m_open.back();
        if (own.pathNum == 0) {
            m_addFolder.bind(1, folder).run();
            own.pathNum = m_db.lastInsertRowId();
            ++m_folders;
        }
        m_addFile
            .bindAll(name, own.pathNum, facts.size, facts.crc32, int(read), int(facts.withMd5), facts.md5[0],
                     facts.md5[1], facts.md5[2], facts.md5[3], std::int64_t(facts.device),
                     std::int64_t(facts.inode), facts.modifiedNs, facts.changedNs, int(facts.isLink))
            .run();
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
    struct SizeAnswer
    {
        bool catalogued = false; // some readable catalogued file has this size
        bool withMd5 = false;    // and one of them has an MD5
    };

    static bool found(db::Statement &query, std::int64_t size)
    {
        query.bind(1, size);
        const bool hit = query.step();
        query.reset();
        return hit;
    }

    // A file whose size no catalogued file has cannot have a twin: it need not be read. A folder's
    // files often share sizes, so answers are kept; the cap bounds the memory on any tree.
    SizeAnswer lookUpSize(std::int64_t size)
    {
        if (const auto known = m_sizes.find(size); known != m_sizes.end())
            return known->second;
        if (m_sizes.size() == kMaxSizesKept)
            m_sizes.clear();
        SizeAnswer answer;
        answer.catalogued = found(m_sizeKnown, size);
        answer.withMd5 = answer.catalogued && found(m_sizeHasMd5, size);
        m_sizes.emplace(size, answer);
        return answer;
    }

    // The listing describes what a link points to; an action on a link acts on the link, so the
    // link is who must still be there when it runs.
    static void noteLink(const QString &path, FileFacts &facts)
    {
        struct stat st;
        if (lstat(ToNativeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            facts.device = st.st_dev;
            facts.inode = st.st_ino;
            facts.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            facts.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
            facts.isLink = true;
        }
    }

    static constexpr std::size_t kMaxSizesKept = 1 << 16;

    db::Connection &m_db;
    JobReporter &m_reporter;
    db::Statement m_sizeKnown;
    db::Statement m_sizeHasMd5;
    std::unordered_map<std::int64_t, SizeAnswer> m_sizes;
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

std::vector<QByteArray> FolderSnapshotQueries()
{
    return {kSizeKnown, kSizeHasMd5};
}

} // namespace cdk
