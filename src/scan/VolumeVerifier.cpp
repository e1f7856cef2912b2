#include "scan/VolumeVerifier.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "platform/FileReader.h"
#include "platform/Volumes.h"
#include "scan/Checksum.h"
#include "scan/ChecksumBatch.h"
#include "scan/TreeWalk.h"
#include "store/Catalogue.h"
#include "store/CatalogueBrowser.h"
#include "store/VolumeFiles.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <thread>

namespace cdk {

QString FindingName(Finding finding)
{
    switch (finding) {
    case Finding::Decayed:
        return QStringLiteral("decayed");
    case Finding::Changed:
        return QStringLiteral("changed");
    case Finding::Missing:
        return QStringLiteral("missing");
    case Finding::Unreadable:
        return QStringLiteral("unreadable");
    case Finding::New:
        return QStringLiteral("new");
    case Finding::Unchecked:
        return QStringLiteral("unchecked");
    }
    return {};
}

std::int64_t &VerifyCounts::of(Finding finding)
{
    switch (finding) {
    case Finding::Decayed:
        return decayed;
    case Finding::Changed:
        return changed;
    case Finding::Missing:
        return missing;
    case Finding::Unreadable:
        return unreadable;
    case Finding::New:
        return newFiles;
    case Finding::Unchecked:
        return unchecked;
    }
    return unchanged;
}

QString VerifyCounts::summary() const
{
    QString text = QStringLiteral("%1 unchanged, %2 decayed, %3 changed, %4 missing, %5 unreadable, %6 new")
                       .arg(unchanged)
                       .arg(decayed)
                       .arg(changed)
                       .arg(missing)
                       .arg(unreadable)
                       .arg(newFiles);
    // Only a volume with files that could not be read when it was added has these.
    if (unchecked > 0)
        text += QStringLiteral(", %1 unchecked").arg(unchecked);
    return text;
}

namespace {

class Verifier final : public TreeVisitor
{
public:
    Verifier(Catalogue &catalogue, std::int64_t volume, const QString &storedRoot, const QString &diskRoot,
             JobProgress &progress, VerifyListener &listener, VerifyCounts &counts)
        : m_files(catalogue, volume), m_storedRoot(storedRoot), m_diskRoot(diskRoot), m_progress(progress),
          m_listener(listener), m_counts(counts), m_folders(m_files.folders())
    {
    }

    void enterFolder(const QString &folder) override
    {
        settleQueued();
        m_progress.setCurrentFolder(folder);
        Open open;
        {
            const auto it = m_folders.constFind(platform::Rebased(folder, m_diskRoot, m_storedRoot));
            if (it != m_folders.constEnd()) {
                m_visited.insert(it.value());
                open.files = m_files.filesIn(it.value());
                open.seen.assign(open.files.size(), false);
                for (std::size_t i = open.files.size(); i-- > 0;)
                    open.byName.insert(open.files[i].name, i);
            }
        }
        m_open.push_back(std::move(open));
    }

    void file(const QString &folder, const platform::DirEntry &entry) override
    {
        Open &open = m_open.back();
        const QString path = platform::JoinPath(folder, entry.name);
        // A name recorded twice (an imported list may hold that) matches once; the other is missing.
        const auto it = open.byName.constFind(entry.name);
        if (it == open.byName.constEnd() || open.seen[it.value()]) {
            Queued queued;
            queued.file.finding = Finding::New;
            queued.file.path = path;
            queued.file.size = entry.size;
            m_queued.push_back(std::move(queued));
            return;
        }
        open.seen[it.value()] = true;
        const StoredFile &stored = open.files[it.value()];
        Queued queued{{}, stored, path, entry.size, entry.modifiedNs, kNotRead};
        // A new size says enough: reading the file would tell nothing more.
        if (entry.size == stored.size) {
            // What was met before the stop is told; this file is not reached.
            if (m_progress.stopRequested()) {
                settleQueued();
                throw platform::ReadStopped{};
            }
            if (entry.size >= std::int64_t(platform::kReadBlockSize)) {
                // Read alone, so that its progress shows block by block and a stop is honoured inside it.
                settleQueued();
                const FileToSum read = readLarge(queued);
                settle(queued, &read);
                return;
            }
            queued.sum = m_sums.size();
            m_sums.push_back(FileToSum{path, entry.size, entry.listed, withMd5(stored), 0, {}, false, {}});
            m_queuedBytes += entry.size;
        }
        m_queued.push_back(std::move(queued));
        if (m_queued.size() >= kQueuedFiles || m_queuedBytes >= kQueuedBytes)
            settleQueued();
    }

