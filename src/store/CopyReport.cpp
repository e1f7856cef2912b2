#include "store/CopyReport.h"

#include "platform/Directory.h"
#include "store/Catalogue.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>
#include <unordered_map>

namespace cdk {

namespace {

// Whole tables, read once: a report is about every file, so no index would spare a row. Rows come in
// the table's own order, which is the cheapest to read.
const char *const kVolumes = "SELECT MediaNum, MediaName FROM Media ORDER BY MediaNum";
const char *const kFolders = "SELECT PathNum, Media FROM Paths";
const char *const kCountedFiles = "SELECT coalesce(sum(FilesCount), 0) FROM Media";
const char *const kFiles = "SELECT Num, Path, FileSize, CRC32, MD51, MD52, MD53, MD54, Unread FROM ImageCo";
const char *const kNames = "SELECT Num, Name, Path FROM ImageCo ORDER BY Num";
const char *const kFolder = "SELECT PathString FROM Paths WHERE PathNum = ?1";

using Md5 = std::array<std::int32_t, 4>;

// What a report keeps of a file while it works.
struct Entry
{
    std::int64_t number;
    std::int64_t size;
    std::uint32_t crc32;
    std::int32_t volume; // index in Catalogued::volumes
    Md5 md5;             // all 0 without MD5

