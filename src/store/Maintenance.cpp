#include "store/Maintenance.h"

#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/ThumbnailStore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <sqlite3.h>

#include <memory>

namespace cdk {

namespace {

std::int64_t Count(db::Connection &connection, const char *sql)
{
    db::Statement count = connection.prepare(sql);
    count.step();
    return count.int64(0);
}

// A clear that a stop broke off removed nothing, whatever it had counted.
ClearedCatalogue StoppedClear()
{
    ClearedCatalogue nothing;
    nothing.stopped = true;
    return nothing;
}

} // namespace

ClearedCatalogue ClearCatalogue(Catalogue &catalogue, JobProgress &progress, JobReporter &)
{
    db::Connection &connection = catalogue.connection();
    ClearedCatalogue cleared;
    // Emptying whole tables takes SQLite few steps, so a request made before may find none to stop.
    if (progress.stopRequested())
        return StoppedClear();
    db::StopOnRequest stop(connection, &progress);
    db::WaitingJob waiting(connection, &progress);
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
        return StoppedClear();
    }
    catalogue.DeleteSnapshotFiles();
    // The emptied catalogue hands out its file numbers again from 1: a thumbnail left keyed by one
    // would be taken for the new file's.
    if (QFileInfo::exists(ThumbnailFilePath(catalogue.databaseDirectory())))
        ThumbnailStore(catalogue.databaseDirectory(), ThumbnailStore::OpenMode::ExistingOnly).clear();
    progress.setFiles(cleared.files);
    return cleared;
}

DeletedVolume DeleteVolume(Catalogue &catalogue, std::int64_t mediaNum, JobProgress &progress, JobReporter &)
{
    db::Connection &connection = catalogue.connection();
    db::StopOnRequest stop(connection, &progress);
    db::WaitingJob waiting(connection, &progress);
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
        progress.setCurrentFolder(deleted.name);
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
        DeletedVolume kept;
        kept.number = mediaNum;
        kept.name = deleted.name;
        kept.stopped = true;
        return kept;
    }
    if (QFileInfo::exists(ThumbnailFilePath(catalogue.databaseDirectory()))) {
        try {
            ThumbnailStore(catalogue.databaseDirectory(), ThumbnailStore::OpenMode::ExistingOnly).deleteVolume(mediaNum);
        } catch (const DbError &e) {
            throw DbError(QStringLiteral("The volume was deleted, but not its thumbnails: %1").arg(e.message()));
        }
    }
    progress.setFiles(deleted.files);
    return deleted;
}

