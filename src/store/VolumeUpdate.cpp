/*
 * Reads a volume as the catalogue holds it, gathers what an update finds in temporary tables of
 * the connection, and then writes those findings to the catalogue in one transaction.
 * ReadStoredVolume takes a snapshot: the volume's folders by path and a five-figure state. The
 * PendingVolumeUpdate constructor must run first, because it creates the temporary tables that
 * every later statement names. The walk calls (folder, keepFile, addFile, rereadFile) fill
 * update_folder and update_file. findRemoved then compares every stored folder and file with what
 * the walk saw. list reports the result, and apply writes it, but only while the state still
 * equals the snapshot.
 */
#include "store/VolumeUpdate.h"

#include "core/Error.h"
#include "platform/Directory.h"
#include "store/Catalogue.h"
#include "store/SegmentFilters.h"

#include <algorithm>

namespace cdk {

QString UpdateCounts::summary() const
{
    QString text = QStringLiteral("%1 added, %2 changed, %3 removed, %4 unchanged")
                       .arg(added)
                       .arg(changed)
                       .arg(removed)
                       .arg(unchanged);
    // For example, 2 added, 0 changed, 1 removed and 5 unchanged with no folder moves gives "2
    // added, 0 changed, 1 removed, 5 unchanged" and no folder clause.
    if (foldersAdded + foldersRemoved > 0)
        text += QStringLiteral(" (folders: %1 added, %2 removed)").arg(foldersAdded).arg(foldersRemoved);
    return text;
}

namespace {

// Made anew for each update. update_file holds the files read: new ones (Num NULL; their folder is
// Path, or the added folder AddedFolder) and stored ones read again (Num; Changed 1 when the content
// differs). update_gone_* hold the rows the walk did not meet.
const char *const kPendingTables = R"sql(
DROP TABLE IF EXISTS temp.update_folder;
DROP TABLE IF EXISTS temp.update_file;
DROP TABLE IF EXISTS temp.update_gone_file;
DROP TABLE IF EXISTS temp.update_gone_folder;
CREATE TEMP TABLE update_folder (
    Id INTEGER PRIMARY KEY,
    PathString TEXT NOT NULL,
    PathNum INTEGER);
CREATE TEMP TABLE update_file (
    Num INTEGER,
    Path INTEGER,
    AddedFolder INTEGER,
    Name TEXT NOT NULL,
    FileSize INTEGER NOT NULL,
    CRC32 INTEGER NOT NULL,
    MD51 INTEGER NOT NULL,
    MD52 INTEGER NOT NULL,
    MD53 INTEGER NOT NULL,
    MD54 INTEGER NOT NULL,
    Unread INTEGER NOT NULL,
    ModTime INTEGER NOT NULL,
    Changed INTEGER NOT NULL);
CREATE TEMP TABLE update_gone_file (Num INTEGER PRIMARY KEY);
CREATE TEMP TABLE update_gone_folder (PathNum INTEGER PRIMARY KEY);
)sql";

// The five columns, in the order of StoredVolume::state, are: root PathNum, FilesCount, WalkedAt
// (-1 when NULL), folder count, and highest file Num (0 when the volume has no files). apply
// compares a fresh read with the snapshot.
const char *const kVolumeState =
    "SELECT m.MediaPath, m.FilesCount, coalesce(m.WalkedAt, -1),"
    " (SELECT count(*) FROM Paths WHERE Media = m.MediaNum),"
    " (SELECT coalesce(max(Num), 0) FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths"
    " WHERE Media = m.MediaNum)) FROM Media m WHERE m.MediaNum = ?";

// The LEFT JOIN keeps the volume's row even when MediaPath matches no Paths row; PathString is
// then NULL.
const char *const kVolumeRow =
    "SELECT m.MediaName, p.PathString, m.MediaSerial, m.Complete, m.Excludes, m.FilesCount FROM Media m"
    " LEFT JOIN Paths p ON p.PathNum = m.MediaPath WHERE m.MediaNum = ?";
// Whether some readable file has an MD5, and whether there is a readable file at all. The digest of no
// bytes is not zero, so a file read with MD5 never holds four zeros.
const char *const kReadWith =
    "SELECT EXISTS (SELECT 1 FROM Paths p JOIN ImageCo i ON i.Path = p.PathNum WHERE p.Media = ?1"
    " AND i.Unread = 0 AND (i.MD51 <> 0 OR i.MD52 <> 0 OR i.MD53 <> 0 OR i.MD54 <> 0)),"
    " EXISTS (SELECT 1 FROM Paths p JOIN ImageCo i ON i.Path = p.PathNum WHERE p.Media = ?1"
    " AND i.Unread = 0)";
// Ordered by PathNum, so the first row met for a duplicated path is its lowest-numbered one.
const char *const kVolumeFolders = "SELECT PathNum, PathString FROM Paths WHERE Media = ? ORDER BY PathNum";
// Every file of the volume with its folder, so that findRemoved can look up the fate of each
// file's folder.
const char *const kVolumeFiles =
    "SELECT Num, Path FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = ?)";
// One folder's files in Num order, read once per folder by StoredFolderFiles::read.
const char *const kFolderFiles = "SELECT Num, Name, FileSize, ModTime, Unread, CRC32, MD51, MD52, MD53, MD54"
                                 " FROM ImageCo WHERE Path = ? ORDER BY Num";
const char *const kRecordWalk =
    "UPDATE Media SET WalkedAt = ?, Excludes = ?, FsSize = ?, FsFree = ?, FsType = ? WHERE MediaNum = ?";

// A new file names its folder either through Path (a stored folder) or through AddedFolder (an
// update_folder row); coalesce takes whichever join matched. rowid order is the order addFile
// recorded them.
const char *const kListAddedFiles =
    "SELECT coalesce(p.PathString, f.PathString), u.Name FROM temp.update_file u"
    " LEFT JOIN Paths p ON p.PathNum = u.Path LEFT JOIN temp.update_folder f ON f.Id = u.AddedFolder"
    " WHERE u.Num IS NULL ORDER BY u.rowid";
// The path and name come from the stored row, because rereadFile records neither.
const char *const kListChangedFiles = "SELECT p.PathString, i.Name FROM temp.update_file u"
                                      " JOIN ImageCo i ON i.Num = u.Num JOIN Paths p ON p.PathNum = i.Path"
                                      " WHERE u.Changed = 1 ORDER BY u.rowid";
const char *const kListGoneFiles = "SELECT p.PathString, i.Name FROM temp.update_gone_file g"
                                   " JOIN ImageCo i ON i.Num = g.Num JOIN Paths p ON p.PathNum = i.Path"
                                   " ORDER BY g.Num";
const char *const kListGoneFolders = "SELECT p.PathString FROM temp.update_gone_folder g"
                                     " JOIN Paths p ON p.PathNum = g.PathNum ORDER BY g.PathNum";

// Copies each reread row's reading onto its stored row, changed or not, so a file whose time moved
// but whose content read the same still gets its new ModTime. New rows have a NULL Num and match
// nothing.
const char *const kRereadFiles =
    "UPDATE ImageCo SET FileSize = u.FileSize, CRC32 = u.CRC32, MD51 = u.MD51, MD52 = u.MD52, MD53 = u.MD53,"
    " MD54 = u.MD54, Unread = u.Unread, ModTime = u.ModTime FROM temp.update_file u"
    " WHERE u.Num = ImageCo.Num";
// A file in an added folder takes the PathNum that apply wrote into update_folder, so this must
// run after that loop.
const char *const kAddFiles =
    "INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54, Unread, ModTime)"
    " SELECT u.Name, coalesce(u.Path, f.PathNum), u.FileSize, u.CRC32, u.MD51, u.MD52, u.MD53, u.MD54,"
    " u.Unread, u.ModTime FROM temp.update_file u LEFT JOIN temp.update_folder f ON f.Id = u.AddedFolder"
    " WHERE u.Num IS NULL ORDER BY u.rowid";
// The descriptions of removed files go with them.
const char *const kRemoveDescriptions =
    "DELETE FROM Descrs WHERE FileNum IN (SELECT Num FROM temp.update_gone_file)";
const char *const kRemoveFiles = "DELETE FROM ImageCo WHERE Num IN (SELECT Num FROM temp.update_gone_file)";
const char *const kRemoveFolders =
    "DELETE FROM Paths WHERE PathNum IN (SELECT PathNum FROM temp.update_gone_folder)";
// Recounts each of the volume's folders from its ImageCo rows.
const char *const kRecountFolders =
    "UPDATE Paths SET FilesCount = (SELECT count(*) FROM ImageCo WHERE Path = Paths.PathNum) WHERE Media = ?";
// FilesCount sums the folders' FilesCount, so this must follow kRecountFolders. TotalSize is
// summed from the files themselves.
const char *const kRecountVolume =
    "UPDATE Media SET (FoldersCount, FilesCount) = (SELECT count(*), coalesce(sum(FilesCount), 0) FROM Paths"
    " WHERE Media = Media.MediaNum), TotalSize = (SELECT coalesce(sum(FileSize), 0) FROM ImageCo"
    " WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = Media.MediaNum)) WHERE MediaNum = ?";

// Returns nullopt only when there is no Media row for mediaNum.
std::optional<std::array<std::int64_t, 5>> VolumeState(db::Connection &connection, std::int64_t mediaNum)
{
    db::Statement query = connection.prepare(kVolumeState);
    if (!query.bind(1, mediaNum).step())
        return std::nullopt;
    std::array<std::int64_t, 5> state{};
    for (std::size_t column = 0; column < state.size(); ++column)
        state[column] = query.int64(int(column));
    return state;
}

} // namespace

