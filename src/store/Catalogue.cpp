#include "store/Catalogue.h"

#include "core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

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
    Unread INTEGER NOT NULL DEFAULT 0);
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
    Complete INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS Descrs (
    Num INTEGER PRIMARY KEY AUTOINCREMENT,
    FileNum INTEGER NOT NULL,
    DescString TEXT);
)sql";

// Created after any upgrade, since some of them name columns that old tables lack.
// indName serves name-beginning search, ImageCo(Path) the folder listings and volume
// deletion, ImageCo(CRC32, FileSize) the duplicate join and the CRC32 search,
// ImageCo(FileSize) the dupes check's "can this size match at all" test, ImageCo(MD51) the
// MD5 search, Paths(Media) the volume's folders and Descrs(FileNum) the description look-up.
const char *const kCatalogueIndexes = R"sql(
CREATE INDEX IF NOT EXISTS indName ON ImageCo (Name COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS indImagePath ON ImageCo (Path);
CREATE INDEX IF NOT EXISTS indCrcSize ON ImageCo (CRC32, FileSize);
CREATE INDEX IF NOT EXISTS indSize ON ImageCo (FileSize);
CREATE INDEX IF NOT EXISTS indMd5 ON ImageCo (MD51);
CREATE INDEX IF NOT EXISTS indPath ON Paths (PathString COLLATE NOCASE);
CREATE INDEX IF NOT EXISTS indMedia ON Paths (Media);
CREATE INDEX IF NOT EXISTS indFileNum ON Descrs (FileNum);
)sql";

// Made anew for every snapshot, so a scratch file left by an older program never lends its layout.
// tmp_main: Unread is 1 for a file that could not be read and 2 for one left unread because no
// catalogued file has its size; either way its CRC32 0 is no checksum. Md5 is 1 when MD51 to MD54
// hold the file's MD5. Device, Inode and ModifiedNs are who the file was when it was read (of the
// link itself when IsLink), so an action can tell whether it is still that file. Match, TwinNum and
// Within are written by the verification: NULL Match for no duplicate, -1 when every twin's MD5 or
// bytes differ, else the strength of the match with the twin TwinNum; Within is 1 when every twin
// lies inside the checked folder.
const char *const kSnapshotTables = R"sql(
DROP TABLE IF EXISTS snapshot.tmp_main;
DROP TABLE IF EXISTS snapshot.tmp_path;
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
    IsLink INTEGER NOT NULL DEFAULT 0,
    Match INTEGER,
    TwinNum INTEGER,
    Within INTEGER NOT NULL DEFAULT 0);
CREATE INDEX snapshot.indName ON tmp_main (Name COLLATE NOCASE);
CREATE TABLE snapshot.tmp_path (
    PathNum INTEGER PRIMARY KEY AUTOINCREMENT,
    PathString TEXT NOT NULL,
    FilesCount INTEGER NOT NULL);
CREATE INDEX snapshot.indPath ON tmp_path (PathString COLLATE NOCASE);
)sql";

// The layout made and upgraded by OpenCatalogue, kept in PRAGMA user_version; later migrations
// step on from it.
// 2: ImageCo.Unread (1 for a file that could not be read: its stored CRC32 0 is no checksum)
// and Media.Complete (0 for a volume whose walk did not finish).
constexpr std::int64_t kLayoutVersion = 2;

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
};

bool hasColumn(db::Connection &connection, const char *table, const char *column)
{
    db::Statement info = connection.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    info.bind(1, QString::fromLatin1(table)).bind(2, QString::fromLatin1(column));
    return info.step();
}

} // namespace

QString CatalogueFilePath(const QString &databaseDirectory)
{
    return QDir(databaseDirectory).filePath(QStringLiteral("catalogue.db"));
}

Catalogue::Catalogue(const QString &databaseDirectory)
    : m_directory(databaseDirectory), m_connection([&] {
          const QString file = CatalogueFilePath(databaseDirectory);
          if (!QFileInfo(databaseDirectory).isDir())
              throw DbError(QStringLiteral("Cannot open the catalogue %1: the folder %2 does not exist")
                                .arg(file, databaseDirectory));
          return db::Connection::open(file);
      }())
{
    OpenCatalogue();
}

void Catalogue::OpenCatalogue()
{
    // The first read tells a foreign file apart from a catalogue before anything is written to it.
    m_connection.prepare("SELECT count(*) FROM sqlite_schema").run();
    if (m_connection.isReadOnly())
        throw DbError(QStringLiteral("Cannot open the catalogue %1: the file is read-only").arg(fileName()));
    // The indexes of a large catalogue take their rows at random places: a page cache of 64 MiB
    // (instead of 2) keeps adding and deleting volumes from reading the same pages over and over.
    // Pages of 16 KiB (taken only by a new file) keep the indexes of a million files shallower:
    // a volume of 100,000 files goes in about a seventh faster than with 4 KiB pages.
    m_connection.exec("PRAGMA page_size = 16384; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                      " PRAGMA cache_size = -65536;");

    // Every thread and every command opens the catalogue; one that has this layout already needs
    // no write lock for it, which another process's long scan would make it wait for.
    db::Statement version = m_connection.prepare("PRAGMA user_version");
    version.step();
    const bool current = version.int64(0) >= kLayoutVersion;
    version.reset();
    if (current)
        return;

    db::Transaction transaction(m_connection);
    m_connection.exec(kCatalogueTables);
    for (const AddedColumn &added : kAddedColumns) {
        if (!hasColumn(m_connection, added.table, added.column))
            m_connection.exec(added.statement);
    }
    m_connection.exec(kCatalogueIndexes);
    m_connection.exec(("PRAGMA user_version = " + QByteArray::number(kLayoutVersion)).constData());
    transaction.commit();
}

QString Catalogue::snapshotFile() const
{
    // One scratch file per process and catalogue: the worker thread that fills the snapshot
    // and the thread that shows its duplicates share it, other processes never do.
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("cdkorv-snapshot-%1-%2.db")
                      .arg(QCoreApplication::applicationPid())
                      .arg(qHash(QFileInfo(fileName()).absoluteFilePath()), 0, 16));
}

void Catalogue::AttachSnapshot()
{
    db::Statement attached =
        m_connection.prepare("SELECT 1 FROM pragma_database_list WHERE name = 'snapshot'");
    if (attached.step())
        return;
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