namespace {

// The indexes a line of the integrity check speaks of: by name ("row 7 missing from index indName"),
// or by the first page of their tree ("Tree 12 page 40 cell 3: ...").
void NoteDamagedIndexes(db::Connection &connection, const QString &line, QSet<QString> &indexes)
{
    static const QRegularExpression byName(QStringLiteral("\\bindex (\\w+)"));
    static const QRegularExpression byTree(QStringLiteral("^Tree (\\d+) page"));
    db::Statement named = connection.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND name = ?");
    for (auto match = byName.globalMatch(line); match.hasNext();) {
        named.bind(1, match.next().captured(1));
        if (named.step())
            indexes.insert(named.text(0));
        named.reset();
    }
    if (const auto tree = byTree.match(line); tree.hasMatch()) {
        db::Statement rooted = connection.prepare("SELECT name FROM sqlite_schema WHERE type = 'index' AND rootpage = ?");
        rooted.bind(1, std::int64_t(tree.captured(1).toLongLong()));
        if (rooted.step())
            indexes.insert(rooted.text(0));
    }
}

void CheckFile(db::Connection &connection, CatalogueCheck &check)
{
    QStringList lines;
    {
        db::Statement integrity = connection.prepare("PRAGMA integrity_check");
        while (integrity.step())
            lines << integrity.text(0);
    }
    if (lines == QStringList{QStringLiteral("ok")})
        return;
    QSet<QString> indexes;
    for (const QString &line : std::as_const(lines)) {
        check.fileDamage << line;
        NoteDamagedIndexes(connection, line, indexes);
    }
    check.damagedIndexes = QStringList(indexes.cbegin(), indexes.cend());
    check.damagedIndexes.sort();
}

void CheckCounts(db::Connection &connection, CatalogueCheck &check, JobProgress &progress)
{
    // One snapshot of the catalogue: another program's add keeps its counts right at every commit,
    // not between two statements of this check.
    db::Transaction snapshot(connection, db::Lock::Deferred);
    db::Statement volumes = connection.prepare("SELECT MediaNum, MediaName, FilesCount, MediaPath,"
                                               " (SELECT Media FROM Paths WHERE PathNum = MediaPath),"
                                               " FoldersCount, TotalSize FROM Media ORDER BY MediaNum");
    db::Statement folders = connection.prepare(
        "SELECT p.PathNum, p.PathString, p.FilesCount, count(i.Num), coalesce(sum(i.FileSize), 0)"
        " FROM Paths p LEFT JOIN ImageCo i ON i.Path = p.PathNum WHERE p.Media = ? GROUP BY p.PathNum"
        " ORDER BY p.PathNum");
    while (volumes.step()) {
        const std::int64_t number = volumes.int64(0);
        const QString name = volumes.text(1);
        const std::int64_t stored = volumes.int64(2);
        progress.setCurrentFolder(name);
        if (volumes.isNull(4) || volumes.int64(4) != number)
            check.countProblems << QStringLiteral("Volume %1 \"%2\": its root folder (%3) is not one of its folders")
                                       .arg(number)
                                       .arg(name)
                                       .arg(volumes.int64(3));
        std::int64_t rows = 0;
        std::int64_t folderCount = 0;
        std::int64_t bytes = 0;
        folders.bind(1, number);
        while (folders.step()) {
            ++check.folders;
            ++folderCount;
            bytes += folders.int64(4);
            const std::int64_t folderRows = folders.int64(3);
            if (folders.int64(2) != folderRows)
                check.countProblems << QStringLiteral("Volume %1 \"%2\", folder %3: %4 files counted, %5 stored")
                                           .arg(number)
                                           .arg(name, folders.text(1))
                                           .arg(folders.int64(2))
                                           .arg(folderRows);
            rows += folderRows;
        }
        folders.reset();
        const struct
        {
            std::int64_t stored;
            std::int64_t rows;
            const char *what;
        } totals[] = {{stored, rows, "files"}, {volumes.int64(5), folderCount, "folders"}, {volumes.int64(6), bytes, "bytes"}};
        for (const auto &total : totals) {
            if (total.stored != total.rows)
                check.countProblems << QStringLiteral("Volume %1 \"%2\": %3 %4 counted, %5 stored")
                                           .arg(number)
                                           .arg(name)
                                           .arg(total.stored)
                                           .arg(QLatin1String(total.what))
                                           .arg(total.rows);
        }
        ++check.volumes;
        check.files += rows;
        progress.setFiles(check.files);
    }
    const struct
    {
        const char *sql;
        const char *text;
    } orphans[] = {
        {"SELECT count(*) FROM ImageCo WHERE Path NOT IN (SELECT PathNum FROM Paths)", "%1 files whose folder is gone"},
        {"SELECT count(*) FROM Paths WHERE Media NOT IN (SELECT MediaNum FROM Media)", "%1 folders whose volume is gone"},
    };
    for (const auto &orphan : orphans) {
        db::Statement count = connection.prepare(orphan.sql);
        count.step();
        if (count.int64(0) > 0)
            check.countProblems << QString::fromLatin1(orphan.text).arg(count.int64(0));
    }
    snapshot.commit();
}

} // namespace

