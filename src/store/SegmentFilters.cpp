/*
 * Keeps a bit filter for each full segment of the catalogue (Num >> 18), so that a search by
 * checksum or size can skip segments that surely hold no match. SealFullSegments builds the
 * filters of segments not yet stored, AddToSegmentFilters adds later files to stored ones, and
 * CatalogueSegments loads one kind of filter and lists the segments that may hold a key. Keys are
 * tagged hashes, and filters are stored as little-endian words in SegmentFilters.
 */
#include "store/SegmentFilters.h"

#include "core/Job.h"
#include "core/Error.h"
#include "store/Catalogue.h"

#include <algorithm>
#include <cstring>

namespace cdk {

namespace {

// Ten bits and six probes a key: about one key in a hundred that a segment lacks is taken for one it
// may hold, so a look-up in forty full segments seeks in fewer than one of them for nothing.
constexpr std::size_t kBitsPerKey = 10;
constexpr int kProbes = 6;
// Larger than any segment's keys need; a stored blob beyond it is no filter of this program's.
constexpr qsizetype kMaxBytes = qsizetype(kBitsPerKey) * 2 * (qsizetype(1) << kSegmentBits) / 8 + 64;

// Xor-shifts and multiplications by odd constants, each step invertible, spread every input bit
// over all 64 output bits. add and mayHold need this because they take positions from the whole
// key and the step from its high half.
std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// The keys of the two kinds of filter differ by a tag, so a size never passes for a checksum.
std::uint64_t Key(std::uint64_t tag, std::uint64_t a, std::uint64_t b)
{
    // The tag joins a before the first mix and b is folded in before the second, so the same
    // values under different tags give unrelated keys.
    return Mix(Mix(a * 0x9e3779b97f4a7c15ULL + tag) ^ b);
}

// The readable files of one segment: their (CRC32, size) pairs, and their sizes with whether they
// have an MD5: the pairs from indCrcSize alone, the sizes with an MD5 through indMd5Size, which holds
// only the files that have one.
const char *const kSegmentChecksums =
    "SELECT CRC32, FileSize FROM ImageCo WHERE (Num >> 18) = ? AND Unread = 0";
const char *const kSegmentSizesWithMd5 =
    "SELECT FileSize FROM ImageCo INDEXED BY indMd5Size WHERE (Num >> 18) = ?"
    " AND Unread = 0 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0)";

KeyFilter FilterOf(std::vector<std::uint64_t> &keys)
{
    // Dropping duplicates sizes the filter by distinct keys: 1000 files of 3 sizes give 3 keys, so
    // (30 + 63) / 64 = 1 word.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    KeyFilter filter(keys.size());
    for (const std::uint64_t key : keys)
        filter.add(key);
    return filter;
}

void SealSegment(db::Connection &connection, std::int64_t segment)
{
    std::vector<std::uint64_t> checksums;
    std::vector<std::uint64_t> sizes;
    db::Statement pairs = connection.prepare(kSegmentChecksums);
    pairs.bind(1, segment);
    while (pairs.step()) {
        checksums.push_back(ChecksumKey(pairs.int32(0), pairs.int64(1)));
        sizes.push_back(SizeKey(pairs.int64(1)));
    }
    db::Statement withMd5 = connection.prepare(kSegmentSizesWithMd5);
    withMd5.bind(1, segment);
    while (withMd5.step())
        sizes.push_back(SizeWithMd5Key(withMd5.int64(0)));
    // INSERT OR REPLACE lets a segment be sealed again, with its row then replaced whole.
    connection.prepare("INSERT OR REPLACE INTO SegmentFilters (Segment, Checksums, Sizes) VALUES (?, ?, ?)")
        .bind(1, segment)
        .bindBlob(2, FilterOf(checksums).toBytes())
        .bindBlob(3, FilterOf(sizes).toBytes())
        .run();
}

std::int64_t Single(db::Connection &connection, const char *query)
{
    db::Statement statement = connection.prepare(query);
    statement.step();
    return statement.int64(0);
}

} // namespace

// The filter gets at least one word, and about kBitsPerKey bits a key, rounded up to whole words:
// 100 keys give (1000 + 63) / 64 = 16 words, or 1024 bits.
KeyFilter::KeyFilter(std::size_t keys) : m_words(std::max<std::size_t>(1, (keys * kBitsPerKey + 63) / 64), 0) {}

KeyFilter KeyFilter::FromBytes(const QByteArray &bytes)
{
    KeyFilter filter;
    // A blob that is empty, not whole words, or over kMaxBytes gives a filter with no words.
    // kMaxBytes is 10 × 2 × 262144 / 8 + 64 = 655424 bytes, room for two size keys per file.
    if (bytes.isEmpty() || bytes.size() % 8 != 0 || bytes.size() > kMaxBytes)
        return filter;
    filter.m_words.resize(std::size_t(bytes.size()) / 8);
    for (std::size_t i = 0; i < filter.m_words.size(); ++i) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b)
            word = (word << 8) | std::uint8_t(bytes[qsizetype(i * 8 + std::size_t(b))]);
        filter.m_words[i] = word;
    }
    return filter;
}

