#include "duplicates/DuplicateCheck.h"

#include "core/Error.h"
#include "duplicates/DuplicateQuery.h"
#include "duplicates/SimilarPictureCheck.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/HeldFile.h"
#include "platform/Volumes.h"
#include "scan/FolderSnapshot.h"
#include "store/Catalogue.h"
#include "store/DuplicateQueries.h"
#include "store/MissingFiles.h"
#include "store/SegmentFilters.h"

#include <array>
#include <cstring>
#include <memory>

#include <QHash>
#include <QSet>

namespace cdk {

namespace {

constexpr int kDiffers = -1;

bool IsInside(const QString &path, const QString &folder)
{
    if (path == folder)
        return true;
    const QString below = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(below);
}

// A candidate of the snapshot with its full path.
struct LocalFile : SnapshotCandidate
{
    QString path;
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
    Verifier(db::Connection &db, CatalogueSegments &segments, const QString &folder, JobProgress &progress,
             JobReporter &reporter)
        : m_folder(folder), m_realFolder(platform::RealPath(folder)), m_progress(progress), m_reporter(reporter),
          m_twins(db, segments), m_volume(db),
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
        CataloguedTwin row;
        m_twins.start(local.crc32, local.size);
        while (!(chosen && !verdict.within) && m_twins.next(row)) {
            const QString twinPath = platform::JoinPath(row.folder, row.name);
            const VolumeState volume = volumeState(row.mediaNum);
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
                m_gone.insert(row.num);
                continue;
            }
            sawOther = true;
            const bool inside = volume.mounted && isInside(row.folder);
            if (!chosen) {
                const int match = strength(local, row, twinPath, volume.mounted);
                if (match == kDiffers || m_progress.stopRequested())
                    continue;
                chosen = true;
                verdict.match = match;
                verdict.twinNum = row.num;
                verdict.within = inside;
                if (volume.mounted)
                    verdict.twin = *twin;
                if (inside)
                    verdict.twinsInFolder.push_back(*twin);
            } else if (!inside) {
                verdict.within = false;
            } else if (strength(local, row, twinPath, true) != kDiffers) {
                // Another copy in the folder: one of the copies that an action must leave.
                verdict.twinsInFolder.push_back(*twin);
            }
        }
        m_twins.finish();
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
        if (const std::optional<TwinVolume> volume = m_volume.find(mediaNum)) {
            state.imported = volume->imported;
            state.mounted =
                !state.imported && platform::VolumeIsPresent(volume->root, volume->serial, volume->hasFiles);
        }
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
        const QString real = platform::RealPath(twinFolder);
        return !real.isEmpty() && IsInside(real, m_realFolder);
    }

    int strength(const LocalFile &local, const CataloguedTwin &twin, const QString &twinPath, bool twinMounted)
    {
        int match = int(MatchStrength::SizeCrc32);
        if (local.withMd5 && twin.md5 != std::array<std::int64_t, 4>{}) {
            if (twin.md5 != local.md5)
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
            platform::SequentialFile left(local.path);
            platform::SequentialFile right(twinPath);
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
    TwinQuery m_twins;
    TwinVolumeLookup m_volume;
    QHash<std::int64_t, VolumeState> m_volumes;
    QSet<std::int64_t> m_gone;
    std::unique_ptr<std::uint8_t[]> m_left;
    std::unique_ptr<std::uint8_t[]> m_right;
};

} // namespace

std::vector<VolumeHoldingFolder> VolumesHoldingFolder(Catalogue &catalogue, const QString &folder)
{
    // Only a walked volume that is there now can hold the folder: an imported one names no folder
    // of this machine, and an absent one's files are elsewhere.
    const QString realFolder = platform::RealPath(folder);
    std::vector<VolumeHoldingFolder> volumes;
    for (const WalkedVolume &volume : WalkedVolumes(catalogue.connection())) {
        if (!IsInside(folder, volume.root)) {
            const QString realRoot = platform::RealPath(volume.root);
            if (realRoot.isEmpty() || !IsInside(realFolder, realRoot))
                continue;
        }
        if (platform::VolumeIsPresent(volume.root, volume.serial, volume.hasFiles))
            volumes.push_back(VolumeHoldingFolder{volume.num, volume.name, volume.root});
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
        std::vector<std::int64_t> holdingFolder;
        for (const VolumeHoldingFolder &volume : VolumesHoldingFolder(catalogue, request.folder)) {
            result.volumesHoldingFolder << volume.name;
            holdingFolder.push_back(volume.number);
        }
        result.unreadable = UnreadSnapshotFiles(db);

        std::vector<Verdict> verdicts;
        {
            CatalogueSegments segments(db, CatalogueSegments::Kind::Checksums);
            Verifier verifier(db, segments, request.folder, progress, reporter);
            SnapshotCandidates candidates(db, segments);
            LocalFile local;
            while (candidates.next(local)) {
                if (progress.stopRequested()) {
                    result.stopped = true;
                    break;
                }
                local.path = platform::JoinPath(local.folder, local.name);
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

        // Only the snapshot is written: the catalogue stays unlocked.
        VerdictWriter writer(db);
        for (const Verdict &verdict : verdicts) {
            writer.store(StoredVerdict{verdict.num, verdict.match, verdict.twinNum, verdict.within,
                                       verdict.twin.device, verdict.twin.inode, verdict.twin.modifiedNs,
                                       verdict.twin.changedNs});
            for (const platform::FileStamp &twin : verdict.twinsInFolder)
                writer.storeTwinInFolder(verdict.num, twin.device, twin.inode);
            if (verdict.match == kDiffers) {
                ++result.differing;
            } else {
                ++result.duplicates;
                result.withinFolder += verdict.within;
            }
        }
        writer.commit();
        result.missing = CountMissingFiles(catalogue);
        if (request.pictures) {
            try {
                result.similar = FindSimilarPictures(catalogue, request.folder, holdingFolder, *request.pictures,
                                                     request.grayDistortion, request.colorDistortion, progress,
                                                     reporter);
            } catch (const DbError &e) {
                // The copies found stand: thumbnails that cannot be read fail the look for similar
                // pictures, which is said, not the whole check.
                reporter.fileFailed(QStringLiteral("Cannot look for similar pictures"), e.message());
            }
            if (progress.stopRequested()) {
                result.stopped = true;
                catalogue.DeleteSnapshotFiles();
            }
        }
    } catch (const DbError &e) {
        result.failure = e.message();
        catalogue.DeleteSnapshotFiles();
    }
    return result;
}

} // namespace cdk
