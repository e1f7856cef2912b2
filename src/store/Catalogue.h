#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace cdk {

// The files of ImageCo fall into segments of 2^kSegmentBits consecutive file numbers,
// Num >> kSegmentBits. The indexes keyed by a file's name or checksums lead with it, so the files
// a new volume adds, which take the newest numbers, touch only the last segment's part of each
// index. A look-up by one of those keys therefore runs once per segment, with the segment bound, as
// "(Num >> 18) = ?"; the look-ups of a duplicate check skip the full segments whose filters say
// they cannot hold the key (SegmentFilters.h).
inline constexpr int kSegmentBits = 18;
// The segment of the highest file number (0 for an empty catalogue).
std::int64_t LastSegment(db::Connection &connection);
// The same, for whoever asks again and again: one statement, prepared once.
class LastSegmentQuery final
{
public:
    explicit LastSegmentQuery(db::Connection &connection);
    std::int64_t operator()();

private:
    db::Statement m_query;
};

// Media.Excludes holds the masks a volume's walk left out, one per line (a mask never holds a line
// break, a file name seldom); NULL, for a volume walked before they were recorded, reads as none.
QString MasksToStore(const QStringList &masks);
QStringList StoredMasks(const QString &stored);

// The catalogue file inside a database directory.
QString CatalogueFilePath(const QString &databaseDirectory);

// The catalogue tables Media, Paths, ImageCo and Descrs in `catalogue.db` of one database
// directory, reached through one connection. Each thread that works on the catalogue opens a
// Catalogue of its own.
//
// The snapshot tables tmp_main and tmp_path live in a scratch database file that belongs to
// this process and this catalogue; it is attached to the connection as "snapshot", so queries
// name the tables without a prefix, and two processes never see each other's snapshot. The
// scratch file goes when the process ends; one left by a process that was killed is removed by
// the next process that takes a snapshot.
class Catalogue final
{
public:
    enum class OpenMode {
        CreateIfMissing,
        ExistingOnly, // for whoever only reads: a missing catalogue is an error, not a new empty one
    };

    // Opens the catalogue, creating missing tables and upgrading old ones (OpenCatalogue). A
    // catalogue whose file cannot be written (a disc, a read-only file system, another user's file)
    // is opened read-only: it can be read and checked against (the snapshot is a file of its own),
    // and every write fails saying why; see isReadOnly().
    // Throws DbError naming the file and the reason; an existing file is never replaced. A file
    // of a newer layout than this program knows, or an SQLite file of another program, is refused
    // before anything is written to it, and so is one whose schema holds anything else that runs
    // with the program's writes (triggers, views, indexes of someone else's), and an empty or
    // damaged file, which is named so.
    // A catalogue of an older layout is upgraded in one transaction, which takes a minute on ten
    // million files: `upgrade`, when given, shows its stage and progress, and its stop request
    // rolls the upgrade back, leaving the old layout whole, and throws DbError saying so.
    explicit Catalogue(const QString &databaseDirectory, OpenMode mode = OpenMode::CreateIfMissing,
                       JobProgress *upgrade = nullptr);

    // Whether the catalogue in the directory exists and has a layout older than this program's,
    // so that opening it upgrades it. Only reads.
    static bool NeedsUpgrade(const QString &databaseDirectory);

    // The catalogue opened as the constructor opens it, when that needs no upgrade (its layout is
    // this program's, or it is made new); nullptr when it does, before the upgrade has begun, so
    // that the caller can say so and show the upgrade's progress. One opening where NeedsUpgrade
    // and the constructor take two.
    static std::unique_ptr<Catalogue> OpenIfCurrent(const QString &databaseDirectory, OpenMode mode);

    db::Connection &connection() { return m_connection; }
    const QString &databaseDirectory() const { return m_directory; }
    // The catalogue cannot be written through this connection: only reading commands can run.
    bool isReadOnly() const { return m_connection.isReadOnly(); }
    QString fileName() const { return m_connection.fileName(); }

    // Makes sure both snapshot tables exist and are empty.
    void PrepareSnapshotTables();
    // Attaches this process's snapshot (as prepared by another connection) so it can be queried.
    void AttachSnapshot();
    // Drops the snapshot: detaches it and removes its file. Never fails.
    void DeleteSnapshotFiles() noexcept;

private:
    enum class Upgrade { Run, Defer };
    Catalogue(const QString &databaseDirectory, OpenMode mode, JobProgress *progress, Upgrade upgrade);
    void OpenCatalogue(JobProgress *progress, Upgrade upgrade);
    void upgradeLayout(JobProgress *progress);
    void refuseUnknownLayout();
    void refuseForeignCode(std::int64_t version);
    QString snapshotFile() const;

    QString m_directory;
    db::Connection m_connection;
    bool m_upgradeDeferred = false;
};

} // namespace cdk