QByteArray KeyFilter::toBytes() const
{
    QByteArray bytes(qsizetype(m_words.size() * 8), '\0');
    for (std::size_t i = 0; i < m_words.size(); ++i) {
        for (int b = 0; b < 8; ++b)
            bytes[qsizetype(i * 8 + std::size_t(b))] = char((m_words[i] >> (8 * b)) & 0xff);
    }
    return bytes;
}

void KeyFilter::add(std::uint64_t key)
{
    if (m_words.empty())
        return;
    const std::uint64_t bits = m_words.size() * 64;
    // The step is odd and taken from the key's high half, and the bits set are key + i × step
    // modulo the filter's size. For example, 1024 bits and the key 5 × 2^32 + 3 give step 5 and
    // bits 3, 8, 13, 18, 23 and 28.
    const std::uint64_t step = (key >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const std::uint64_t bit = (key + std::uint64_t(i) * step) % bits;
        m_words[bit / 64] |= std::uint64_t(1) << (bit % 64);
    }
}

bool KeyFilter::mayHold(std::uint64_t key) const
{
    // A filter with no words cannot rule anything out, so its segment is always searched.
    if (m_words.empty())
        return true;
    const std::uint64_t bits = m_words.size() * 64;
    const std::uint64_t step = (key >> 32) | 1;
    for (int i = 0; i < kProbes; ++i) {
        const std::uint64_t bit = (key + std::uint64_t(i) * step) % bits;
        if (!(m_words[bit / 64] & (std::uint64_t(1) << (bit % 64))))
            return false;
    }
    return true;
}

std::uint64_t ChecksumKey(std::int32_t crc32, std::int64_t size)
{
    // The CRC32 is taken as unsigned 32 bits, so a stored -1 is keyed as 0xFFFFFFFF and not
    // sign-extended.
    return Key(1, std::uint32_t(crc32), std::uint64_t(size));
}

std::uint64_t SizeKey(std::int64_t size)
{
    return Key(2, std::uint64_t(size), 0);
}

std::uint64_t SizeWithMd5Key(std::int64_t size)
{
    return Key(3, std::uint64_t(size), 0);
}

void SealFullSegments(db::Connection &connection, JobProgress *progress)
{
    static_assert(kSegmentBits == 18, "the filters' queries name the segment as Num >> 18");
    const std::int64_t lastFile = Single(connection, "SELECT coalesce(max(Num), 0) FROM ImageCo");
    // Only the segments below the one holding the highest number are sealed. With 600000 as the
    // highest number, last is 2, so segments 0 and 1 are sealed and segment 2 (from 524288) is
    // left open.
    const std::int64_t last = lastFile >> kSegmentBits;
    // Sealing resumes after the highest stored segment; an empty table, as after
    // DropSegmentFilters, starts it from 0.
    const std::int64_t sealed = Single(connection, "SELECT coalesce(max(Segment) + 1, 0) FROM SegmentFilters");
    // Shown as the file numbers gone through, as the upgrade's other steps show theirs.
    if (progress)
        progress->setTotals(lastFile, 0);
    for (std::int64_t segment = sealed; segment < last; ++segment) {
        // The stop check comes before each segment, so a stop never breaks off one segment's
        // filters halfway.
        if (progress && progress->stopRequested())
            throw DbError(QStringLiteral("Stopped"));
        SealSegment(connection, segment);
        if (progress)
            progress->setFiles((segment + 1) << kSegmentBits);
    }
    if (progress)
        progress->setFiles(lastFile);
}

