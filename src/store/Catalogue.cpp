#include "store/Catalogue.h"

#include "core/Error.h"
#include "platform/Process.h"
#include "store/SegmentFilters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace cdk {

namespace {

const char *const kCatalogueTables = R"sql(
CREATE TABLE IF NOT EXISTS ImageCo (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Path INTEGER NOT NULL,
    FileSize INTEGER NOT NULL,
    CRC32 INTEGER NOT NULL,
    MD51 INTEGER DEFAULT 0,
    MD52 INTEGER DEFAULT 0,
    MD53 INTEGER DEFAULT 0,
    MD54 INTEGER DEFAULT 0,
    Unread INTEGER NOT NULL DEFAULT 0,
    ModTime INTEGER);
CREATE TABLE IF NOT EXISTS Paths (
    PathNum INTEGER PRIMARY KEY AUTOINCREMENT,
    PathString TEXT NOT NULL,
    Media INTEGER NOT NULL,
    FilesCount INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS Media (
    MediaNum INTEGER PRIMARY KEY AUTOINCREMENT,
    MediaPath INTEGER NOT NULL,
    MediaName TEXT NOT NULL,
    FilesCount INTEGER NOT NULL,
    MediaDesc TEXT,
    MediaSerial INTEGER DEFAULT 0,
    MediaTags TEXT,
    Complete INTEGER NOT NULL DEFAULT 1,
    WalkedAt INTEGER,
    Excludes TEXT,
    FsSize INTEGER,
    FsFree INTEGER,
    FsType TEXT,
    VerifiedAt INTEGER,
    VerifyResult TEXT,
    Imported INTEGER NOT NULL DEFAULT 0,
    FoldersCount INTEGER NOT NULL DEFAULT 0,
    TotalSize INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS Descrs (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    FileNum INTEGER NOT NULL,
    DescString TEXT);
)sql";

// Layout 7: the journal of actions on the user's files.
const char *const kJournalTables = R"sql(
CREATE TABLE IF NOT EXISTS Actions (
    ActionNum INTEGER PRIMARY KEY AUTOINCREMENT,
    Kind TEXT NOT NULL,
    StartedAt INTEGER NOT NULL,
    Folder BLOB NOT NULL,
    Target BLOB NOT NULL,
    UndoneAt INTEGER);
CREATE TABLE IF NOT EXISTS ActionFiles (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    Action INTEGER NOT NULL,
    Source BLOB NOT NULL,
    FileSize INTEGER NOT NULL,
    CRC32 INTEGER,
    MD5 BLOB,
    Device INTEGER,
    Inode INTEGER,
    Target BLOB,
    TargetDevice INTEGER,
    TargetInode INTEGER,
    CopyMD5 BLOB,
    TwinVolume INTEGER,
    TwinVolumeName TEXT,
    TwinPath TEXT,
    Match TEXT,
    State INTEGER NOT NULL DEFAULT 0,
    Error TEXT,
    Undo INTEGER,
    UndoNote TEXT);
)sql";

// Layout 8: the filters of the full segments (see SegmentFilters.h).
const char *const kSegmentFilterTable = R"sql(
CREATE TABLE IF NOT EXISTS SegmentFilters (
    Segment INTEGER PRIMARY KEY,
    Checksums BLOB NOT NULL,
    Sizes BLOB NOT NULL);
)sql";

