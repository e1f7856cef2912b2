#include "store/Maintenance.h"

#include "core/Error.h"
#include "store/Catalogue.h"

namespace cdk {

namespace {

std::int64_t Count(db::Connection &connection, const char *sql)
{
    db::Statement count = connection.prepare(sql);
    count.step();
    return count.int64(0);
}

} // namespace

ClearedCatalogue ClearCatalogue(Catalogue &catalogue, JobProgress *progress)
{
    db::Connection &connection = catalogue.connection();
    ClearedCatalogue cleared;
    // Emptying whole tables takes SQLite few steps, so a request made before may find none to stop.
    if (progress && progress->stopRequested())
        return ClearedCatalogue{.stopped = true};
    db::StopOnRequest stop(connection, progress);
    try {
        db::Transaction transaction(connection);
        // A DELETE without WHERE lets SQLite drop the tables' pages wholesale; forgetting the numbers
        // handed out makes the emptied catalogue number its rows from 1, as a new one does. The
        // counts are taken before, since the wholesale drop reports no row count.
        cleared.volumes = Count(connection, "SELECT count(*) FROM Media");
        cleared.folders = Count(connection, "SELECT count(*) FROM Paths");
        cleared.files = Count(connection, "SELECT count(*) FROM ImageCo");
        cleared.descriptions = Count(connection, "SELECT count(*) FROM Descrs");
        connection.exec("DELETE FROM ImageCo; DELETE FROM Paths; DELETE FROM Media; DELETE FROM Descrs;"
                        "DELETE FROM sqlite_sequence WHERE name IN ('ImageCo', 'Paths', 'Media', 'Descrs');");
        transaction.commit();
    } catch (const DbError &) {
        if (!stop.stopped())
            throw;
        return ClearedCatalogue{.stopped = true};
    }
    catalogue.DeleteSnapshotFiles();
    if (progress)
        progress->setFiles(cleared.files);
    return cleared;
}

DeletedVolume DeleteVolume(Catalogue &catalogue, std::int64_t mediaNum, JobProgress *progress)
{
    db::Connection &connection = catalogue.connection();
    db::StopOnRequest stop(connection, progress);
    DeletedVolume deleted;
    deleted.number = mediaNum;
    try {
        db::Transaction transaction(connection);
        {
            db::Statement volume = connection.prepare("SELECT MediaName FROM Media WHERE MediaNum = ?");
            volume.bind(1, mediaNum);
            if (!volume.step())
                throw DbError(QStringLiteral("Database error: Volume not found"));
            deleted.name = volume.text(0);
        }
        if (progress)
            progress->setCurrentFolder(deleted.name);
        connection.prepare("DELETE FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = ?)")
            .bind(1, mediaNum)
            .run();
        deleted.files = connection.changes();
        connection.prepare("DELETE FROM Paths WHERE Media = ?").bind(1, mediaNum).run();
        deleted.folders = connection.changes();
        connection.prepare("DELETE FROM Media WHERE MediaNum = ?").bind(1, mediaNum).run();
        transaction.commit();
    } catch (const DbError &) {
        if (!stop.stopped())
            throw;
        return DeletedVolume{.number = mediaNum, .name = deleted.name, .stopped = true};
    }
    if (progress)
        progress->setFiles(deleted.files);
    return deleted;
}

} // namespace cdk