void AddToSegmentFilters(db::Connection &connection, const char *numbers)
{
    // numbers is spliced into the SQL as the IN list. The join keeps only files of segments that
    // already have a filter row, and Num order keeps each segment's files together, so each
    // segment is read and written once.
    const QByteArray query =
        QByteArray("SELECT f.Segment, i.CRC32, i.FileSize, (i.MD51 <> 0 OR i.MD52 <> 0 OR i.MD53 <> 0 OR i.MD54 <> 0)"
                   " FROM ImageCo i JOIN SegmentFilters f ON f.Segment = i.Num >> 18"
                   " WHERE i.Unread = 0 AND i.Num IN (") +
        numbers + ") ORDER BY i.Num";
    db::Statement files = connection.prepare(query.constData());
    db::Statement read = connection.prepare("SELECT Checksums, Sizes FROM SegmentFilters WHERE Segment = ?");
    db::Statement write = connection.prepare("UPDATE SegmentFilters SET Checksums = ?, Sizes = ? WHERE Segment = ?");
    std::int64_t segment = -1;
    KeyFilter checksums;
    KeyFilter sizes;
    const auto store = [&] {
        // segment -1 means no filter is loaded yet; the call after the loop stores the last
        // segment's filters.
        if (segment >= 0)
            write.bindBlob(1, checksums.toBytes()).bindBlob(2, sizes.toBytes()).bind(3, segment).run();
    };
    while (files.step()) {
        if (files.int64(0) != segment) {
            store();
            segment = files.int64(0);
            read.bind(1, segment);
            read.step();
            // Keys are added at the filter's stored size, so each addition raises its share of
            // wrong hits.
            checksums = KeyFilter::FromBytes(read.blob(0));
            sizes = KeyFilter::FromBytes(read.blob(1));
            read.reset();
        }
        checksums.add(ChecksumKey(files.int32(1), files.int64(2)));
        sizes.add(SizeKey(files.int64(2)));
        if (files.int64(3) != 0)
            sizes.add(SizeWithMd5Key(files.int64(2)));
    }
    store();
}

void DropSegmentFilters(db::Connection &connection)
{
    connection.exec("DELETE FROM SegmentFilters");
}

CatalogueSegments::CatalogueSegments(db::Connection &connection, Kind kind)
{
    const std::int64_t last = LastSegment(connection);
    // The vector is indexed by segment number up to last. Only segments below last are read from
    // the table, and the rest keep a default filter.
    m_filters.resize(std::size_t(last) + 1);
    db::Statement filters = connection.prepare(kind == Kind::Checksums
                                                   ? "SELECT Segment, Checksums FROM SegmentFilters WHERE Segment < ?"
                                                   : "SELECT Segment, Sizes FROM SegmentFilters WHERE Segment < ?");
    filters.bind(1, last);
    while (filters.step()) {
        const std::int64_t segment = filters.int64(0);
        if (segment >= 0)
            m_filters[std::size_t(segment)] = KeyFilter::FromBytes(filters.blob(1));
    }
}

const std::vector<std::int64_t> &CatalogueSegments::segmentsFor(std::uint64_t key)
{
    // The list is reused, so the returned reference is overwritten by the next call.
    m_found.clear();
    for (std::size_t segment = 0; segment < m_filters.size(); ++segment) {
        if (m_filters[segment].mayHold(key))
            m_found.push_back(std::int64_t(segment));
    }
    return m_found;
}

std::vector<QByteArray> SegmentFilterQueries()
{
    return {kSegmentChecksums, kSegmentSizesWithMd5};
}

} // namespace cdk
