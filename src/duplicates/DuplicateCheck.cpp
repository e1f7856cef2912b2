#include "duplicates/DuplicateCheck.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "duplicates/DuplicateQuery.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/HeldFile.h"
#include "platform/UniqueFd.h"
#include "platform/Volumes.h"
#include "scan/FolderSnapshot.h"
#include "store/Catalogue.h"
#include "store/MissingFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QHash>
#include <QSet>

namespace cdk {

namespace {

// The local files are taken in the order of their checksums (the snapshot's indCrc), so the look-ups
// in each segment of the catalogue move forward through its index: in a large catalogue, every
// index page is then read once, not once per file.
const char *const kCandidates = R"sql(
SELECT t.Num, t.Name, tp.PathString, t.FileSize, t.CRC32, t.Md5, t.MD51, t.MD52, t.MD53, t.MD54, t.Device, t.Inode
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
WHERE t.Unread = 0
  AND EXISTS (SELECT 1 FROM ImageCo i
              WHERE (i.Num >> 18) IN Segments AND i.CRC32 = t.CRC32 AND i.FileSize = t.FileSize AND i.Unread = 0)
ORDER BY t.CRC32, t.FileSize
)sql";

// Twins are taken one at a time in file-number order, so a file with thousands of twins (empty
// files have them) costs only the few looked at.
const char *const kTwins = R"sql(
SELECT i.Num, i.Name, p.PathString, i.MD51, i.MD52, i.MD53, i.MD54, p.Media
FROM ImageCo i
JOIN Paths p ON p.PathNum = i.Path
WHERE (i.Num >> 18) IN Segments AND i.CRC32 = ? AND i.FileSize = ? AND i.Unread = 0
ORDER BY i.Num >> 18, i.Num
)sql";

const char *const kVolume = R"sql(
SELECT m.Imported, m.MediaSerial, m.FilesCount, p.PathString
FROM Media m JOIN Paths p ON p.PathNum = m.MediaPath
WHERE m.MediaNum = ?
)sql";

constexpr int kDiffers = -1;

bool IsInside(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    const QString below = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(below);
}

// The folder's path without links, or nothing when it cannot be resolved.
QString RealPath(const QString &folder)
{
    char *resolved = ::realpath(ToNativeName(folder).constData(), nullptr);
    if (!resolved)
        return {};
    const QString real = FromNativeName(resolved);
    std::free(resolved);
    return real;
}