// Created after any upgrade, since some of them name columns that old tables lack.
// The indexes that are keyed by a file's name or checksums lead with its segment, Num >> 18 (see
// kSegmentBits): a new volume's files take the newest numbers, so their keys land in the last
// segment's few pages instead of all over indexes of millions of rows, which a large catalogue
// would otherwise rewrite whole on every commit. A look-up then visits each segment once.
// indName serves name-beginning search, ImageCo(Path) the folder listings and volume deletion,
// indCrcSize the duplicate join and the CRC32 search, indSize the dupes check's "can this size
// match at all" test; both hold Unread, since the CRC32 0 of a file that could not be read is no
// checksum, so that they answer without reading the table; indMd5 the MD5 search and indMd5Size
// whether a size has a file with an MD5 (without it, a size shared by thousands of files without
// MD5 would have each of their rows read); both hold only the files that have an MD5, most
// volumes being added without; indPath the sub-folders of a folder,
// indMedia a volume's folders in number order, Descrs(FileNum) the description look-up, and
// indActionFiles an action's files in the journal (listing, undo, and dropping old actions).
const char *const kCatalogueIndexes = R"sql(
CREATE INDEX IF NOT EXISTS indName ON ImageCo (Num >> 18, Name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS indImagePath ON ImageCo (Path);
CREATE INDEX IF NOT EXISTS indCrcSize ON ImageCo (Num >> 18, Unread, CRC32, FileSize);
CREATE INDEX IF NOT EXISTS indSize ON ImageCo (Num >> 18, Unread, FileSize);
CREATE INDEX IF NOT EXISTS indMd5 ON ImageCo (Num >> 18, MD51)
    WHERE MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0;
CREATE INDEX IF NOT EXISTS indMd5Size ON ImageCo (Num >> 18, FileSize)
    WHERE Unread = 0 AND (MD51 <> 0 OR MD52 <> 0 OR MD53 <> 0 OR MD54 <> 0);
CREATE INDEX IF NOT EXISTS indPath ON Paths (Media, PathString COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS indMedia ON Paths (Media);
CREATE INDEX IF NOT EXISTS indFileNum ON Descrs (FileNum);
CREATE INDEX IF NOT EXISTS indActionFiles ON ActionFiles (Action);
)sql";

// Made anew for every snapshot, so a scratch file left by an older program never lends its layout.
// tmp_main: Unread is 1 for a file that could not be read and 2 for one left unread because no
// catalogued file has its size; either way its CRC32 0 is no checksum. Md5 is 1 when MD51 to MD54
// hold the file's MD5. Device, Inode, ModifiedNs and ChangedNs are who the file was when it was read
// (of the link itself when IsLink), so an action can tell whether it is still that file. Match,
// TwinNum and Within are written by the verification: NULL Match for no duplicate, -1 when no twin
// is left (every one differs or is gone from its mounted volume), else the strength of the match
// with the twin TwinNum; Within is 1 when every twin lies inside the checked folder. TwinDevice to
// TwinChangedNs are who the twin was, when its volume was mounted (else TwinDevice is 0), so that a
// trash can see that it is still there. tmp_twin holds, for a file within the folder, who each of
// its twins there is: an action must leave one copy of each content.
const char *const kSnapshotTables = R"sql(
DROP TABLE IF EXISTS snapshot.tmp_main;
DROP TABLE IF EXISTS snapshot.tmp_path;
DROP TABLE IF EXISTS snapshot.tmp_twin;
CREATE TABLE snapshot.tmp_main (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    Name TEXT NOT NULL,
    Path INTEGER NOT NULL,
    FileSize INTEGER NOT NULL,
    CRC32 INTEGER NOT NULL,
    Unread INTEGER NOT NULL DEFAULT 0,
    Md5 INTEGER NOT NULL DEFAULT 0,
    MD51 INTEGER NOT NULL DEFAULT 0,
    MD52 INTEGER NOT NULL DEFAULT 0,
    MD53 INTEGER NOT NULL DEFAULT 0,
    MD54 INTEGER NOT NULL DEFAULT 0,
    Device INTEGER NOT NULL DEFAULT 0,
    Inode INTEGER NOT NULL DEFAULT 0,
    ModifiedNs INTEGER NOT NULL DEFAULT 0,
    ChangedNs INTEGER NOT NULL DEFAULT 0,
    IsLink INTEGER NOT NULL DEFAULT 0,
    Match INTEGER,
    TwinNum INTEGER,
    Within INTEGER NOT NULL DEFAULT 0,
    TwinDevice INTEGER NOT NULL DEFAULT 0,
    TwinInode INTEGER NOT NULL DEFAULT 0,
    TwinModifiedNs INTEGER NOT NULL DEFAULT 0,
    TwinChangedNs INTEGER NOT NULL DEFAULT 0);
CREATE INDEX snapshot.indName ON tmp_main (Name COLLATE NOCASE);
CREATE INDEX snapshot.indCrc ON tmp_main (CRC32, FileSize);
CREATE TABLE snapshot.tmp_path (
    PathNum INTEGER PRIMARY KEY AUTOINCREMENT,
    PathString TEXT NOT NULL,
    FilesCount INTEGER NOT NULL);
CREATE INDEX snapshot.indPath ON tmp_path (PathString COLLATE NOCASE);
CREATE TABLE snapshot.tmp_twin (
    Num INTEGER NOT NULL,
    Device INTEGER NOT NULL,
    Inode INTEGER NOT NULL);
CREATE INDEX snapshot.indTwinNum ON tmp_twin (Num);
)sql";

