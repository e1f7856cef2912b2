#include "scan/FolderSnapshot.h"

#include "core/Error.h"
#include "platform/HeldFile.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"
#include "store/SnapshotStore.h"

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
    Snapshotter(db::Connection &lookup, db::Connection &db) : m_sizes(lookup), m_writer(db)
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
        facts.withMd5 = answer.withMd5;
        return facts;
    }

    QString readFailureText(const QString &name) const override
    {
        return QStringLiteral("Error in file: ") + name;
    }

    void enterFolder(const QString &) override { m_open.push_back(Folder{}); }

    void record(const QString &folder, const QString &name, const FileFacts &facts) override
    {
        const SnapshotRead read = facts.unread ? SnapshotRead::Failed
                                  : facts.read ? SnapshotRead::Read
                                               : SnapshotRead::NoSizeMatch;
        Folder &own = m_open.back();
        if (own.pathNum == 0) {
            own.pathNum = m_writer.addFolder(folder);
            ++m_folders;
        }
        m_writer.addFile(SnapshotFile{name, own.pathNum, facts.size, facts.crc32, int(read), facts.withMd5,
                                      facts.md5, facts.device, facts.inode, facts.modifiedNs, facts.changedNs,
                                      facts.isLink});
        ++own.files;
        ++m_files;
    }

    void leaveFolder() override
    {
        const Folder done = m_open.back();
        m_open.pop_back();
        if (done.pathNum != 0)
            m_writer.setFolderCount(done.pathNum, done.files);
    }

    void storeCounts() override
    {
        for (const Folder &folder : m_open) {
            if (folder.pathNum != 0)
                m_writer.setFolderCount(folder.pathNum, folder.files);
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

    // A file whose size no catalogued file has cannot have a twin: it need not be read. A folder's
    // files often share sizes, so answers are kept; the cap bounds the memory on any tree.
    SizeAnswer lookUpSize(std::int64_t size)
    {
        if (const auto known = m_answers.find(size); known != m_answers.end())
            return known->second;
        if (m_answers.size() == kMaxSizesKept)
            m_answers.clear();
        SizeAnswer answer;
        answer.catalogued = m_sizes.known(size);
        answer.withMd5 = answer.catalogued && m_sizes.withMd5(size);
        m_answers.emplace(size, answer);
        return answer;
    }

    // The listing describes what a link points to; an action on a link acts on the link, so the
    // link is who must still be there when it runs.
    static void noteLink(const QString &path, FileFacts &facts)
    {
        const std::optional<platform::FileStamp> link = platform::StampOfName(path);
        if (link && link->isLink) {
            facts.device = link->device;
            facts.inode = link->inode;
            facts.modifiedNs = link->modifiedNs;
            facts.changedNs = link->changedNs;
            facts.isLink = true;
        }
    }

    static constexpr std::size_t kMaxSizesKept = 1 << 16;

    CatalogueSizes m_sizes;
    SnapshotWriter m_writer;
    std::unordered_map<std::int64_t, SizeAnswer> m_answers;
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
    // Only files of a size the catalogue holds are read, so the share done follows the files.
    EstimateTotalsOfMount(request.folder, false, progress);
    progress.setCurrentFolder(QStringLiteral("\\"));

    Snapshotter snapshotter(lookup.connection(), catalogue.connection());
    ScanOutcome outcome = RecordTree(catalogue.connection(), request.folder, snapshotter, progress, reporter,
                                     request.order, ShownFolder::OfLastFile, db::Lock::Deferred);
    if (outcome.stopped)
        catalogue.DeleteSnapshotFiles();
    outcome.files = snapshotter.files();
    outcome.folders = snapshotter.folders();
    return outcome;
}

} // namespace cdk
