/*
 * Wraps the prepared statements of a duplicate check between the attached snapshot (tmp_main,
 * tmp_path, tmp_twin) and the catalogue (ImageCo, Paths, Media). SnapshotCandidates streams
 * snapshot files in CRC32 and size order and keeps only those that some catalogue segment matches.
 * TwinQuery then walks each such file's twins one segment after another, and TwinVolumeLookup
 * describes a twin's volume. VerdictWriter stores each decision beside its local file inside one
 * transaction, and StoredDuplicates reads the matched rows back. The member statements are
 * prepared once in the constructors and reset after use so they can be bound again.
 */
#include "store/DuplicateQueries.h"

#include "store/Catalogue.h"
#include "store/SegmentFilters.h"

namespace cdk {

namespace {

// The snapshot's readable files in the order of their checksums (its indCrc).
const char *const kCandidates = R"sql(
SELECT t.Num, t.Name, tp.PathString, t.FileSize, t.CRC32, t.Md5, t.MD51, t.MD52, t.MD53, t.MD54, t.Device, t.Inode
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
WHERE t.Unread = 0
ORDER BY t.CRC32, t.FileSize
)sql";

// Whether one segment holds a readable file of a given CRC32 and size.
const char *const kTwinInSegment = R"sql(
SELECT 1 FROM ImageCo WHERE (Num >> 18) = ? AND Unread = 0 AND CRC32 = ? AND FileSize = ? LIMIT 1
)sql";

// The readable files of one segment with a given CRC32 and size, in file-number order.
const char *const kTwins = R"sql(
SELECT i.Num, i.Name, p.PathString, i.MD51, i.MD52, i.MD53, i.MD54, p.Media
FROM ImageCo i
JOIN Paths p ON p.PathNum = i.Path
WHERE (i.Num >> 18) = ? AND i.Unread = 0 AND i.CRC32 = ? AND i.FileSize = ?
ORDER BY i.Num
)sql";

// One volume's imported flag, serial, file count and root folder, by its MediaNum.
const char *const kVolume = R"sql(
SELECT m.Imported, m.MediaSerial, m.FilesCount, p.PathString
FROM Media m JOIN Paths p ON p.PathNum = m.MediaPath
WHERE m.MediaNum = ?
)sql";

// The check chose each row's twin and wrote it beside the local file; files without a twin, and
// those whose every twin differs (Match -1), have none.
const char *const kDuplicates = R"sql(
SELECT i.Name, i.FileSize, t.Name, t.FileSize, tp.PathString, m.MediaName, t.Num, p.PathString, t.CRC32, i.CRC32,
       t.Match, t.Within, m.MediaNum, t.Device, t.Inode, t.ModifiedNs, t.IsLink, t.ChangedNs,
       t.TwinDevice, t.TwinInode, t.TwinModifiedNs, t.TwinChangedNs, t.TwinNum
FROM tmp_main t
JOIN tmp_path tp ON tp.PathNum = t.Path
JOIN ImageCo i ON i.Num = t.TwinNum
JOIN Paths p ON p.PathNum = i.Path
JOIN Media m ON m.MediaNum = p.Media
WHERE t.Match >= 0
ORDER BY t.Num
)sql";

// The four MD5 parts sit in consecutive columns from `first`: columns 6 to 9 of kCandidates, 3 to
// 6 of kTwins.
std::array<std::int64_t, 4> Md5At(const db::Statement &query, int first)
{
    return {query.int64(first), query.int64(first + 1), query.int64(first + 2), query.int64(first + 3)};
}

} // namespace

SnapshotCandidates::SnapshotCandidates(db::Connection &connection, CatalogueSegments &segments)
    : m_segments(segments), m_query(connection.prepare(kCandidates)), m_twinInSegment(connection.prepare(kTwinInSegment))
{
}

// Asks only the segments that segmentsFor lists for this key and stops at the first hit; an empty
// list gives false without any query.
bool SnapshotCandidates::hasTwin(std::int32_t crc32, std::int64_t size)
{
    // A segment is matched against Num >> 18, so segment 3 covers file numbers 786432 up to
    // 1048575.
    for (const std::int64_t segment : m_segments.segmentsFor(ChecksumKey(crc32, size))) {
        m_twinInSegment.bindAll(segment, crc32, size);
        const bool found = m_twinInSegment.step();
        // Reset on a hit as well as a miss, so the statement is ready to be bound for the next
        // segment or the next call.
        m_twinInSegment.reset();
        if (found)
            return true;
    }
    return false;
}