// The layout made and upgraded by OpenCatalogue, kept in PRAGMA user_version; later migrations
// step on from it.
// 2: ImageCo.Unread (1 for a file that could not be read: its stored CRC32 0 is no checksum)
// and Media.Complete (0 for a volume whose walk did not finish).
// 3: the indexes of kCatalogueIndexes led by the segment (indPath by the volume).
// 4: what keeps a volume true after it was added. ImageCo.ModTime is the file's modification time in
// nanoseconds since the epoch, so that an update can keep a file it need not read again. Media.WalkedAt
// is when the volume's last walk began (seconds since the epoch), Excludes the masks it was walked
// with (one per line), FsSize, FsFree and FsType what its file system held and was at that walk, and
// VerifiedAt and VerifyResult when it was last read against its stored checksums and what was
// found. Rows of an older layout hold NULL in all of them: not known.
// 5: Media.Imported (1 for a volume read from a CSV file: its folders name no folder of this
// machine, so it is never taken for mounted).
// 6: Media.FoldersCount and Media.TotalSize, the volume's folders and the bytes of its files, kept
// beside its file count by every writer of a volume's rows, so that the totals of the whole
// catalogue cost a read of the volumes alone.
// 7: the journal of actions on the user's files, Actions and ActionFiles with indActionFiles (see
// ActionJournal.h), made empty: the paths in them are blobs of the system's bytes. Kind is "trash",
// "move" or "copy", StartedAt and UndoneAt seconds since the epoch; a file's State is 0 pending,
// 1 done, 2 failed, 3 left alone, its Undo NULL or 0 not undone, 1 undone, 2 nothing to undo, 3 kept
// as it was; CRC32 and MD5 are NULL where not known.
// 8: SegmentFilters, a Bloom filter of each full segment's checksums and one of its sizes, so that a
// look-up seeks only in the segments that may hold its key; the upgrade makes them for every full
// segment.
constexpr std::int64_t kLayoutVersion = 8;

// Volumes imported before layout 5 are told by what every import gave them: the root "/" (the
// file's "\"), serial 0, and the import file's path for description where a walked volume got
// the default one.
const char *const kMarkImportedVolumes = R"sql(
UPDATE Media SET Imported = 1
WHERE MediaSerial = 0 AND coalesce(MediaDesc, '') <> 'Default volume description'
  AND MediaPath IN (SELECT PathNum FROM Paths WHERE PathString = '/')
)sql";

// Indexes whose definition a layout changed, dropped before kCatalogueIndexes makes them anew.
const char *const kRedefinedIndexes = R"sql(
DROP INDEX IF EXISTS indName;
DROP INDEX IF EXISTS indCrcSize;
DROP INDEX IF EXISTS indSize;
DROP INDEX IF EXISTS indMd5;
DROP INDEX IF EXISTS indPath;
)sql";

