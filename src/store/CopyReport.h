#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace cdk {

class Catalogue;

// Which files and volumes of the catalogue have copies on other volumes, from the catalogue alone: no
// disk needs to be mounted. Two files are copies when their sizes and CRC32s are equal and, where both
// have an MD5, their MD5s too. A file that could not be read has no checksum: it is never anyone's
// copy and nothing is shown to be its copy. A copy on the file's own volume does not count: losing the
// volume loses both.
//
// Both reports read the whole catalogue once, in one read transaction (about a second a million files),
// and keep about 40 bytes a file while they work.

// One file that no other volume holds.
struct SingleCopyFile
{
    std::int64_t number = 0; // ImageCo.Num
    std::int64_t size = 0;
    std::int64_t volume = 0; // MediaNum
    QString volumeName;
    // The recorded path: folder and name. Empty when the file has gone from the catalogue since the
    // report was made.
    QString path;
    bool unread = false; // no checksum: it cannot be told whether another volume holds it
};

// A volume's files against those of them that no other volume holds.
struct VolumeCopies
{
    std::int64_t volume = 0; // MediaNum
    QString name;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    std::int64_t singleFiles = 0;
    std::int64_t singleBytes = 0;
};

// The files that no other volume holds, biggest first (then by volume and file number), handed out a
// page at a time. The order and the totals are worked out when the report is made; a page reads the
// names and folders of its rows only.
class SingleCopyReport final
{
public:
    // Of the volume numbered `volume`, or of every volume for 0. Throws DbError.
    SingleCopyReport(Catalogue &catalogue, std::int64_t volume = 0);

    std::int64_t count() const { return std::int64_t(m_rows.size()); }
    // Up to `max` rows from row `first` (counted from 0) on.
    std::vector<SingleCopyFile> rows(std::int64_t first, int max);
    // Every volume the report covers, in number order, with its totals.
    const std::vector<VolumeCopies> &volumes() const { return m_volumes; }

    struct Row
    {
        std::int64_t size;
        std::int64_t number;
        std::int32_t volume; // index in volumes()
        bool unread;
    };

private:
    Catalogue &m_catalogue;
    std::vector<Row> m_rows;
    std::vector<VolumeCopies> m_volumes;
};

// A volume whose every file some other volume holds, with the volumes that hold them.
struct ContainedVolume
{
    std::int64_t volume = 0; // MediaNum
    QString name;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    // The other volumes holding copies of its files, in number order: MediaNum and name. Two volumes
    // that hold the same files are each contained in the other; only one of them can go.
    std::vector<std::pair<std::int64_t, QString>> heldBy;
};

// Every such volume in number order. A volume without files, or with a file that could not be read,
// is never contained. Throws DbError.
std::vector<ContainedVolume> ContainedVolumes(Catalogue &catalogue);

} // namespace cdk
