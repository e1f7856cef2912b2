#pragma once

#include <QHash>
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
// Both reports read the whole catalogue in one read transaction, and keep about 40 bytes a file while
// they work.

// One file that no other volume holds.
struct SingleCopyFile
{
    std::int64_t number = 0; // ImageCo.Num
    std::int64_t size = 0;
    std::int64_t volume = 0; // MediaNum
    QString volumeName;
    QString path; // the recorded path: folder and name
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
// page at a time. Everything is read when the report is made, as the catalogue was at that moment: the
// report keeps the names of its files (about 100 bytes a file) and no statement stays open.
class SingleCopyReport final
{
public:
    // Of the volume numbered `volume`, or of every volume for 0. Throws DbError.
    SingleCopyReport(Catalogue &catalogue, std::int64_t volume = 0);

    std::int64_t count() const { return std::int64_t(m_rows.size()); }
    // Up to `max` rows from row `first` (counted from 0) on.
    std::vector<SingleCopyFile> rows(std::int64_t first, int max) const;
    // Every volume the report covers, in number order, with its totals.
    const std::vector<VolumeCopies> &volumes() const { return m_volumes; }

private:
    struct Row
    {
        std::int64_t size;
        std::int64_t number;
        std::int32_t volume; // index in m_volumes
        bool unread;
        std::int64_t folder; // PathNum
        QString name;
    };

    std::vector<Row> m_rows;
    std::vector<VolumeCopies> m_volumes;
    QHash<std::int64_t, QString> m_folders; // the paths of the rows' folders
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
