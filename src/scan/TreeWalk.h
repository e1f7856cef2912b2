#pragma once

#include "core/FileMask.h"
#include "scan/ScanJob.h"
#include "store/Database.h"

#include <QStringList>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace cdk {

// What a walk does with the folders and files it meets.
class TreeVisitor
{
public:
    virtual ~TreeVisitor() = default;
    // The folder could be listed and its entries follow.
    virtual void enterFolder(const QString &folder) = 0;
    virtual void file(const QString &folder, const platform::DirEntry &entry) = 0;
    virtual void leaveFolder(const QString &folder) = 0;
};

// Walks `root` depth-first: each subfolder is walked the moment it is met in its parent's listing.
// Only regular files reach the visitor; links to folders are not followed and file systems
// mounted below the root are not entered (a folder on the same file system with a device number
// of its own, such as a btrfs subvolume, is walked). The trash folders at the root of a mounted
// file system (.Trash, .Trash-UID) are left out: they hold what the user threw away. A folder that
// cannot be listed is reported and left out with its subtree; a root that cannot be listed throws
// IoError, since an empty result would pass for an empty folder. Files and folders whose names match
// `leaveOut` are passed over as if they were not there: such a folder is not even listed. The stop
// request is read after every entry. Returns false when stopped; an exception of the visitor ends the
// walk and goes on to the caller.
bool WalkTree(const QString &root, TreeVisitor &visitor, const JobProgress &progress, JobReporter &reporter,
              const EntryOrder &order = {}, const FileMaskList &leaveOut = FileMaskList());

// Hands every report of a walk on to `next`, and remembers the folders it left out, with why: what the
// catalogue holds below such a folder could not be read, which is not the same as gone.
class SkippedFolders final : public JobReporter
{
public:
    explicit SkippedFolders(JobReporter &next) : m_next(next) {}

    void fileFailed(const QString &statusText, const QString &reason) override;
    void folderSkipped(const QString &folder, const QString &reason) override;

    // The folders left out, as the walk named them.
    QStringList folders() const;
    // Why the folder at `path`, or one above it, was left out; none when it was not.
    std::optional<QString> reasonFor(const QString &path) const;

private:
    JobReporter &m_next;
    std::vector<std::pair<QString, QString>> m_folders; // folder, reason
};

// What a recording walk keeps of one file. The walking thread learns what the listing tells and
// whether the file is to be read; the file is read on a reading thread, and the whole travels on to
// the recording thread.
struct FileFacts
{
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{};
    // The file could not be read: its CRC32 and MD5 are the stored zeros, not checksums, and must
    // never match anything.
    bool unread = false;
    // What reading the file took in, for the job's progress.
    std::int64_t bytesRead = 0;
    // For a folder snapshot, whose actions later check that each file is still the one examined: who
    // the file is (a link's own identity for a link).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool isLink = false;
    // Set by examine to have the file's checksums read, and its MD5 too (withMd5). Once read, `read`
    // still says the contents were read (or tried: see unread) and withMd5 whether md5 holds a digest.
    bool read = false;
    bool withMd5 = false;
    // For an update: the stored row of the file of this name in its folder (0 when there is none) and
    // what that row says of the content; and, when the file was read, whether what was read differs.
    std::int64_t storedNum = 0;
    struct
    {
        std::int64_t size = 0;
        std::int32_t crc32 = 0;
        std::array<std::int32_t, 4> md5{};
        bool unread = false;
    } stored;
    bool contentChanged = false;
};

// The parts of a walk that records what it meets. The walking thread lists the folders; two
// reading threads read the files, two at once, each hashing many small files together; a fourth
// thread writes the rows, in walk order. So the database's work runs beside the reading instead of
// adding to it, and a scan takes about as long as its reading.
class TreeRecorder
{
public:
    virtual ~TreeRecorder() = default;

    // Walking thread: what is to be recorded of a file as the listing tells it; sets `read` (and
    // `withMd5`) when its checksums are needed. Reads nothing.
    virtual FileFacts examine(const QString &folder, const platform::DirEntry &entry) = 0;
    // Reading threads, two at once: a file that examine had read has been read, or could not be
    // (unread). May change `facts` and nothing else.
    virtual void wasRead(FileFacts &) const {}
    // The status line that tells of a file that could not be read.
    virtual QString readFailureText(const QString &name) const = 0;

    // Recording thread, in the order the walk met them.
    virtual void enterFolder(const QString &folder) = 0;
    virtual void record(const QString &folder, const QString &name, const FileFacts &facts) = 0;
    virtual void leaveFolder() = 0;
    // Writes the totals kept in memory (file counts) so that they match the rows written so far;
    // runs before every commit.
    virtual void storeCounts() = 0;
};

// Which folder the progress shows as the current one.
enum class ShownFolder {
    LastEntered,
    OfLastFile,
};

// A walk of a whole mount takes the file system's own count of used files, and for a walk that reads
// every file its used bytes, as its totals, so that it can show a share done and a time left before
// it has seen everything; the walk raises them wherever it passes them. A plain folder has no such
// count, and its walk shows none.
void EstimateTotalsOfMount(const QString &root, bool readsEveryFile, JobProgress &progress);

// Walks `root` and records it through `db` in batches. Stopped or failed, what was examined is
// recorded and committed with its counts; a failure is said in the outcome, never thrown. The
// outcome's files and folders are for the caller to fill in from what the recorder wrote.
// A stop is honoured inside a large file too; that file and every later one are then not recorded.
// Failures to read a file are told to `reporter` on the calling thread, in walk order. The batch is open
// only while rows are written, never while a file is read. `lock` is Deferred for a recorder that
// writes only scratch tables (the attached snapshot, an update's temporary tables), so that it never
// holds the catalogue's write lock. `leaveOut` as for WalkTree.
ScanOutcome RecordTree(db::Connection &db, const QString &root, TreeRecorder &recorder, JobProgress &progress,
                       JobReporter &reporter, const EntryOrder &order, ShownFolder shown,
                       db::Lock lock = db::Lock::Immediate, const FileMaskList &leaveOut = FileMaskList());

} // namespace cdk