bool SnapshotCandidates::next(SnapshotCandidate &candidate)
{
    // Rows whose size and CRC32 no segment holds are skipped here, so a caller sees only files
    // that have at least one twin.
    while (m_query.step()) {
        const std::int64_t size = m_query.int64(3);
        const std::int32_t crc32 = m_query.int32(4);
        if (!hasTwin(crc32, size))
            continue;
        candidate.num = m_query.int64(0);
        candidate.name = m_query.text(1);
        candidate.folder = m_query.text(2);
        candidate.size = size;
        candidate.crc32 = crc32;
        // Column 5 is Md5, the flag; the parts come from MD51 to MD54.
        candidate.withMd5 = m_query.int64(5) != 0;
        candidate.md5 = Md5At(m_query, 6);
        // SQLite keeps only signed 64-bit integers, so device and inode come back as int64 and are
        // taken bit for bit as unsigned.
        candidate.device = std::uint64_t(m_query.int64(10));
        candidate.inode = std::uint64_t(m_query.int64(11));
        return true;
    }
    return false;
}

TwinQuery::TwinQuery(db::Connection &connection, CatalogueSegments &segments)
    : m_segments(segments), m_query(connection.prepare(kTwins))
{
}

// Records the key and its segment list and rewinds to the first segment; m_query itself is not
// reset here, which is why finish() must come before the next start().
void TwinQuery::start(std::int32_t crc32, std::int64_t size)
{
    m_crc32 = crc32;
    m_size = size;
    m_inSegments = m_segments.segmentsFor(ChecksumKey(crc32, size));
    m_next = 0;
    m_open = false;
}

// Binds one segment at a time and steps it; when that segment runs dry it is reset and the next is
// bound. The result is false only after every listed segment is exhausted, and rows come in Num
// order within each segment.
bool TwinQuery::next(CataloguedTwin &twin)
{
    for (;;) {
        if (!m_open) {
            if (m_next == m_inSegments.size())
                return false;
            m_query.bindAll(m_inSegments[m_next++], m_crc32, m_size);
            m_open = true;
        }
        if (m_query.step())
            break;
        m_query.reset();
        m_open = false;
    }
    twin.num = m_query.int64(0);
    twin.name = m_query.text(1);
    twin.folder = m_query.text(2);
    twin.md5 = Md5At(m_query, 3);
    twin.mediaNum = m_query.int64(7);
    return true;
}

void TwinQuery::finish()
{
    m_query.reset();
    m_open = false;
}

TwinVolumeLookup::TwinVolumeLookup(db::Connection &connection) : m_query(connection.prepare(kVolume)) {}

std::optional<TwinVolume> TwinVolumeLookup::find(std::int64_t mediaNum)
{
    // Stays empty when no Media row has this number.
    std::optional<TwinVolume> volume;
    m_query.bind(1, mediaNum);
    if (m_query.step())
        volume = TwinVolume{m_query.int64(0) != 0, std::uint32_t(m_query.int64(1)), m_query.int64(2) > 0,
                            m_query.text(3)};
    m_query.reset();
    return volume;
}

std::vector<WalkedVolume> WalkedVolumes(db::Connection &connection)
{
    // Only volumes that were walked (Imported = 0); the statement is prepared anew on each call.
    db::Statement roots =
        connection.prepare("SELECT m.MediaName, p.PathString, m.MediaSerial, m.FilesCount, m.MediaNum FROM Media m"
                           " JOIN Paths p ON p.PathNum = m.MediaPath WHERE m.Imported = 0 ORDER BY m.MediaNum");
    std::vector<WalkedVolume> volumes;
    while (roots.step())
        volumes.push_back(WalkedVolume{roots.text(0), roots.text(1), std::uint32_t(roots.int64(2)), roots.int64(3) > 0,
                                       roots.int64(4)});
    return volumes;
}