// Without file-system facts the three Fs columns are set to NULL, not left as they were.
void RecordVolumeWalk(db::Connection &connection, std::int64_t mediaNum, const VolumeWalk &walk)
{
    db::Statement record = connection.prepare(kRecordWalk);
    record.bind(1, walk.walkedAt).bind(2, MasksToStore(walk.excludes));
    if (walk.fileSystem)
        record.bind(3, walk.fileSystem->size).bind(4, walk.fileSystem->free).bind(5, walk.fileSystem->type);
    else
        record.bindNull(3).bindNull(4).bindNull(5);
    record.bind(6, mediaNum).run();
}

StoredVolume ReadStoredVolume(db::Connection &connection, std::int64_t mediaNum)
{
    // A single read transaction gives the row, the MD5 check, the folders and the state one
    // consistent view. The throw below leaves it uncommitted.
    db::Transaction read(connection, db::Lock::Deferred);
    StoredVolume volume;
    volume.number = mediaNum;
    db::Statement media = connection.prepare(kVolumeRow);
    if (!media.bind(1, mediaNum).step())
        throw Error(QStringLiteral("There is no volume %1 in the catalogue").arg(mediaNum));
    volume.name = media.text(0);
    volume.root = media.text(1);
    volume.serial = media.int32(2);
    volume.complete = media.int64(3) != 0;
    volume.excludes = StoredMasks(media.text(4));
    volume.files = media.int64(5);

    db::Statement md5 = connection.prepare(kReadWith);
    md5.bind(1, mediaNum).step();
    // withMd5 stays nullopt when no readable file exists. Otherwise it is true exactly when some
    // readable file has a nonzero MD5.
    if (md5.int64(1) != 0)
        volume.withMd5 = md5.int64(0) != 0;

    db::Statement folders = connection.prepare(kVolumeFolders);
    folders.bind(1, mediaNum);
    while (folders.step()) {
        // The first row of a path stands for it; a second one is never met, so it goes.
        const QString path = folders.text(1);
        if (!volume.folders.contains(path))
            volume.folders.insert(path, folders.int64(0));
    }
    // Dereferenced without a check, because the Media row was found above within the same
    // transaction.
    volume.state = *VolumeState(connection, mediaNum);
    read.commit();
    return volume;
}