CatalogueCheck CheckCatalogue(Catalogue &catalogue, JobProgress &progress, JobReporter &)
{
    db::Connection &connection = catalogue.connection();
    db::StopOnRequest stop(connection, &progress);
    CatalogueCheck check;
    try {
        progress.setCurrentFolder(QStringLiteral("Checking the file's pages and indexes"));
        try {
            CheckFile(connection, check);
        } catch (const DbError &e) {
            // Damage that keeps SQLite from even walking the file is damage all the same.
            if (stop.stopped())
                throw;
            check.fileDamage << e.message();
        }
        CheckCounts(connection, check, progress);
    } catch (const DbError &) {
        if (!stop.stopped())
            throw;
        check.stopped = true;
    }
    return check;
}

JobResult RebuildIndexes(Catalogue &catalogue, const QStringList &indexes, JobProgress &progress, JobReporter &)
{
    db::Connection &connection = catalogue.connection();
    db::StopOnRequest stop(connection, &progress);
    db::WaitingJob waiting(connection, &progress);
    try {
        db::Transaction transaction(connection);
        for (const QString &index : indexes) {
            progress.setCurrentFolder(index);
            // An index name cannot be bound; only names the catalogue's own schema gave are used,
            // and quoted as identifiers.
            db::Statement known = connection.prepare("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?");
            if (!known.bind(1, index).step())
                throw DbError(QStringLiteral("The catalogue %1 has no index %2").arg(catalogue.fileName(), index));
            QString quoted = index;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            connection.exec(QStringLiteral("REINDEX \"%1\"").arg(quoted).toUtf8().constData());
        }
        transaction.commit();
    } catch (const DbError &) {
        if (!stop.stopped())
            throw;
        JobResult stopped;
        stopped.stopped = true;
        return stopped;
    }
    return {};
}