    void leaveFolder(const QString &folder) override
    {
        settleQueued();
        Open open = std::move(m_open.back());
        m_open.pop_back();
        // A folder left on a stop was not listed to its end: what was not met in it is unknown.
        if (m_progress.stopRequested()) {
            m_stopSeen = true;
            return;
        }
        for (std::size_t i = 0; i < open.files.size(); ++i) {
            if (!open.seen[i])
                notOnDisk(open.files[i], platform::JoinPath(folder, open.files[i].name), std::nullopt);
        }
    }

    // The recorded folders the walk never entered: gone from the disk, or left out as unreadable.
    void foldersNotEntered(const SkippedFolders &skipped)
    {
        std::vector<std::pair<std::int64_t, QString>> left;
        for (auto it = m_folders.constBegin(); it != m_folders.constEnd(); ++it) {
            if (!m_visited.contains(it.value()))
                left.emplace_back(it.value(), it.key());
        }
        std::sort(left.begin(), left.end());
        for (const auto &[pathNum, storedFolder] : left) {
            const QString folder = platform::LiesWithin(storedFolder, m_storedRoot)
                                       ? platform::Rebased(storedFolder, m_storedRoot, m_diskRoot)
                                       : storedFolder;
            const std::optional<QString> reason = skipped.reasonFor(folder);
            for (const StoredFile &file : m_files.filesIn(pathNum))
                notOnDisk(file, platform::JoinPath(folder, file.name), reason);
        }
    }

    bool stopSeen() const { return m_stopSeen; }

private:
    struct Open
    {
        std::vector<StoredFile> files;
        QHash<QString, std::size_t> byName;
        std::vector<bool> seen;
    };

    // A file met by the walk and not yet told: a new one as it is told, or a recorded one to compare
    // with what is read of it (the sum of that index in m_sums; kNotRead when its size differs).
    struct Queued
    {
        VerifiedFile file;
        std::optional<StoredFile> stored;
        QString path;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::size_t sum = kNotRead;
    };
    static constexpr std::size_t kNotRead = std::numeric_limits<std::size_t>::max();
    // Enough small files to keep the MD5 lanes and two cores busy, few enough that findings are told
    // soon after their files were met.
    static constexpr std::size_t kQueuedFiles = 512;
    static constexpr std::int64_t kQueuedBytes = 4 * 1024 * 1024;
    // Below this a second thread costs more than it saves.
    static constexpr std::size_t kFewFiles = 32;

    static bool withMd5(const StoredFile &stored) { return !stored.unread && stored.hasMd5(); }

    // Reads the queued small files, half of them (by bytes) on a second thread, and tells what was
    // found of every queued file in walk order.
    void settleQueued()
    {
        const std::span<FileToSum> sums(m_sums);
        std::size_t half = 0;
        for (std::int64_t bytes = 0; half < sums.size() && 2 * bytes < m_queuedBytes; ++half)
            bytes += sums[half].size;
        if (half >= kFewFiles && half < sums.size()) {
            const std::atomic<bool> &stop = m_progress.stopFlag();
            std::thread other([&stop, first = sums.first(half)] {
                const platform::StopReadsWhen stopReads(stop);
                ReadChecksumsOf(first);
            });
            ReadChecksumsOf(sums.subspan(half));
            other.join();
        } else {
            ReadChecksumsOf(sums);
        }
        for (const Queued &queued : m_queued) {
            if (queued.stored)
                settle(queued, queued.sum == kNotRead ? nullptr : &m_sums[queued.sum]);
            else
                tell(queued.file);
        }
        m_queued.clear();
        m_sums.clear();
        m_queuedBytes = 0;
    }