// A file opened for the byte comparison, read in whole blocks.
class ComparedFile final
{
public:
    explicit ComparedFile(const QString &path)
        : m_path(path), m_fd(::open(ToNativeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd.get() < 0)
            throw IoError(QStringLiteral("Cannot open %1: %2").arg(path, qt_error_string(errno)));
        ::posix_fadvise(m_fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    // Fills `buffer` as far as the file allows; returns the bytes read.
    std::size_t fill(std::uint8_t *buffer, std::size_t count)
    {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = ::read(m_fd.get(), buffer + done, count - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw IoError(QStringLiteral("Cannot read %1: %2").arg(m_path, qt_error_string(errno)));
            if (got == 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    QString m_path;
    platform::UniqueFd m_fd;
};

struct LocalFile
{
    std::int64_t num = 0;
    QString path;
    QString folder;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    bool withMd5 = false;
    std::array<std::int64_t, 4> md5{};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct Verdict
{
    std::int64_t num = 0;
    int match = kDiffers;
    std::int64_t twinNum = 0;
    bool within = false;
    platform::FileStamp twin;                       // the chosen twin, when its volume is mounted
    std::vector<platform::FileStamp> twinsInFolder; // of a file within the folder: its twins there
};

enum class Bytes { Equal, Differ, Unknown };

// A catalogued volume as a check sees it.
struct VolumeState
{
    bool imported = false; // read from a file: its paths name nothing on this machine
    bool mounted = false;  // walked, and there now where it was walked
};

class Verifier final
{
public:
    Verifier(db::Connection &db, const QString &folder, JobProgress &progress, JobReporter &reporter)
        : m_folder(folder), m_realFolder(RealPath(folder)), m_progress(progress), m_reporter(reporter),
          m_twins(db.prepare(OverSegments(db, kTwins).constData())), m_volume(db.prepare(kVolume)),
          m_left(new std::uint8_t[platform::kReadBlockSize]),
          m_right(new std::uint8_t[platform::kReadBlockSize])
    {
    }

    // The file's row: its first twin by number that is not the file itself, not gone from its
    // mounted volume and not known to differ. Nothing when every twin is the file itself.
    std::optional<Verdict> verify(const LocalFile &local)
    {
        Verdict verdict{local.num, kDiffers, 0, true, {}, {}};
        bool chosen = false;
        bool sawOther = false;
        m_twins.bindAll(local.crc32, local.size);
        while (!(chosen && !verdict.within) && m_twins.step()) {
            const QString twinPath = platform::JoinPath(m_twins.text(2), m_twins.text(1));
            const VolumeState volume = volumeState(m_twins.int64(7));
            std::optional<platform::FileStamp> twin;
            if (!volume.imported) {
                // A walked volume's path may lead to the local file itself, mounted or not.
                if (twinPath == local.path && volume.mounted)
                    continue;
                twin = platform::StampOfTarget(twinPath);
                if (twin && twin->device == local.device && twin->inode == local.inode)
                    continue; // the same file reached by another path
            }
            if (volume.mounted && (!twin || !twin->isRegular || twin->size != local.size)) {
                // Catalogued, but no longer there as it was: no copy of anything.
                m_gone.insert(m_twins.int64(0));
                continue;
            }
            sawOther = true;
            const bool inside = volume.mounted && isInside(m_twins.text(2));
            if (!chosen) {
                const int match = strength(local, twinPath, volume.mounted);
                if (match == kDiffers || m_progress.stopRequested())
                    continue;
                chosen = true;
                verdict.match = match;
                verdict.twinNum = m_twins.int64(0);
                verdict.within = inside;
                if (volume.mounted)
                    verdict.twin = *twin;
                if (inside)
                    verdict.twinsInFolder.push_back(*twin);
            } else if (!inside) {
                verdict.within = false;
            } else if (strength(local, twinPath, true) != kDiffers) {
                // Another copy in the folder: one of the copies that an action must leave.
                verdict.twinsInFolder.push_back(*twin);
            }
        }
        m_twins.reset();
        if (!verdict.within)
            verdict.twinsInFolder.clear();
        if (!sawOther)
            return std::nullopt;
        return verdict;
    }

    // Catalogued twins that were found gone from their mounted volume.
    std::int64_t gone() const { return std::int64_t(m_gone.size()); }

private:
    VolumeState volumeState(std::int64_t mediaNum)
    {
        if (const auto known = m_volumes.constFind(mediaNum); known != m_volumes.cend())
            return *known;
        VolumeState state;
        m_volume.bind(1, mediaNum);
        if (m_volume.step()) {
            state.imported = m_volume.int64(0) != 0;
            state.mounted = !state.imported && platform::VolumeIsPresent(m_volume.text(3), quint32(m_volume.int64(1)),
                                                                         m_volume.int64(2) > 0);
        }
        m_volume.reset();
        m_volumes.insert(mediaNum, state);
        return state;
    }

    // A mounted volume may have been added by another path to the same folders (a link, a bind
    // mount): where the twin is there, where it really lies decides.
    bool isInside(const QString &twinFolder) const
    {
        if (IsInside(twinFolder, m_folder))
            return true;
        if (m_realFolder.isEmpty())
            return false;
        const QString real = RealPath(twinFolder);
        return !real.isEmpty() && IsInside(real, m_realFolder);
    }

    int strength(const LocalFile &local, const QString &twinPath, bool twinMounted)
    {
        int match = int(MatchStrength::SizeCrc32);
        const std::array<std::int64_t, 4> twinMd5{m_twins.int64(3), m_twins.int64(4), m_twins.int64(5),
                                                  m_twins.int64(6)};
        if (local.withMd5 && twinMd5 != std::array<std::int64_t, 4>{}) {
            if (twinMd5 != local.md5)
                return kDiffers;
            match = int(MatchStrength::Md5);
        }
        if (twinMounted) {
            switch (compareBytes(local, twinPath)) {
            case Bytes::Equal:
                return int(MatchStrength::Identical);
            case Bytes::Differ:
                return kDiffers;
            case Bytes::Unknown:
                break;
            }
        }
        return match;
    }

    Bytes compareBytes(const LocalFile &local, const QString &twinPath)
    {
        m_progress.setCurrentFolder(local.folder);
        try {
            ComparedFile left(local.path);
            ComparedFile right(twinPath);
            for (;;) {
                if (m_progress.stopRequested())
                    return Bytes::Unknown;
                const std::size_t got = left.fill(m_left.get(), platform::kReadBlockSize);
                const std::size_t other = right.fill(m_right.get(), platform::kReadBlockSize);
                if (got != other || std::memcmp(m_left.get(), m_right.get(), got) != 0)
                    return Bytes::Differ;
                if (got < platform::kReadBlockSize)
                    return Bytes::Equal;
            }
        } catch (const IoError &e) {
            m_reporter.fileFailed(QStringLiteral("Error in file: ") + local.path, e.message());
            return Bytes::Unknown;
        }
    }

    const QString &m_folder;
    const QString m_realFolder;
    JobProgress &m_progress;
    JobReporter &m_reporter;
    db::Statement m_twins;
    db::Statement m_volume;
    QHash<std::int64_t, VolumeState> m_volumes;
    QSet<std::int64_t> m_gone;
    std::unique_ptr<std::uint8_t[]> m_left;
    std::unique_ptr<std::uint8_t[]> m_right;
};

std::int64_t Count(db::Connection &db, const char *sql)
{
    db::Statement query = db.prepare(sql);
    query.step();
    return query.int64(0);
}

} // namespace

std::vector<VolumeHoldingFolder> VolumesHoldingFolder(Catalogue &catalogue, const QString &folder)
{
    // Only a walked volume that is there now can hold the folder: an imported one names no folder
    // of this machine, and an absent one's files are elsewhere.
    db::Statement roots = catalogue.connection().prepare(
        "SELECT m.MediaName, p.PathString, m.MediaSerial, m.FilesCount, m.MediaNum FROM Media m"
        " JOIN Paths p ON p.PathNum = m.MediaPath WHERE m.Imported = 0 ORDER BY m.MediaNum");
    const QString realFolder = RealPath(folder);
    std::vector<VolumeHoldingFolder> volumes;
    while (roots.step()) {
        const QString root = roots.text(1);
        if (!IsInside(folder, root)) {
            const QString realRoot = RealPath(root);
            if (realRoot.isEmpty() || !IsInside(realFolder, realRoot))
                continue;
        }
        if (platform::VolumeIsPresent(root, quint32(roots.int64(2)), roots.int64(3) > 0))
            volumes.push_back(VolumeHoldingFolder{roots.int64(4), roots.text(0), root});
    }
    return volumes;
}

DuplicateCheckResult CheckFolderForDuplicates(const DuplicateCheckRequest &request, JobProgress &progress,
                                              JobReporter &reporter)
{
    DuplicateCheckResult result;
    static_cast<ScanOutcome &>(result) = TakeFolderSnapshot(
        SnapshotRequest{request.databaseDirectory, request.folder, request.order}, progress, reporter);
    if (result.stopped)
        return result;
    Catalogue catalogue(request.databaseDirectory);
    // A check that failed has no rows to show: the snapshot goes at once, not with the results.
    if (!result.failure.isEmpty()) {
        catalogue.DeleteSnapshotFiles();
        return result;
    }
    db::Connection &db = catalogue.connection();
    try {
        catalogue.AttachSnapshot();
        for (const VolumeHoldingFolder &volume : VolumesHoldingFolder(catalogue, request.folder))
            result.volumesHoldingFolder << volume.name;
        result.unreadable = Count(db, "SELECT count(*) FROM tmp_main WHERE Unread = 1");

        std::vector<Verdict> verdicts;
        {
            Verifier verifier(db, request.folder, progress, reporter);
            db::Statement candidates = db.prepare(OverSegments(db, kCandidates).constData());
            while (candidates.step()) {
                if (progress.stopRequested()) {
                    result.stopped = true;
                    break;
                }
                LocalFile local;
                local.num = candidates.int64(0);
                local.folder = candidates.text(2);
                local.path = platform::JoinPath(local.folder, candidates.text(1));
                local.size = candidates.int64(3);
                local.crc32 = candidates.int32(4);
                local.withMd5 = candidates.int64(5) != 0;
                local.md5 = {candidates.int64(6), candidates.int64(7), candidates.int64(8),
                             candidates.int64(9)};
                local.device = std::uint64_t(candidates.int64(10));
                local.inode = std::uint64_t(candidates.int64(11));
                if (const std::optional<Verdict> verdict = verifier.verify(local))
                    verdicts.push_back(*verdict);
            }
            result.gone = verifier.gone();
        }
        if (result.stopped || progress.stopRequested()) {
            result.stopped = true;
            catalogue.DeleteSnapshotFiles();
            return result;
        }

        // Only the snapshot is written: a deferred transaction leaves the catalogue unlocked.
        db.exec("BEGIN");
        try {
            db::Statement store = db.prepare(
                "UPDATE tmp_main SET Match = ?, TwinNum = ?, Within = ?, TwinDevice = ?, TwinInode = ?,"
                " TwinModifiedNs = ?, TwinChangedNs = ? WHERE Num = ?");
            db::Statement storeTwin = db.prepare("INSERT INTO tmp_twin (Num, Device, Inode) VALUES (?, ?, ?)");
            for (const Verdict &verdict : verdicts) {
                store
                    .bindAll(verdict.match, verdict.twinNum, int(verdict.within), std::int64_t(verdict.twin.device),
                             std::int64_t(verdict.twin.inode), verdict.twin.modifiedNs, verdict.twin.changedNs,
                             verdict.num)
                    .run();
                for (const platform::FileStamp &twin : verdict.twinsInFolder)
                    storeTwin.bindAll(verdict.num, std::int64_t(twin.device), std::int64_t(twin.inode)).run();
                if (verdict.match == kDiffers) {
                    ++result.differing;
                } else {
                    ++result.duplicates;
                    result.withinFolder += verdict.within;
                }
            }
            db.exec("COMMIT");
            result.missing = CountMissingFiles(catalogue);
        } catch (...) {
            db.exec("ROLLBACK");
            throw;
        }
    } catch (const DbError &e) {
        result.failure = e.message();
        catalogue.DeleteSnapshotFiles();
    }
    return result;
}

std::vector<QByteArray> DuplicateCheckQueries()
{
    return {kCandidates, kTwins};
}

} // namespace cdk
