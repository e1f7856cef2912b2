#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace cdk {

namespace db {
class Connection;
}

// Where a new volume's rows came from: a walk of a disk or folder, or a CSV file.
enum class VolumeSource {
    Walk,
    Import,
};

// What a new volume's first rows got: its number and its top folder's.
struct NewVolume
{
    std::int64_t mediaNum = 0;
    std::int64_t rootPathNum = 0;
};

// A walked volume's Media row and its root folder's Paths row. The volume counts as unfinished
// (Complete 0) until MarkVolumeComplete: a stop, a failure or a killed process leave it marked so. It has
// no description until the user writes one.
// The serial keeps its 32 bits in the signed form the column has always held. The caller holds the
// transaction and records the walk itself (RecordVolumeWalk).
NewVolume CreateWalkedVolume(db::Connection &connection, const QString &name, std::uint32_t serial,
                             const QString &rootPath);
// An imported volume's Media row, serial 0 and marked imported, with its top folder's row.
NewVolume CreateImportedVolume(db::Connection &connection, const QString &name, const QString &description,
                               const QString &rootPath);

// One file of a new volume.
struct NewFile
{
    QString name;
    std::int64_t pathNum = 0;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{};
    bool unread = false;        // no checksum: the file could not be read, or the line gave none
    std::int64_t modifiedNs = 0; // walked files only
};

// What a volume holds, as its Media row keeps it.
struct VolumeTotals
{
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// Writes the rows of one new volume as its job meets them: folders, files, descriptions and the
// file counts. Statements are prepared once; the caller holds the transaction.
class VolumeWriter final
{
public:
    VolumeWriter(db::Connection &connection, VolumeSource source, std::int64_t mediaNum);
    ~VolumeWriter();
    VolumeWriter(const VolumeWriter &) = delete;
    VolumeWriter &operator=(const VolumeWriter &) = delete;

    std::int64_t addFolder(const QString &path);
    // Returns the file's number.
    std::int64_t addFile(const NewFile &file);
    void addDescription(std::int64_t fileNum, const QString &text);
    void setFolderCount(std::int64_t pathNum, std::int64_t files);
    void setVolumeTotals(const VolumeTotals &totals);

private:
    struct Statements;
    db::Connection &m_connection;
    VolumeSource m_source;
    std::int64_t m_mediaNum;
    std::unique_ptr<Statements> m_statements;
    std::int64_t m_segment = -1; // of the last file added
};

// Sets every folder's file count and the volume's totals to the rows it really has, in one transaction of
// its own, for a volume whose job broke off after rows it counted in memory failed to be stored.
void RecountVolume(db::Connection &connection, std::int64_t mediaNum);
// The volume's stored file count and its number of folders; nothing for no such volume.
struct VolumeCounts
{
    std::int64_t files = 0;
    std::int64_t folders = 0;
};
std::optional<VolumeCounts> StoredVolumeCounts(db::Connection &connection, std::int64_t mediaNum);

// A walk that ran to its end made the volume whole.
void MarkVolumeComplete(db::Connection &connection, std::int64_t mediaNum);

// The end of an import: folder counts from the rows, the volume's totals, and whether it is whole.
void FinishImportedVolume(db::Connection &connection, std::int64_t mediaNum, const VolumeTotals &totals,
                          bool complete);

} // namespace cdk