    // Reads a large file on the walking thread, its progress shown block by block.
    FileToSum readLarge(const Queued &queued)
    {
        const bool md5 = withMd5(*queued.stored);
        FileToSum sum{queued.path, queued.size, {}, md5, 0, {}, false, {}};
        Checksummer sums(md5);
        try {
            std::int64_t read = 0;
            platform::ReadFileBlocks(
                queued.path,
                [&](const std::uint8_t *data, std::size_t count) {
                    sums.update(data, count);
                    read += std::int64_t(count);
                    m_progress.setBytes(m_bytesDone + read);
                },
                queued.size);
            sum.crc32 = sums.crc32();
            sum.md5 = sums.md5();
        } catch (const IoError &e) {
            sum.unread = true;
            sum.failure = e.message();
        }
        return sum;
    }

    // Tells what was found of a recorded file, from what was read of it (none when its size differs).
    void settle(const Queued &queued, const FileToSum *read)
    {
        const StoredFile &stored = *queued.stored;
        const std::optional<Finding> finding = judge(stored, queued.modifiedNs, read);
        if (finding) {
            VerifiedFile file = Recorded(*finding, queued.path, stored, queued.size, read ? read->failure : QString());
            if (read && !read->unread) {
                file.foundCrc32 = read->crc32;
                if (withMd5(stored))
                    file.foundMd5 = Md5ToStored(read->md5);
            }
            tell(file);
        } else
            ++m_counts.unchanged;
        done(stored);
    }

    // None when the file is as recorded.
    static std::optional<Finding> judge(const StoredFile &stored, std::int64_t modifiedNs, const FileToSum *read)
    {
        if (!read)
            return Finding::Changed;
        if (read->unread)
            return Finding::Unreadable;
        const bool timeChanged = stored.modifiedNs && *stored.modifiedNs != modifiedNs;
        if (stored.unread)
            return timeChanged ? Finding::Changed : Finding::Unchecked;
        const bool sameContent =
            read->crc32 == stored.crc32 && (!withMd5(stored) || Md5ToStored(read->md5) == stored.md5);
        if (sameContent)
            return std::nullopt;
        return timeChanged ? Finding::Changed : Finding::Decayed;
    }

    void notOnDisk(const StoredFile &stored, const QString &path, const std::optional<QString> &unreadable)
    {
        tell(Recorded(unreadable ? Finding::Unreadable : Finding::Missing, path, stored, 0,
                      unreadable.value_or(QString())));
        done(stored);
    }

    // What is told of a recorded file, with what its record holds.
    static VerifiedFile Recorded(Finding finding, const QString &path, const StoredFile &stored, std::int64_t size,
                                 const QString &reason)
    {
        VerifiedFile file;
        file.finding = finding;
        file.path = path;
        file.number = stored.number;
        file.storedSize = stored.size;
        file.size = size;
        file.storedTimeKnown = stored.modifiedNs.has_value();
        file.reason = reason;
        if (!stored.unread) {
            file.storedCrc32 = stored.crc32;
            file.storedMd5 = stored.md5;
        }
        return file;
    }

    void tell(const VerifiedFile &file)
    {
        ++m_counts.of(file.finding);
        m_listener.found(file);
    }

    // One more recorded file dealt with, whether it was read or not.
    void done(const StoredFile &stored)
    {
        m_bytesDone += stored.size;
        m_progress.setBytes(m_bytesDone);
        m_progress.setFiles(++m_filesDone);
    }