StoredFolderFiles::StoredFolderFiles(db::Connection &connection) : m_query(connection.prepare(kFolderFiles))
{
}

// The one prepared statement is rebound for each folder. The reset after the last row lets the
// next call bind again. A NULL ModTime leaves modifiedNs empty.
QHash<QString, StoredFile> StoredFolderFiles::read(std::int64_t pathNum)
{
    QHash<QString, StoredFile> files;
    m_query.bind(1, pathNum);
    while (m_query.step()) {
        StoredFile file;
        file.num = m_query.int64(0);
        file.size = m_query.int64(2);
        if (!m_query.isNull(3))
            file.modifiedNs = m_query.int64(3);
        file.unread = m_query.int64(4) != 0;
        file.crc32 = m_query.int32(5);
        for (int quarter = 0; quarter < 4; ++quarter)
            file.md5[std::size_t(quarter)] = m_query.int32(6 + quarter);
        files.insert(m_query.text(1), file);
    }
    m_query.reset();
    return files;
}

// The lambda runs kPendingTables before m_addFolder is prepared, and m_addFolder is initialized
// before m_addFile, because both statements name the temporary tables. The DROPs clear any tables
// left from an earlier update on this connection.
PendingVolumeUpdate::PendingVolumeUpdate(db::Connection &connection, const StoredVolume &volume)
    : m_connection(connection), m_volume(volume), m_addFolder([&connection]() {
          connection.exec(kPendingTables);
          return connection.prepare("INSERT INTO temp.update_folder (PathString) VALUES (?)");
      }()),
      m_addFile(
          connection.prepare("INSERT INTO temp.update_file (Num, Path, AddedFolder, Name, FileSize, CRC32,"
                             " MD51, MD52, MD53, MD54, Unread, ModTime, Changed)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
{
}

// A stored path is noted in m_keptFolders and returned by its PathNum. A new path gets an
// update_folder row, and that row's Id stands for the folder until apply gives it a PathNum.
PendingFolder PendingVolumeUpdate::folder(const QString &recordedPath)
{
    const auto stored = m_volume.folders.constFind(recordedPath);
    if (stored != m_volume.folders.cend()) {
        m_keptFolders.push_back(*stored);
        return PendingFolder{*stored, 0};
    }
    m_addFolder.bind(1, recordedPath).run();
    ++m_counts.foldersAdded;
    return PendingFolder{0, m_connection.lastInsertRowId()};
}

// Writes no row. Only m_seenFiles records the file, so that findRemoved keeps it.
void PendingVolumeUpdate::keepFile(std::int64_t num)
{
    m_seenFiles.push_back(num);
    ++m_counts.unchanged;
}

void PendingVolumeUpdate::addFile(const PendingFolder &folder, const QString &name,
                                  const FileReading &reading)
{
    // A NULL Num marks the file as new. Exactly one of Path or AddedFolder is set, chosen by
    // whether pathNum is nonzero.
    m_addFile.bindNull(1);
    if (folder.pathNum != 0)
        m_addFile.bind(2, folder.pathNum).bindNull(3);
    else
        m_addFile.bindNull(2).bind(3, folder.added);
    m_addFile.bind(4, name);
    writeReading(reading, false);
    ++m_counts.added;
}

void PendingVolumeUpdate::rereadFile(std::int64_t num, const FileReading &reading, bool changed)
{
    // The stored row keeps its own folder and name, so those are left empty. Name is NOT NULL, so
    // an empty string is bound instead of NULL.
    m_addFile.bind(1, num).bindNull(2).bindNull(3).bind(4, QString());
    writeReading(reading, changed);
    m_seenFiles.push_back(num);
    ++(changed ? m_counts.changed : m_counts.unchanged);
}

// Binds parameters 5 to 13 on every call, so no value from the previous file stays bound. The
// callers have already bound parameters 1 to 4.
void PendingVolumeUpdate::writeReading(const FileReading &reading, bool changed)
{
    m_addFile.bind(5, reading.size).bind(6, reading.crc32);
    for (int quarter = 0; quarter < 4; ++quarter)
        m_addFile.bind(7 + quarter, reading.md5[std::size_t(quarter)]);
    m_addFile.bind(11, std::int64_t(reading.unread))
        .bind(12, reading.modifiedNs)
        .bind(13, std::int64_t(changed));
    m_addFile.run();
}

void PendingVolumeUpdate::findRemoved(const QStringList &unlisted)
{
    // Sorting once lets every later membership test be a binary search.
    std::sort(m_keptFolders.begin(), m_keptFolders.end());
    std::sort(m_seenFiles.begin(), m_seenFiles.end());
    const auto found = [](const std::vector<std::int64_t> &sorted, std::int64_t number) {
        return std::binary_search(sorted.begin(), sorted.end(), number);
    };

    // Folders whose rows stay whatever the walk found: those it listed and those it could not list.
    enum class Fate { Listed, Unlisted, Gone };
    QHash<std::int64_t, Fate> fates;
    db::Statement goneFolder =
        m_connection.prepare("INSERT INTO temp.update_gone_folder (PathNum) VALUES (?)");
    db::Statement folders = m_connection.prepare(kVolumeFolders);
    folders.bind(1, m_volume.number);
    // Each stored folder is Listed when the walk passed its path to folder(), Unlisted when it
    // lies within a folder the walk could not list, and Gone otherwise.
    while (folders.step()) {
        const std::int64_t pathNum = folders.int64(0);
        const QString path = folders.text(1);
        Fate fate = Fate::Gone;
        if (found(m_keptFolders, pathNum))
            fate = Fate::Listed;
        else if (std::any_of(unlisted.begin(), unlisted.end(),
                             [&path](const QString &folder) { return platform::LiesWithin(path, folder); }))
            fate = Fate::Unlisted;
        fates.insert(pathNum, fate);
        if (fate == Fate::Gone) {
            goneFolder.bind(1, pathNum).run();
            ++m_counts.foldersRemoved;
        }
    }

    db::Statement goneFile = m_connection.prepare("INSERT INTO temp.update_gone_file (Num) VALUES (?)");
    db::Statement files = m_connection.prepare(kVolumeFiles);
    files.bind(1, m_volume.number);
    // A file is gone when its folder is gone, or when its folder was listed but the walk neither
    // kept nor reread it. For example, if folder 7 was listed with files 40 and 41 and only 40 was
    // seen, 41 is gone. Files of unlisted folders stay.
    while (files.step()) {
        const std::int64_t num = files.int64(0);
        const Fate fate = fates.value(files.int64(1), Fate::Gone);
        if (fate == Fate::Gone || (fate == Fate::Listed && !found(m_seenFiles, num))) {
            goneFile.bind(1, num).run();
            ++m_counts.removed;
        }
    }
}

// Reports added folders, added files, changed files, removed files and removed folders, in that
// order. It must follow findRemoved, because the removed entries come from the update_gone tables.
void PendingVolumeUpdate::list(VolumeChangeListener &listener)
{
    const auto each = [this](const char *sql, const auto &tell) {
        db::Statement rows = m_connection.prepare(sql);
        while (rows.step())
            tell(rows);
    };
    const auto filePath = [](const db::Statement &row) {
        return platform::JoinPath(row.text(0), row.text(1));
    };
    each("SELECT PathString FROM temp.update_folder ORDER BY Id",
         [&](const db::Statement &row) { listener.change(VolumeChange::Added, row.text(0), true); });
    each(kListAddedFiles,
         [&](const db::Statement &row) { listener.change(VolumeChange::Added, filePath(row), false); });
    each(kListChangedFiles,
         [&](const db::Statement &row) { listener.change(VolumeChange::Changed, filePath(row), false); });
    each(kListGoneFiles,
         [&](const db::Statement &row) { listener.change(VolumeChange::Removed, filePath(row), false); });
    each(kListGoneFolders,
         [&](const db::Statement &row) { listener.change(VolumeChange::Removed, row.text(0), true); });
}

bool PendingVolumeUpdate::apply(const VolumeWalk &walk, const JobProgress *progress)
{
    db::StopOnRequest stop(m_connection, progress);
    try {
        db::Transaction transaction(m_connection);
        // The state is read inside the write transaction. Any difference from the snapshot, such
        // as a file another program added that raised the highest Num, throws before anything is
        // written.
        const std::optional<std::array<std::int64_t, 5>> now = VolumeState(m_connection, m_volume.number);
        if (!now)
            throw Error(
                QStringLiteral("Volume %1 was deleted while it was being updated").arg(m_volume.number));
        if (*now != m_volume.state)
            throw Error(QStringLiteral("Volume %1 was changed by another program while it was being updated;"
                                       " update it again")
                            .arg(m_volume.number));

        // Added folders take their numbers in the order the walk met them, each after its parent.
        {
            db::Statement added =
                m_connection.prepare("SELECT Id, PathString FROM temp.update_folder ORDER BY Id");
            db::Statement insert =
                m_connection.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)");
            db::Statement number =
                m_connection.prepare("UPDATE temp.update_folder SET PathNum = ? WHERE Id = ?");
            // Each added folder is inserted in Id order, and its new PathNum is written back so
            // that kAddFiles can resolve AddedFolder.
            while (added.step()) {
                insert.bindAll(added.text(1), m_volume.number).run();
                number.bindAll(m_connection.lastInsertRowId(), added.int64(0)).run();
            }
        }
        // Files are removed before the folders that held them, and descriptions before the files
        // they describe.
        for (const char *change :
             {kRereadFiles, kAddFiles, kRemoveDescriptions, kRemoveFiles, kRemoveFolders})
            m_connection.exec(change);
        // Files read again may have new checksums or sizes in full segments, and added ones may
        // have filled a segment.
        AddToSegmentFilters(m_connection, "SELECT Num FROM temp.update_file WHERE Num IS NOT NULL");
        SealFullSegments(m_connection);
        // A changed file may have changed its size, which the volume's total holds.
        const bool totalsMove = m_counts.added > 0 || m_counts.changed > 0 || m_counts.removed > 0 ||
                                m_counts.foldersAdded > 0 || m_counts.foldersRemoved > 0;
        // An unfinished volume's totals are made right too, whatever they were left at.
        if (totalsMove || !m_volume.complete) {
            m_connection.prepare(kRecountFolders).bind(1, m_volume.number).run();
            m_connection.prepare(kRecountVolume).bind(1, m_volume.number).run();
        }
        // Records the walk and marks the volume complete even when nothing changed.
        RecordVolumeWalk(m_connection, m_volume.number, walk);
        m_connection.prepare("UPDATE Media SET Complete = 1 WHERE MediaNum = ?")
            .bind(1, m_volume.number)
            .run();
        transaction.commit();
    } catch (const DbError &) {
        // Broken off mid-way, or while it waited for another writer to finish.
        if (stop.stopped() || (progress && progress->stopRequested()))
            return false;
        // A DbError with no stop asked for is passed on. The Error thrown by the state checks is
        // not caught here.
        throw;
    }
    return true;
}

// Lists only the named SQL constants of this file.
std::vector<QByteArray> VolumeUpdateQueries()
{
    return {kVolumeRow,       kReadWith,       kVolumeFolders,  kVolumeFiles,        kFolderFiles,
            kRecordWalk,      kVolumeState,    kListAddedFiles, kListChangedFiles,   kListGoneFiles,
            kListGoneFolders, kRereadFiles,    kAddFiles,       kRemoveDescriptions, kRemoveFiles,
            kRemoveFolders,   kRecountFolders, kRecountVolume};
}

} // namespace cdk