    bool hasMd5() const { return md5 != Md5{}; }
};

struct Catalogued
{
    std::vector<std::pair<std::int64_t, QString>> volumes; // MediaNum, name; in number order
    std::vector<Entry> read;                               // files with checksums
    std::vector<Entry> unread;                             // files that could not be read
};

// While it lives the connection's page cache is small: a read of whole tables passes each page once, so
// a large cache would only take memory (64 MiB, page faults included) and give nothing back.
class SmallPageCache final
{
public:
    explicit SmallPageCache(db::Connection &connection) : m_connection(connection)
    {
        db::Statement size = m_connection.prepare("PRAGMA cache_size");
        size.step();
        m_kept = QByteArray::number(size.int64(0));
        m_connection.exec("PRAGMA cache_size = -2048");
    }
    ~SmallPageCache() { m_connection.exec(("PRAGMA cache_size = " + m_kept).constData()); }
    SmallPageCache(const SmallPageCache &) = delete;
    SmallPageCache &operator=(const SmallPageCache &) = delete;

private:
    db::Connection &m_connection;
    QByteArray m_kept;
};

// Reads what a report needs of every volume and file; the caller holds the read transaction, so that
// the tables are seen as they were at one moment.
Catalogued Load(db::Connection &connection)
{
    const SmallPageCache cache(connection);
    Catalogued catalogued;
    std::unordered_map<std::int64_t, std::int32_t> volumeIndex;
    db::Statement volumes = connection.prepare(kVolumes);
    while (volumes.step()) {
        volumeIndex.emplace(volumes.int64(0), std::int32_t(catalogued.volumes.size()));
        catalogued.volumes.emplace_back(volumes.int64(0), volumes.text(1));
    }
    std::unordered_map<std::int64_t, std::int32_t> folderVolume;
    db::Statement folders = connection.prepare(kFolders);
    while (folders.step()) {
        const auto volume = volumeIndex.find(folders.int64(1));
        if (volume != volumeIndex.end())
            folderVolume.emplace(folders.int64(0), volume->second);
    }
    // The stored counts say how many rows come, near enough to spare the growing vector its copies.
    db::Statement counted = connection.prepare(kCountedFiles);
    counted.step();
    catalogued.read.reserve(std::size_t(std::max<std::int64_t>(counted.int64(0), 0)));
    db::Statement files = connection.prepare(kFiles);
    while (files.step()) {
        // A file whose folder or volume has no row belongs to no volume anyone could lose.
        const auto folder = folderVolume.find(files.int64(1));
        if (folder == folderVolume.end())
            continue;
        Entry entry{files.int64(0), files.int64(2), std::uint32_t(files.int32(3)), folder->second,
                    Md5{files.int32(4), files.int32(5), files.int32(6), files.int32(7)}};
        (files.int64(8) != 0 ? catalogued.unread : catalogued.read).push_back(entry);
    }
    return catalogued;
}

// The distinct volumes of the entries [begin, end), sorted.
std::vector<std::int32_t> VolumesOf(std::vector<Entry>::const_iterator begin,
                                    std::vector<Entry>::const_iterator end)
{
    std::vector<std::int32_t> volumes;
    for (auto it = begin; it != end; ++it)
        volumes.push_back(it->volume);
    std::sort(volumes.begin(), volumes.end());
    volumes.erase(std::unique(volumes.begin(), volumes.end()), volumes.end());
    return volumes;
}

// Calls visit(entry, volumes) for every file with a checksum, where `volumes` (sorted, distinct) are
// the volumes holding a copy of it, its own volume among them when it holds one besides the file
// itself or not. Files are grouped by size and CRC32; within a group a file with an MD5 is a copy of
// the files without one and of those with the same MD5, and a file without an MD5 of every file.
template <typename Visit> void ForEachFileWithCopies(std::vector<Entry> &files, Visit &&visit)
{
    // Most groups hold one file: the MD5s are sorted within the groups that hold more.
    std::sort(files.begin(), files.end(), [](const Entry &a, const Entry &b) {
        return a.size != b.size ? a.size < b.size : a.crc32 < b.crc32;
    });
    std::vector<std::int32_t> alone(1);
    for (auto group = files.begin(); group != files.end();) {
        const auto end = std::find_if(group, files.end(), [&](const Entry &e) {
            return e.size != group->size || e.crc32 != group->crc32;
        });
        if (end - group == 1) {
            alone[0] = group->volume;
            visit(*group, alone);
            group = end;
            continue;
        }
        std::sort(group, end, [](const Entry &a, const Entry &b) {
            return std::pair(a.hasMd5(), a.md5) < std::pair(b.hasMd5(), b.md5);
        });
        const auto withMd5 = std::find_if(group, end, [](const Entry &e) { return e.hasMd5(); });
        const std::vector<std::int32_t> all = VolumesOf(group, end);
        const std::vector<std::int32_t> withoutMd5 = VolumesOf(group, withMd5);
        for (auto it = group; it != withMd5; ++it)
            visit(*it, all);
        for (auto same = withMd5; same != end;) {
            const auto sameEnd = std::find_if(same, end, [&](const Entry &e) { return e.md5 != same->md5; });
            std::vector<std::int32_t> holders = VolumesOf(same, sameEnd);
            holders.insert(holders.end(), withoutMd5.begin(), withoutMd5.end());
            std::sort(holders.begin(), holders.end());
            holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
            for (auto it = same; it != sameEnd; ++it)
                visit(*it, holders);
            same = sameEnd;
        }
        group = end;
    }
}

bool HeldElsewhere(const Entry &entry, const std::vector<std::int32_t> &holders)
{
    return holders.size() > 1 || (holders.size() == 1 && holders.front() != entry.volume);
}

} // namespace

SingleCopyReport::SingleCopyReport(Catalogue &catalogue, std::int64_t volume)
{
    db::Connection &connection = catalogue.connection();
    db::Transaction snapshot(connection, db::Lock::Deferred);
    Catalogued catalogued = Load(connection);
    // Totals for the volumes in the report, by their index among all volumes; -1 for the others.
    std::vector<std::int32_t> reported(catalogued.volumes.size(), -1);
    for (std::size_t v = 0; v < catalogued.volumes.size(); ++v) {
        const auto &[number, name] = catalogued.volumes[v];
        if (volume != 0 && number != volume)
            continue;
        reported[v] = std::int32_t(m_volumes.size());
        m_volumes.push_back(VolumeCopies{number, name});
    }
    const auto count = [&](const Entry &entry, bool single, bool unread) {
        const std::int32_t index = reported[std::size_t(entry.volume)];
        if (index < 0)
            return;
        VolumeCopies &totals = m_volumes[std::size_t(index)];
        ++totals.files;
        totals.bytes += entry.size;
        if (!single)
            return;
        ++totals.singleFiles;
        totals.singleBytes += entry.size;
        m_rows.push_back(Row{entry.size, entry.number, index, unread, 0, {}});
    };
    ForEachFileWithCopies(catalogued.read, [&](const Entry &entry, const std::vector<std::int32_t> &holders) {
        count(entry, !HeldElsewhere(entry, holders), false);
    });
    for (const Entry &entry : catalogued.unread)
        count(entry, true, true);
    catalogued = {};

    // The names in one forward pass over the table, instead of a look-up per row all over it.
    std::sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.number < b.number; });
    {
        const SmallPageCache cache(connection);
        db::Statement names = connection.prepare(kNames);
        auto row = m_rows.begin();
        while (row != m_rows.end() && names.step()) {
            if (names.int64(0) != row->number)
                continue;
            row->name = names.text(1);
            row->folder = names.int64(2);
            ++row;
        }
    }
    db::Statement folder = connection.prepare(kFolder);
    for (const Row &row : m_rows) {
        if (m_folders.contains(row.folder))
            continue;
        folder.bind(1, row.folder);
        m_folders.insert(row.folder, folder.step() ? folder.text(0) : QString());
        folder.reset();
    }
    snapshot.commit();
    std::sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) {
        return std::tuple(-a.size, a.volume, a.number) < std::tuple(-b.size, b.volume, b.number);
    });
}