    VolumeFiles m_files;
    const QString m_storedRoot;
    const QString m_diskRoot;
    JobProgress &m_progress;
    VerifyListener &m_listener;
    VerifyCounts &m_counts;
    const QHash<QString, std::int64_t> m_folders;
    QSet<std::int64_t> m_visited;
    std::vector<Open> m_open;
    std::vector<Queued> m_queued;
    std::vector<FileToSum> m_sums;
    std::int64_t m_queuedBytes = 0;
    std::int64_t m_filesDone = 0;
    std::int64_t m_bytesDone = 0;
    bool m_stopSeen = false;
};

QString SerialText(quint32 serial)
{
    return QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

VerifyVolumeResult VerifyVolume(const VerifyVolumeRequest &request, JobProgress &progress,
                                JobReporter &reporter, VerifyListener &listener)
{
    Catalogue catalogue(request.databaseDirectory, Catalogue::OpenMode::ExistingOnly);
    // The one write, the verification's summary, may wait for another writer: shown, and stoppable.
    db::WaitingJob waiting(catalogue.connection(), &progress);
    CatalogueBrowser browser(catalogue);
    const std::optional<VolumeInfo> volume = browser.volume(request.volume);
    if (!volume)
        throw Error(QStringLiteral("There is no volume %1 in the catalogue").arg(request.volume));
    VerifyVolumeResult result;
    result.root = request.rootPath.isEmpty() ? volume->root : request.rootPath;
    if (result.root.isEmpty())
        throw Error(QStringLiteral("The catalogue does not say where volume \"%1\" was; give the folder where it"
                                   " is mounted")
                        .arg(volume->name));
    // A volume read from a disk carries the disk's serial: verifying another disk, or the empty folder
    // a disk is mounted on when it is not plugged in, would report every file missing.
    if (volume->serial != 0) {
        const quint32 wanted = quint32(volume->serial);
        const quint32 there = platform::VolumeSerial(result.root);
        if (there != wanted)
            throw Error(
                there == 0 ? QStringLiteral("No disk with the serial %1 of volume \"%2\" is mounted at %3; give the"
                                            " folder where it is mounted")
                                 .arg(SerialText(wanted), volume->name, result.root)
                           : QStringLiteral("%3 holds another disk (serial %4) than volume \"%2\" (serial %1)")
                                 .arg(SerialText(wanted), volume->name, result.root, SerialText(there)));
    }
    // A root that cannot be listed would pass for a disk whose every file is missing.
    platform::ListDirectory(result.root);

    const std::int64_t startedAt = QDateTime::currentSecsSinceEpoch();
    const Totals totals = browser.volumeTotals(request.volume);
    progress.setTotals(totals.files, totals.bytes);
    progress.setFiles(0);
    progress.setBytes(0);

    SkippedFolders skipped(reporter);
    try {
        Verifier verifier(catalogue, request.volume, volume->root.isEmpty() ? result.root : volume->root,
                          result.root, progress, listener, result.counts);
        const platform::StopReadsWhen stopReads(progress.stopFlag());
        const bool walked = WalkTree(result.root, verifier, progress, skipped, request.order);
        result.stopped = !walked || verifier.stopSeen();
        if (!result.stopped)
            verifier.foldersNotEntered(skipped);
        result.files = progress.files();
    } catch (const platform::ReadStopped &) {
        result.stopped = true;
    } catch (const Error &e) {
        result.failure = e.message();
    }
    if (result.stopped || !result.failure.isEmpty())
        return result;
    try {
        RecordVerification(catalogue, request.volume, Verification{startedAt, result.counts.summary()});
        result.verifiedAt = startedAt;
    } catch (const Error &e) {
        // A stop while waiting for another writer is a stop: nothing was stored.
        if (progress.stopRequested())
            result.stopped = true;
        else
            result.failure = e.message();
    }
    return result;
}

} // namespace cdk