namespace {

// The files SQLite keeps for a catalogue: the catalogue file first, then those beside it.
QStringList CatalogueFiles(const QString &databaseDirectory)
{
    const QString file = CatalogueFilePath(databaseDirectory);
    return {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm"), file + QStringLiteral("-journal")};
}

CopiedCatalogue CountRows(db::Connection &connection)
{
    db::ReadTransaction snapshot(connection);
    CopiedCatalogue counts;
    counts.volumes = Count(connection, "SELECT count(*) FROM Media");
    counts.folders = Count(connection, "SELECT count(*) FROM Paths");
    counts.files = Count(connection, "SELECT count(*) FROM ImageCo");
    counts.descriptions = Count(connection, "SELECT count(*) FROM Descrs");
    return counts;
}

bool SameCounts(const CopiedCatalogue &a, const CopiedCatalogue &b)
{
    return a.volumes == b.volumes && a.folders == b.folders && a.files == b.files &&
           a.descriptions == b.descriptions;
}

// Copies the pages of `from` into the empty database of `to`, a few megabytes at a time so that a
// stop request is heard; false when stopped. Pages another connection changes meanwhile make SQLite
// start again, so the copy is of one state of the catalogue.
bool CopyPages(db::Connection &from, db::Connection &to, JobProgress *progress)
{
    const auto finish = [](sqlite3_backup *backup) { sqlite3_backup_finish(backup); };
    std::unique_ptr<sqlite3_backup, decltype(finish)> backup(
        sqlite3_backup_init(to.handle(), "main", from.handle(), "main"), finish);
    if (!backup)
        to.fail(QStringLiteral("Cannot copy the catalogue"));
    const std::int64_t pageSize = Count(from, "PRAGMA page_size");
    constexpr int kPagesPerStep = 1024;
    for (;;) {
        const int rc = sqlite3_backup_step(backup.get(), kPagesPerStep);
        if (progress) {
            const std::int64_t pages = sqlite3_backup_pagecount(backup.get());
            progress->setTotals(0, pages * pageSize);
            progress->setBytes((pages - sqlite3_backup_remaining(backup.get())) * pageSize);
        }
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break; // the error is the destination's; finishing below reports it
        if (progress && progress->stopRequested())
            return false;
        if (rc != SQLITE_OK)
            QThread::msleep(20); // another program is writing; its commit is soon over
    }
    if (sqlite3_backup_finish(backup.release()) != SQLITE_OK)
        to.fail(QStringLiteral("Cannot copy the catalogue"));
    return true;
}

} // namespace

CopiedCatalogue CopyCatalogue(Catalogue &catalogue, const QString &toDirectory, JobProgress *progress)
{
    const QString target = CatalogueFilePath(toDirectory);
    if (!QFileInfo(toDirectory).isDir())
        throw IoError(QStringLiteral("Cannot copy the catalogue to %1: the folder does not exist").arg(toDirectory));
    for (const QString &file : CatalogueFiles(toDirectory)) {
        if (QFileInfo::exists(file))
            throw DbError(QStringLiteral("Cannot copy the catalogue to %1: %2 is there already").arg(toDirectory, file));
    }
    db::Connection &source = catalogue.connection();
    // Everything committed goes into the catalogue file, so it is whole on its own as well. Another
    // program reading it may hold the log back; the copy reads through the log all the same.
    if (!catalogue.isReadOnly())
        sqlite3_exec(source.handle(), "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);

    // Nothing of a copy that was not accepted stays behind.
    struct RemoveUnlessKept
    {
        const QString &directory;
        bool kept = false;
        ~RemoveUnlessKept()
        {
            if (!kept)
                for (const QString &file : CatalogueFiles(directory))
                    QFile::remove(file);
        }
    } copyFiles{toDirectory};

    {
        db::Connection copy = db::Connection::open(target, true);
        // A file that came in between the look above and now is someone else's, not an empty copy.
        if (Count(copy, "PRAGMA page_count") != 0) {
            copyFiles.kept = true;
            throw DbError(QStringLiteral("Cannot copy the catalogue to %1: %2 is there already").arg(toDirectory, target));
        }
        if (!CopyPages(source, copy, progress))
            return CopiedCatalogue{.stopped = true};
    }

    CopiedCatalogue copied;
    {
        Catalogue check(toDirectory, Catalogue::OpenMode::ExistingOnly);
        QStringList damage;
        db::Statement integrity = check.connection().prepare("PRAGMA integrity_check");
        while (integrity.step())
            damage << integrity.text(0);
        if (damage != QStringList{QStringLiteral("ok")})
            throw DbError(QStringLiteral("The copy of the catalogue in %1 is not whole: %2")
                              .arg(toDirectory, damage.mid(0, 3).join(QStringLiteral("; "))));
        copied = CountRows(check.connection());
    }
    const CopiedCatalogue original = CountRows(source);
    if (!SameCounts(copied, original))
        throw DbError(QStringLiteral("The copy of the catalogue in %1 does not hold what the catalogue holds"
                                     " (%2 volumes, %3 folders, %4 files, %5 descriptions against %6, %7, %8, %9);"
                                     " another program may have changed it meanwhile")
                          .arg(toDirectory)
                          .arg(copied.volumes)
                          .arg(copied.folders)
                          .arg(copied.files)
                          .arg(copied.descriptions)
                          .arg(original.volumes)
                          .arg(original.folders)
                          .arg(original.files)
                          .arg(original.descriptions));
    copyFiles.kept = true;
    return copied;
}

void RemoveCatalogueFiles(const QString &databaseDirectory)
{
    const QStringList files = CatalogueFiles(databaseDirectory);
    QFile catalogueFile(files.front());
    if (catalogueFile.exists() && !catalogueFile.remove())
        throw IoError(QStringLiteral("Cannot remove the catalogue %1: %2").arg(files.front(), catalogueFile.errorString()));
    for (const QString &file : files.mid(1))
        QFile::remove(file);
}

} // namespace cdk