std::vector<SingleCopyFile> SingleCopyReport::rows(std::int64_t first, int max) const
{
    std::vector<SingleCopyFile> page;
    if (first < 0 || first >= count() || max <= 0)
        return page;
    const auto end = m_rows.cbegin() + std::min<std::int64_t>(first + max, count());
    for (auto row = m_rows.cbegin() + first; row != end; ++row) {
        const VolumeCopies &volume = m_volumes[std::size_t(row->volume)];
        page.push_back(SingleCopyFile{row->number, row->size, volume.volume, volume.name,
                                      platform::JoinPath(m_folders.value(row->folder), row->name), row->unread});
    }
    return page;
}

std::vector<ContainedVolume> ContainedVolumes(Catalogue &catalogue)
{
    db::Transaction snapshot(catalogue.connection(), db::Lock::Deferred);
    Catalogued catalogued = Load(catalogue.connection());
    snapshot.commit();
    const std::size_t volumes = catalogued.volumes.size();
    // Per volume: whether every file so far has a copy elsewhere, and on which volumes.
    std::vector<char> contained(volumes, 1);
    std::vector<char> hasFiles(volumes, 0);
    std::vector<std::vector<char>> heldBy(volumes);
    std::vector<std::int64_t> files(volumes, 0), bytes(volumes, 0);
    for (const Entry &entry : catalogued.unread) {
        contained[std::size_t(entry.volume)] = 0;
        hasFiles[std::size_t(entry.volume)] = 1;
    }
    ForEachFileWithCopies(catalogued.read, [&](const Entry &entry, const std::vector<std::int32_t> &holders) {
        const auto own = std::size_t(entry.volume);
        hasFiles[own] = 1;
        ++files[own];
        bytes[own] += entry.size;
        if (!contained[own])
            return;
        if (!HeldElsewhere(entry, holders)) {
            contained[own] = 0;
            heldBy[own].clear();
            return;
        }
        if (heldBy[own].empty())
            heldBy[own].assign(volumes, 0);
        for (const std::int32_t holder : holders)
            heldBy[own][std::size_t(holder)] = 1;
    });
    std::vector<ContainedVolume> result;
    for (std::size_t v = 0; v < volumes; ++v) {
        if (!contained[v] || !hasFiles[v])
            continue;
        ContainedVolume volume{catalogued.volumes[v].first, catalogued.volumes[v].second, files[v], bytes[v], {}};
        for (std::size_t holder = 0; holder < volumes; ++holder) {
            if (holder != v && heldBy[v][holder])
                volume.heldBy.push_back(catalogued.volumes[holder]);
        }
        result.push_back(std::move(volume));
    }
    return result;
}

} // namespace cdk