// Columns that later versions added to tables an older catalogue may already hold, in the
// order they are added.
struct AddedColumn
{
    const char *table;
    const char *column;
    const char *statement;
};
const AddedColumn kAddedColumns[] = {
    {"ImageCo", "MD51", "ALTER TABLE ImageCo ADD MD51 INTEGER DEFAULT 0"},
    {"ImageCo", "MD52", "ALTER TABLE ImageCo ADD MD52 INTEGER DEFAULT 0"},
    {"ImageCo", "MD53", "ALTER TABLE ImageCo ADD MD53 INTEGER DEFAULT 0"},
    {"ImageCo", "MD54", "ALTER TABLE ImageCo ADD MD54 INTEGER DEFAULT 0"},
    {"Media", "MediaDesc", "ALTER TABLE Media ADD MediaDesc TEXT"},
    {"Media", "MediaSerial", "ALTER TABLE Media ADD MediaSerial INTEGER DEFAULT 0"},
    {"Media", "MediaTags", "ALTER TABLE Media ADD MediaTags TEXT"},
    {"ImageCo", "Unread", "ALTER TABLE ImageCo ADD Unread INTEGER NOT NULL DEFAULT 0"},
    {"Media", "Complete", "ALTER TABLE Media ADD Complete INTEGER NOT NULL DEFAULT 1"},
    {"ImageCo", "ModTime", "ALTER TABLE ImageCo ADD ModTime INTEGER"},
    {"Media", "WalkedAt", "ALTER TABLE Media ADD WalkedAt INTEGER"},
    {"Media", "Excludes", "ALTER TABLE Media ADD Excludes TEXT"},
    {"Media", "FsSize", "ALTER TABLE Media ADD FsSize INTEGER"},
    {"Media", "FsFree", "ALTER TABLE Media ADD FsFree INTEGER"},
    {"Media", "FsType", "ALTER TABLE Media ADD FsType TEXT"},
    {"Media", "VerifiedAt", "ALTER TABLE Media ADD VerifiedAt INTEGER"},
    {"Media", "VerifyResult", "ALTER TABLE Media ADD VerifyResult TEXT"},
    {"Media", "Imported", "ALTER TABLE Media ADD Imported INTEGER NOT NULL DEFAULT 0"},
    {"Media", "FoldersCount", "ALTER TABLE Media ADD FoldersCount INTEGER NOT NULL DEFAULT 0"},
    {"Media", "TotalSize", "ALTER TABLE Media ADD TotalSize INTEGER NOT NULL DEFAULT 0"},
};

// Layout 6 fills each volume's FoldersCount and TotalSize from its rows: the sizes in one pass over
// ImageCo in number order, a slice at a time, so that the upgrade shows how far it is and hears a
// stop request between slices.
void FillVolumeTotals(db::Connection &connection, JobProgress *progress)
{
    connection.exec("UPDATE Media SET FoldersCount = (SELECT count(*) FROM Paths WHERE Media = MediaNum)");
    db::Statement last = connection.prepare("SELECT coalesce(max(Num), 0) FROM ImageCo");
    last.step();
    const std::int64_t lastFile = last.int64(0);
    if (progress) {
        progress->setCurrentFolder(QStringLiteral("Adding up the size of each volume"));
        progress->setTotals(lastFile, 0);
    }
    QHash<std::int64_t, std::int64_t> sizes;
    db::Statement slice = connection.prepare("SELECT p.Media, sum(i.FileSize) FROM ImageCo i"
                                             " JOIN Paths p ON p.PathNum = i.Path"
                                             " WHERE i.Num > ? AND i.Num <= ? GROUP BY p.Media");
    constexpr std::int64_t kSlice = std::int64_t(1) << kSegmentBits;
    for (std::int64_t done = 0; done < lastFile;) {
        if (progress && progress->stopRequested())
            throw DbError(QStringLiteral("Stopped"));
        slice.bindAll(done, done + kSlice);
        while (slice.step())
            sizes[slice.int64(0)] += slice.int64(1);
        slice.reset();
        done = std::min(lastFile, done + kSlice);
        if (progress)
            progress->setFiles(done);
    }
    db::Statement store = connection.prepare("UPDATE Media SET TotalSize = ? WHERE MediaNum = ?");
    for (auto volume = sizes.cbegin(); volume != sizes.cend(); ++volume)
        store.bindAll(volume.value(), volume.key()).run();
}

