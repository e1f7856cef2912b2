#pragma once

#include "store/Database.h"

#include <QString>

namespace cdk {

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

    // Opens the catalogue, creating missing tables and upgrading old ones (OpenCatalogue).
    // Throws DbError naming the file and the reason; an existing file is never replaced. A file
    // of a newer layout than this program knows, or an SQLite file of another program, is refused
    // before anything is written to it.
    explicit Catalogue(const QString &databaseDirectory, OpenMode mode = OpenMode::CreateIfMissing);

    db::Connection &connection() { return m_connection; }
    const QString &databaseDirectory() const { return m_directory; }
    QString fileName() const { return m_connection.fileName(); }

    // Makes sure both snapshot tables exist and are empty.
    void PrepareSnapshotTables();
    // Attaches this process's snapshot (as prepared by another connection) so it can be queried.
    void AttachSnapshot();
    // Drops the snapshot: detaches it and removes its file. Never fails.
    void DeleteSnapshotFiles() noexcept;

private:
    void OpenCatalogue();
    void refuseUnknownLayout();
    QString snapshotFile() const;

    QString m_directory;
    db::Connection m_connection;
};

} // namespace cdk
