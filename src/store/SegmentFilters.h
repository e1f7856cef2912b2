#pragma once

#include "store/Database.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace cdk {

class JobProgress;

// A look-up by checksum or size would otherwise visit every segment of the indexes (see
// kSegmentBits): at ten million files that is forty seeks for each local file, nearly all of them
// finding nothing. Each full segment (one below the last in use, which no new file can join since
// file numbers only grow) therefore keeps two Bloom filters in SegmentFilters: one of the
// (CRC32, size) pairs of its readable files, one of their sizes and of the sizes of those with an MD5.
// A look-up visits only the segments whose filter may hold its key, and every segment that has no
// filter yet. A filter may only ever say "perhaps" too often, never "no" wrongly: bits are added
// and never cleared, so rows deleted later leave bits that cost a needless seek and nothing else,
// and every change to a stored file's checksum or size adds its new keys.

// A set of keys, as a Bloom filter.
class KeyFilter final
{
public:
    KeyFilter() = default;
    // Sized for `keys` keys.
    explicit KeyFilter(std::size_t keys);
    // As stored; a blob that is no filter gives one that holds every key.
    static KeyFilter FromBytes(const QByteArray &bytes);
    QByteArray toBytes() const;

    void add(std::uint64_t key);
    bool mayHold(std::uint64_t key) const;

private:
    std::vector<std::uint64_t> m_words; // none: holds every key
};

std::uint64_t ChecksumKey(std::int32_t crc32, std::int64_t size);
std::uint64_t SizeKey(std::int64_t size);
std::uint64_t SizeWithMd5Key(std::int64_t size);

// Makes the filters of the full segments that have none; inside the caller's transaction, so that
// they are committed with the rows that filled the segment. Cheap when there is none to make.
// `progress`, when given, counts the segments and is asked for a stop between them.
void SealFullSegments(db::Connection &connection, JobProgress *progress = nullptr);

// Adds to their segments' filters the keys of the files whose numbers `numbers` (a query of one
// column) gives, after their checksums or sizes were changed in place.
void AddToSegmentFilters(db::Connection &connection, const char *numbers);

// Forgets every filter, for a catalogue emptied whole: its file numbers start again from 1.
void DropSegmentFilters(db::Connection &connection);

// The segments of the catalogue as one look-up sees them: read once, then asked for each key.
class CatalogueSegments final
{
public:
    enum class Kind { Checksums, Sizes };
    CatalogueSegments(db::Connection &connection, Kind kind);

    // The segments that may hold `key`, ascending.
    const std::vector<std::int64_t> &segmentsFor(std::uint64_t key);

private:
    std::vector<KeyFilter> m_filters; // by segment; those without a filter hold every key
    std::vector<std::int64_t> m_found;
};

// The queries that make a full segment's filters, for the test that asks SQLite how it runs each.
std::vector<QByteArray> SegmentFilterQueries();

} // namespace cdk