std::int64_t layoutVersion(db::Connection &connection)
{
    db::Statement version = connection.prepare("PRAGMA user_version");
    version.step();
    return version.int64(0);
}

bool hasColumn(db::Connection &connection, const char *table, const char *column)
{
    // table_xinfo, since table_info leaves generated columns out.
    db::Statement info = connection.prepare("SELECT 1 FROM pragma_table_xinfo(?) WHERE name = ?");
    info.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
    return info.step();
}

const char *const kPageCache = "PRAGMA cache_size = -65536";

// The tables of the catalogue; an index on one of them changes what its writes do, so only the
// program's own are allowed there.
const QStringList kOwnTables{QStringLiteral("ImageCo"), QStringLiteral("Paths"), QStringLiteral("Media"),
                             QStringLiteral("Descrs"), QStringLiteral("Actions"), QStringLiteral("ActionFiles"),
                             QStringLiteral("SegmentFilters")};

// The program's indexes by name, with their definitions as SQLite keeps them (without "IF NOT EXISTS").
QHash<QString, QString> OwnIndexes()
{
    QHash<QString, QString> indexes;
    for (QString statement : QString::fromLatin1(kCatalogueIndexes).split(QLatin1Char(';'))) {
        statement = statement.trimmed().replace(QLatin1String("IF NOT EXISTS "), QString());
        if (!statement.isEmpty())
            indexes.insert(statement.section(QLatin1Char(' '), 2, 2), statement);
    }
    return indexes;
}

// Why the first 100 bytes of an SQLite file cannot be a sound header, or nothing. A file that is
// no SQLite file at all is left to SQLite to name; this finds the damage SQLite would take for
// something else (a write version it does not know makes it open the file read-only).
QString HeaderDamage(const QByteArray &header)
{
    if (header.isEmpty())
        return QStringLiteral("it is empty");
    if (!header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return {};
    if (header.size() < 100)
        return QStringLiteral("it ends inside its header");
    const auto byte = [&header](int offset) { return std::uint8_t(header[offset]); };
    const unsigned pageSize = (unsigned(byte(16)) << 8) | byte(17);
    const bool pageSizeSound = pageSize == 1 || (pageSize >= 512 && (pageSize & (pageSize - 1)) == 0);
    const bool versionsSound = byte(18) >= 1 && byte(18) <= 2 && byte(19) >= 1 && byte(19) <= 2;
    const bool fractionsSound = byte(21) == 64 && byte(22) == 32 && byte(23) == 32;
    if (!pageSizeSound || !versionsSound || !fractionsSound)
        return QStringLiteral("its header holds values no database file has");
    return {};
}

[[noreturn]] void RefuseDamaged(const QString &fileName, const QString &reason)
{
    throw DbError(QStringLiteral("Cannot open the catalogue %1: the file is damaged (%2)").arg(fileName, reason));
}

const QLatin1String kSnapshotPrefix("cdkorv-snapshot-");

// The scratch files this process made, removed when it ends, whatever way it ends short of
// being killed: a failed command returns through main() too.
class ScratchFiles final
{
public:
    static ScratchFiles &instance()
    {
        static ScratchFiles files;
        return files;
    }

    void add(const QString &file)
    {
        std::lock_guard lock(m_mutex);
        m_files.insert(file);
    }

    ~ScratchFiles()
    {
        for (const QString &file : std::as_const(m_files))
            QFile::remove(file);
    }

private:
    std::mutex m_mutex;
    QSet<QString> m_files;
};

// Scratch files of processes that are gone (killed, or crashed) are nobody's: removed once per
// process, before its own first snapshot.
void RemoveOrphanedSnapshots()
{
    static std::once_flag done;
    std::call_once(done, [] {
        const QDir temp(QDir::tempPath());
        const QStringList names =
            temp.entryList(QStringList{kSnapshotPrefix + QLatin1String("*.db")}, QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            bool isNumber = false;
            const qint64 pid =
                name.mid(kSnapshotPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&isNumber);
            if (isNumber && platform::ProcessIsGone(pid))
                QFile::remove(temp.filePath(name));
        }
    });
}

} // namespace

