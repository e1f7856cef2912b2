#pragma once

#include "store/Database.h"
#include "store/SegmentFilters.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace cdk {

// One file of this process's folder snapshot (tmp_main).
struct SnapshotFile
{
    QString name;
    std::int64_t pathNum = 0;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    int unread = 0; // why the CRC32 is or is not a checksum (SnapshotRead)
    bool withMd5 = false;
    std::array<std::int32_t, 4> md5{};
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool isLink = false;
};

// Writes the folder snapshot's rows through a connection to which it is attached. The caller holds
// the transaction.
class SnapshotWriter final
{
public:
    explicit SnapshotWriter(db::Connection &connection);

    // Returns the folder's number.
    std::int64_t addFolder(const QString &path);
    void addFile(const SnapshotFile &file);
    void setFolderCount(std::int64_t pathNum, std::int64_t files);

private:
    db::Connection &m_connection;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    db::Statement m_setFolderCount;
};

// Whether a readable catalogued file has a size, and whether one such file has an MD5: what decides
// if a local file is read at all, and with MD5. Knows the segments in use when it is made, and seeks
// only in those whose filter may hold the size.
class CatalogueSizes final
{
public:
    explicit CatalogueSizes(db::Connection &connection);

    bool known(std::int64_t size);
    bool withMd5(std::int64_t size);

private:
    CatalogueSegments m_segments;
    db::Statement m_sizeKnown;
    db::Statement m_sizeHasMd5;
};

// The look-ups of CatalogueSizes in one segment, for the test that asks SQLite how it runs each:
// whether a size is known, then whether a file of that size has an MD5.
std::vector<QByteArray> FolderSnapshotQueries();

} // namespace cdk
