#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace cdk {

// The thumbnail store inside a database directory, beside the catalogue.
QString ThumbnailFilePath(const QString &databaseDirectory);

// One catalogued picture's row.
struct StoredPicture
{
    std::int64_t file = 0;   // ImageCo.Num
    std::int64_t volume = 0; // Media.MediaNum of the file's volume
    QByteArray thumbnail;    // a JPEG file's bytes
    std::uint64_t hash = 0;
    std::uint64_t colour = 0;
};

// What the similar-picture search needs of a stored picture.
struct StoredSignature
{
    std::int64_t file = 0;
    std::uint64_t hash = 0;
    std::uint64_t colour = 0;

    friend bool operator==(const StoredSignature &, const StoredSignature &) = default;
};

// The thumbnails and picture signatures of catalogued files, in `thumbnails.db` beside
// `catalogue.db`: the catalogue stays small and quick to search however many pictures it has, and
// the pictures of a volume go with its number, without the catalogue. Rows are keyed by the
// catalogue's file number, which is never handed out twice while the catalogue lives; clearing the
// catalogue numbers its files from 1 again, so it must clear this store too.
//
// The signatures sit in a table of their own, a few dozen bytes a row, so that loading them all
// for the search reads megabytes and not every thumbnail. Each thread opens a ThumbnailStore of
// its own.
class ThumbnailStore final
{
public:
    enum class OpenMode {
        CreateIfMissing,
        ExistingOnly, // a missing file is an error, not a new empty store
        // As ExistingOnly, for reading only: a store that cannot be written (a catalogue on a disc,
        // or another user's) is read as it is, where a store to write to is refused.
        Reading,
    };

    // Opens the store, creating it when missing unless told not to. Throws DbError naming the file
    // and the reason. A file of a newer layout, or an SQLite file of another program, is refused
    // before anything is written to it.
    explicit ThumbnailStore(const QString &databaseDirectory, OpenMode mode = OpenMode::CreateIfMissing);

    db::Connection &connection() { return m_connection; }
    QString fileName() const { return m_connection.fileName(); }

    // Writes the rows in one transaction, each replacing any row of the same file number: the
    // caller gathers a batch (a few hundred pictures) per call.
    void write(const std::vector<StoredPicture> &pictures);
    // Removes the rows of one volume, of the given files, or all; each returns how many went.
    std::int64_t deleteVolume(std::int64_t volume);
    std::int64_t deleteFiles(const std::vector<std::int64_t> &files);
    std::int64_t clear();

    // The stored thumbnail of a file; empty when it has none.
    QByteArray thumbnail(std::int64_t file);
    // The numbers of the files of one volume that have a row, ascending.
    std::vector<std::int64_t> files(std::int64_t volume);
    // Every stored signature, in file-number order.
    std::vector<StoredSignature> signatures();
    std::int64_t count();

private:
    void open(OpenMode mode);
    void refuseUnknownLayout();
    // Gives the pages that deletions freed back to the file system.
    void shrink();

    db::Connection m_connection;
};

} // namespace cdk