std::int64_t UnreadSnapshotFiles(db::Connection &connection)
{
    db::Statement query = connection.prepare("SELECT count(*) FROM tmp_main WHERE Unread = 1");
    // count(*) always yields one row, so the step's result is not checked.
    query.step();
    return query.int64(0);
}

VerdictWriter::VerdictWriter(db::Connection &connection)
    : m_transaction(connection, db::Lock::Deferred),
      m_store(connection.prepare("UPDATE tmp_main SET Match = ?, TwinNum = ?, Within = ?, TwinDevice = ?, TwinInode = ?,"
                                 " TwinModifiedNs = ?, TwinChangedNs = ? WHERE Num = ?")),
      m_storeTwin(connection.prepare("INSERT INTO tmp_twin (Num, Device, Inode) VALUES (?, ?, ?)"))
{
}

void VerdictWriter::store(const StoredVerdict &verdict)
{
    // The binding order follows the placeholders, with Num last for the WHERE; a Num that is not
    // in tmp_main updates nothing.
    m_store
        .bindAll(verdict.match, verdict.twinNum, int(verdict.within), std::int64_t(verdict.twinDevice),
                 std::int64_t(verdict.twinInode), verdict.twinModifiedNs, verdict.twinChangedNs, verdict.num)
        .run();
}

void VerdictWriter::storeTwinInFolder(std::int64_t num, std::uint64_t device, std::uint64_t inode)
{
    m_storeTwin.bindAll(num, std::int64_t(device), std::int64_t(inode)).run();
}

void VerdictWriter::commit()
{
    m_transaction.commit();
}

StoredDuplicates::StoredDuplicates(db::Connection &connection)
    : m_query(connection.prepare(kDuplicates)),
      m_twinsInFolder(connection.prepare("SELECT Device, Inode FROM tmp_twin WHERE Num = ?"))
{
}

bool StoredDuplicates::next(StoredDuplicate &row)
{
    // Only rows whose Match is 0 or more get here, in tmp_main Num order.
    if (!m_query.step())
        return false;
    // Columns 0 to 3 are the catalogue file's name and size first, then the local file's.
    row.twinName = m_query.text(0);
    row.twinSize = m_query.int64(1);
    row.localName = m_query.text(2);
    row.localSize = m_query.int64(3);
    row.localFolder = m_query.text(4);
    row.volumeName = m_query.text(5);
    row.localNum = m_query.int64(6);
    row.twinFolder = m_query.text(7);
    // Column 8 is the snapshot's CRC32 and column 9 the catalogue's.
    row.localCrc32 = m_query.int32(8);
    row.twinCrc32 = m_query.int32(9);
    row.match = int(m_query.int64(10));
    row.within = m_query.int64(11) != 0;
    row.twinVolumeNumber = m_query.int64(12);
    row.localDevice = std::uint64_t(m_query.int64(13));
    row.localInode = std::uint64_t(m_query.int64(14));
    row.localModifiedNs = m_query.int64(15);
    row.localIsLink = m_query.int64(16) != 0;
    row.localChangedNs = m_query.int64(17);
    row.twinDevice = std::uint64_t(m_query.int64(18));
    row.twinInode = std::uint64_t(m_query.int64(19));
    row.twinModifiedNs = m_query.int64(20);
    row.twinChangedNs = m_query.int64(21);
    row.twinNum = m_query.int64(22);
    // Cleared so that a reused row does not carry the last row's in-folder twins.
    row.twinsInFolder.clear();
    // Only files whose twins all lie in the checked folder have tmp_twin rows to read.
    if (row.within) {
        m_twinsInFolder.bind(1, row.localNum);
        while (m_twinsInFolder.step())
            row.twinsInFolder.emplace_back(std::uint64_t(m_twinsInFolder.int64(0)),
                                           std::uint64_t(m_twinsInFolder.int64(1)));
        m_twinsInFolder.reset();
    }
    return true;
}

std::vector<QByteArray> DuplicateCheckQueries()
{
    // Returns the raw SQL text of the three statements the check runs once per candidate file or
    // once per segment.
    return {kCandidates, kTwinInSegment, kTwins};
}

} // namespace cdk
