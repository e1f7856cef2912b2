#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace cdk {

class CatalogueSegments;

// What a duplicate check reads and writes of the catalogue and of this process's snapshot; the
// snapshot must be attached to the connection.

// A file of the snapshot that some readable catalogued file matches on size and CRC32.
struct SnapshotCandidate
{
    std::int64_t num = 0;
    QString name;
    QString folder;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    bool withMd5 = false;
    std::array<std::int64_t, 4> md5{};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The snapshot's files that some readable catalogued file matches on size and CRC32, in the order
// of their checksums (the snapshot's indCrc), so the look-ups in each segment of the catalogue move
// forward through its index: in a large catalogue, every index page is then read once, not once per
// file. Each look-up seeks only in the segments that may hold the file's checksum.
class SnapshotCandidates final
{
public:
    SnapshotCandidates(db::Connection &connection, CatalogueSegments &segments);
    bool next(SnapshotCandidate &candidate);

private:
    bool hasTwin(std::int32_t crc32, std::int64_t size);

    CatalogueSegments &m_segments;
    db::Statement m_query;
    db::Statement m_twinInSegment;
};

// A catalogued file with a given size and CRC32.
struct CataloguedTwin
{
    std::int64_t num = 0;
    QString name;
    QString folder;
    std::array<std::int64_t, 4> md5{};
    std::int64_t mediaNum = 0;
};

// The twins of one local file, taken one at a time in file-number order, so a file with thousands
// of twins (empty files have them) costs only the few looked at.
class TwinQuery final
{
public:
    TwinQuery(db::Connection &connection, CatalogueSegments &segments);
    void start(std::int32_t crc32, std::int64_t size);
    bool next(CataloguedTwin &twin);
    // Ends the query of start(); call before the next start().
    void finish();

private:
    CatalogueSegments &m_segments;
    db::Statement m_query;
    std::vector<std::int64_t> m_inSegments; // of the file started
    std::size_t m_next = 0;
    bool m_open = false;
    std::int32_t m_crc32 = 0;
    std::int64_t m_size = 0;
};

// What a check needs to know of a volume that holds a twin.
struct TwinVolume
{
    bool imported = false;
    std::uint32_t serial = 0;
    bool hasFiles = false;
    QString root;
};

class TwinVolumeLookup final
{
public:
    explicit TwinVolumeLookup(db::Connection &connection);
    std::optional<TwinVolume> find(std::int64_t mediaNum);

private:
    db::Statement m_query;
};

// Every walked volume's name, root, serial, whether it has files and its number, in number order.
struct WalkedVolume
{
    QString name;
    QString root;
    std::uint32_t serial = 0;
    bool hasFiles = false;
    std::int64_t num = 0;
};
std::vector<WalkedVolume> WalkedVolumes(db::Connection &connection);

// Snapshot files that could not be read.
std::int64_t UnreadSnapshotFiles(db::Connection &connection);

// What the check decided for one local file, stored beside it in the snapshot.
struct StoredVerdict
{
    std::int64_t num = 0;
    int match = -1; // a MatchStrength, or -1 when every twin differs
    std::int64_t twinNum = 0;
    bool within = false;
    std::uint64_t twinDevice = 0;
    std::uint64_t twinInode = 0;
    std::int64_t twinModifiedNs = 0;
    std::int64_t twinChangedNs = 0;
};

// Writes the verdicts in one transaction that writes only the snapshot, so the catalogue stays
// unlocked; rolled back unless commit() is called.
class VerdictWriter final
{
public:
    explicit VerdictWriter(db::Connection &connection);
    void store(const StoredVerdict &verdict);
    // Of a file whose every twin lies in the checked folder: one of those twins.
    void storeTwinInFolder(std::int64_t num, std::uint64_t device, std::uint64_t inode);
    void commit();

private:
    db::Transaction m_transaction;
    db::Statement m_store;
    db::Statement m_storeTwin;
};

// One result row of the check: a local file with its chosen twin, the raw columns.
struct StoredDuplicate
{
    QString twinName;
    std::int64_t twinSize = 0;
    QString localName;
    std::int64_t localSize = 0;
    QString localFolder;
    QString volumeName;
    std::int64_t localNum = 0;
    QString twinFolder;
    std::int32_t localCrc32 = 0;
    std::int32_t twinCrc32 = 0;
    int match = 0;
    bool within = false;
    std::int64_t twinVolumeNumber = 0;
    std::uint64_t localDevice = 0;
    std::uint64_t localInode = 0;
    std::int64_t localModifiedNs = 0;
    bool localIsLink = false;
    std::int64_t localChangedNs = 0;
    std::uint64_t twinDevice = 0; // 0 when the twin's volume was not mounted
    std::uint64_t twinInode = 0;
    std::int64_t twinModifiedNs = 0;
    std::int64_t twinChangedNs = 0;
    std::int64_t twinNum = 0; // the twin's ImageCo.Num
    std::vector<std::pair<std::uint64_t, std::uint64_t>> twinsInFolder; // device, inode
};

// The rows of the check this process made last, in snapshot order, read one at a time so that any
// number of them fits.
class StoredDuplicates final
{
public:
    explicit StoredDuplicates(db::Connection &connection);
    bool next(StoredDuplicate &row);

private:
    db::Statement m_query;
    db::Statement m_twinsInFolder;
};

// The check's look-ups, for the test that asks SQLite how it runs each: the candidates, whether a
// segment holds a twin of one, then its twins in a segment.
std::vector<QByteArray> DuplicateCheckQueries();

} // namespace cdk