LastSegmentQuery::LastSegmentQuery(db::Connection &connection)
    : m_query(connection.prepare("SELECT coalesce(max(Num), 0) >> 18 FROM ImageCo"))
{
    static_assert(kSegmentBits == 18, "the catalogue's indexes are keyed by Num >> 18");
}

std::int64_t LastSegmentQuery::operator()()
{
    m_query.step();
    const std::int64_t segment = m_query.int64(0);
    m_query.reset();
    return segment;
}

std::int64_t LastSegment(db::Connection &connection)
{
    return LastSegmentQuery(connection)();
}

QString MasksToStore(const QStringList &masks)
{
    return masks.join(QLatin1Char('\n'));
}

QStringList StoredMasks(const QString &stored)
{
    return stored.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString CatalogueFilePath(const QString &databaseDirectory)
{
    return QDir(databaseDirectory).filePath(QStringLiteral("catalogue.db"));
}

Catalogue::Catalogue(const QString &databaseDirectory, OpenMode mode, JobProgress *upgrade)
    : m_directory(databaseDirectory), m_connection([&] {
          const QString file = CatalogueFilePath(databaseDirectory);
          if (!QFileInfo(databaseDirectory).isDir())
              throw DbError(QStringLiteral("Cannot open the catalogue %1: the folder %2 does not exist")
                                .arg(file, databaseDirectory));
          if (mode == OpenMode::ExistingOnly && !QFileInfo(file).isFile())
              throw DbError(
                  QStringLiteral("There is no catalogue in %1 (no file %2)").arg(databaseDirectory, file));
          // An empty file is a catalogue that lost its content, not a new one: SQLite would take it
          // for a new database and the program would fill it. Only a log left beside it can hold
          // what was written (a catalogue made and killed before its first checkpoint).
          const bool existed = QFileInfo(file).isFile();
          db::Connection connection = db::Connection::openOrReadAsItIs(file, mode == OpenMode::CreateIfMissing);
          // The header is read through the connection's own handle of the file: another handle
          // closed in this process would drop the locks its other connections hold on it, and a
          // program that then closed the catalogue would take itself for its last user and remove
          // the log those connections still read and write.
          if (existed) {
              const QString damage = HeaderDamage(connection.readFileStart(100));
              if (!damage.isEmpty() && QFileInfo(file + QStringLiteral("-wal")).size() == 0)
                  RefuseDamaged(file, damage);
          }
          return connection;
      }())
{
    OpenCatalogue(upgrade);
}

bool Catalogue::NeedsUpgrade(const QString &databaseDirectory)
{
    const QString file = CatalogueFilePath(databaseDirectory);
    if (!QFileInfo(file).isFile())
        return false;
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closing(db, sqlite3_close_v2);
    sqlite3_stmt *statement = nullptr;
    // Another program's database has a layout of 0 too, but none of the catalogue's tables.
    const char *const query = "SELECT (SELECT user_version FROM pragma_user_version) < ?"
                              " AND EXISTS (SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'ImageCo')";
    if (opened != SQLITE_OK || sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK)
        return false; // opening it names the trouble
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> finishing(statement, sqlite3_finalize);
    sqlite3_bind_int64(statement, 1, kLayoutVersion);
    return sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
}

void Catalogue::OpenCatalogue(JobProgress *upgrade)
{
    // The first read tells a foreign or damaged file apart from a catalogue before anything is
    // written to it.
    try {
        m_connection.prepare("SELECT count(*) FROM sqlite_schema").run();
    } catch (const DbError &) {
        const int code = sqlite3_errcode(m_connection.handle()) & 0xff;
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT)
            throw DbError(QStringLiteral("Cannot open the catalogue %1: the file is damaged, or is no catalogue (%2)")
                              .arg(fileName(), QString::fromUtf8(sqlite3_errmsg(m_connection.handle()))));
        throw;
    }
    refuseUnknownLayout();
    // A catalogue that cannot be written (a disc, another user's file) is read as it is: browsing,
    // searching and checking folders against it need no write to it. One of an older layout would
    // need the upgrade below first.
    if (m_connection.isReadOnly()) {
        if (layoutVersion(m_connection) != kLayoutVersion)
            throw DbError(QStringLiteral("Cannot open the catalogue %1: it was made by an older version of the"
                                         " program and needs an upgrade, but its file cannot be written")
                              .arg(fileName()));
        m_connection.exec(kPageCache);
        return;
    }
    // A volume's rows go into the last segment of each index at random places: a page cache of
    // 64 MiB (instead of 2) holds that segment's pages while a volume is added or deleted.
    // Pages of 16 KiB (taken only by a new file) keep the indexes of a million files shallower:
    // a volume of 100,000 files goes in about a seventh faster than with 4 KiB pages.
    m_connection.exec("PRAGMA page_size = 16384; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    m_connection.exec(kPageCache);

    // Every thread and every command opens the catalogue; one that has this layout already needs
    // no write lock for it, which another process's long scan would make it wait for.
    if (layoutVersion(m_connection) == kLayoutVersion)
        return;

    // Making the indexes anew sorts every row; SQLite's sorter takes as much memory again as the
    // page cache before it spills to a scratch file, which a small cache keeps within bounds.
    m_connection.exec("PRAGMA cache_size = -16384");
    if (upgrade)
        upgrade->setCurrentFolder(QStringLiteral("Starting"));
    db::StopOnRequest stop(m_connection, upgrade);
    db::WaitingJob waiting(m_connection, upgrade);
    try {
        upgradeLayout(upgrade);
    } catch (const DbError &) {
        if (!upgrade || !upgrade->stopRequested())
            throw;
        throw DbError(QStringLiteral("The upgrade of the catalogue %1 was stopped: it keeps its old layout, and"
                                     " this version of the program cannot open it until the upgrade is done")
                          .arg(fileName()));
    }
    m_connection.exec(kPageCache);
}

void Catalogue::upgradeLayout(JobProgress *progress)
{
    // One transaction: a stop, a failure or a killed process leave the old layout whole.
    db::Transaction transaction(m_connection);
    const std::int64_t version = layoutVersion(m_connection);
    m_connection.exec(kCatalogueTables);
    for (const AddedColumn &added : kAddedColumns) {
        if (!hasColumn(m_connection, added.table, added.column))
            m_connection.exec(added.statement);
    }
    if (version < 3)
        m_connection.exec(kRedefinedIndexes);
    if (version < 5)
        m_connection.exec(kMarkImportedVolumes);
    if (version < 6)
        FillVolumeTotals(m_connection, progress);
    if (version < 7)
        m_connection.exec(kJournalTables);
    m_connection.exec(kSegmentFilterTable);
    if (progress)
        progress->setCurrentFolder(QStringLiteral("Making the indexes"));
    m_connection.exec(kCatalogueIndexes);
    // The filters are read from the indexes, so they come after them.
    if (progress)
        progress->setCurrentFolder(QStringLiteral("Making the filters of the segments"));
    SealFullSegments(m_connection, progress);
    m_connection.exec(("PRAGMA user_version = " + QByteArray::number(kLayoutVersion)).constData());
    transaction.commit();
}

void Catalogue::refuseUnknownLayout()
{
    // A newer program may have changed what the columns mean; upgrading it back or writing rows
    // of the old kind would damage it. Refused before the first write, so the file stays as it is.
    const std::int64_t version = layoutVersion(m_connection);
    if (version > kLayoutVersion)
        throw DbError(
            QStringLiteral("Cannot open the catalogue %1: it was made by a newer version of the program"
                           " (layout %2; this one knows layouts up to %3)")
                .arg(fileName())
                .arg(version)
                .arg(kLayoutVersion));
    // Another program's database has tables but none of the catalogue's own: adding them would
    // mix two programs' data in one file.
    db::Statement tables = m_connection.prepare(
        "SELECT count(*), count(CASE WHEN name IN ('ImageCo', 'Media') THEN 1 END) FROM sqlite_schema"
        " WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    tables.step();
    if (tables.int64(0) > 0 && tables.int64(1) == 0)
        throw DbError(
            QStringLiteral("Cannot open the catalogue %1: the file is a database of another program")
                .arg(fileName()));
    refuseForeignCode(version);
}

void Catalogue::refuseForeignCode(std::int64_t version)
{
    // A trigger runs with the program's own writes and a view stands where a table is looked for: a
    // catalogue received from someone else could delete rows behind every add, or keep a volume
    // from being deleted. An index of someone else's on the catalogue's tables could replace rows
    // on a conflict. Only what the program makes is accepted; anything else is refused before the
    // first write. Old layouts kept other definitions under the same names, which the upgrade
    // makes anew; a unique index was never among them.
    const QHash<QString, QString> own = OwnIndexes();
    db::Statement schema = m_connection.prepare(
        "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema ORDER BY type, name");
    while (schema.step()) {
        const QString type = schema.text(0);
        const QString name = schema.text(1);
        const QString sql = schema.text(3);
        bool foreign = type == QLatin1String("trigger") || type == QLatin1String("view") ||
                       sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
        if (type == QLatin1String("index") && kOwnTables.contains(schema.text(2))) {
            const auto found = own.constFind(name);
            foreign = found == own.cend() || sql.startsWith(QLatin1String("CREATE UNIQUE"), Qt::CaseInsensitive) ||
                      (version >= kLayoutVersion && sql != *found);
        }
        if (foreign)
            throw DbError(QStringLiteral("Cannot open the catalogue %1: it holds the %2 \"%3\", which this program"
                                         " does not make; a catalogue is opened only with the program's own"
                                         " tables and indexes")
                              .arg(fileName(), type, name));
    }
}

QString Catalogue::snapshotFile() const
{
    // One scratch file per process and catalogue: the worker thread that fills the snapshot
    // and the thread that shows its duplicates share it, other processes never do.
    return QDir(QDir::tempPath())
        .filePath(kSnapshotPrefix + QStringLiteral("%1-%2.db")
                                        .arg(QCoreApplication::applicationPid())
                                        .arg(qHash(QFileInfo(fileName()).absoluteFilePath()), 0, 16));
}

void Catalogue::AttachSnapshot()
{
    db::Statement attached =
        m_connection.prepare("SELECT 1 FROM pragma_database_list WHERE name = 'snapshot'");
    if (attached.step())
        return;
    RemoveOrphanedSnapshots();
    ScratchFiles::instance().add(snapshotFile());
    db::Statement attach = m_connection.prepare("ATTACH DATABASE ? AS snapshot");
    attach.bind(1, snapshotFile()).run();
    // Scratch data: losing it in a crash costs nothing, so spare the disk the syncing.
    m_connection.exec("PRAGMA snapshot.journal_mode = OFF; PRAGMA snapshot.synchronous = OFF;");
}

void Catalogue::PrepareSnapshotTables()
{
    AttachSnapshot();
    m_connection.exec(kSnapshotTables);
}

void Catalogue::DeleteSnapshotFiles() noexcept
{
    sqlite3_exec(m_connection.handle(), "DETACH DATABASE snapshot", nullptr, nullptr, nullptr);
    QFile::remove(snapshotFile());
}

} // namespace cdk
