#include "store/ThumbnailStore.h"

#include "core/Error.h"

#include <QDir>
#include <QFileInfo>

#include <bit>

namespace cdk {

namespace {

// Pictures: one row per catalogued picture; Media is the volume, so a volume's rows go without
// the catalogue; Hash and Colour its signature, stored as the signed integers of the same bits.
// Thumbs: the thumbnail of each picture, a JPEG file of about 5 KB.
const char *const kTables = R"sql(
CREATE TABLE IF NOT EXISTS Pictures (
    FileNum INTEGER PRIMARY KEY,
    Media INTEGER NOT NULL,
    Hash INTEGER NOT NULL,
    Colour INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS Thumbs (
    FileNum INTEGER PRIMARY KEY,
    Jpeg BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS indPictureMedia ON Pictures (Media);
)sql";

// The layout, kept in PRAGMA user_version; later migrations step on from it.
constexpr std::int64_t kLayoutVersion = 1;

std::int64_t Single(db::Connection &connection, const char *sql)
{
    db::Statement statement = connection.prepare(sql);
    statement.step();
    return statement.int64(0);
}

} // namespace

QString ThumbnailFilePath(const QString &databaseDirectory)
{
    return QDir(databaseDirectory).filePath(QStringLiteral("thumbnails.db"));
}

ThumbnailStore::ThumbnailStore(const QString &databaseDirectory, OpenMode mode)
    : m_connection([&] {
          const QString file = ThumbnailFilePath(databaseDirectory);
          if (!QFileInfo(databaseDirectory).isDir())
              throw DbError(QStringLiteral("Cannot open the thumbnails %1: the folder %2 does not exist")
                                .arg(file, databaseDirectory));
          if (mode != OpenMode::CreateIfMissing && !QFileInfo(file).isFile())
              throw DbError(
                  QStringLiteral("There are no thumbnails in %1 (no file %2)").arg(databaseDirectory, file));
          if (mode == OpenMode::Reading)
              return db::Connection::openOrReadAsItIs(file, false);
          return db::Connection::open(file, mode == OpenMode::CreateIfMissing);
      }())
{
    open(mode);
}

void ThumbnailStore::open(OpenMode mode)
{
    // The schema of a file someone handed us is not ours to trust: its views and triggers may not
    // call functions with side effects.
    m_connection.exec("PRAGMA trusted_schema = OFF");
    // The first read tells a foreign file apart before anything is written to it.
    m_connection.prepare("SELECT count(*) FROM sqlite_schema").run();
    if (m_connection.isReadOnly() && mode != OpenMode::Reading)
        throw DbError(QStringLiteral("Cannot open the thumbnails %1: the file is read-only").arg(fileName()));
    refuseUnknownLayout();
    if (m_connection.isReadOnly()) {
        // Nothing can be laid out in a file that cannot be written: it is read as it was stored.
        if (Single(m_connection, "PRAGMA user_version") != kLayoutVersion)
            throw DbError(QStringLiteral("Cannot read the thumbnails %1: the file cannot be written and holds no"
                                         " thumbnails yet")
                              .arg(fileName()));
        return;
    }
    // A new file only: pages of 16 KiB hold three thumbnails each without overflow pages, and
    // freed pages can be given back after a volume's rows are deleted.
    m_connection.exec("PRAGMA page_size = 16384; PRAGMA auto_vacuum = INCREMENTAL;"
                      " PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
    if (Single(m_connection, "PRAGMA user_version") == kLayoutVersion)
        return;
    db::Transaction transaction(m_connection);
    m_connection.exec(kTables);
    m_connection.exec(("PRAGMA user_version = " + QByteArray::number(kLayoutVersion)).constData());
    transaction.commit();
}

void ThumbnailStore::refuseUnknownLayout()
{
    const std::int64_t version = Single(m_connection, "PRAGMA user_version");
    if (version > kLayoutVersion)
        throw DbError(
            QStringLiteral("Cannot open the thumbnails %1: they were stored by a newer version of the"
                           " program (layout %2; this one knows layouts up to %3)")
                .arg(fileName())
                .arg(version)
                .arg(kLayoutVersion));
    db::Statement tables = m_connection.prepare(
        "SELECT count(*), count(CASE WHEN name IN ('Pictures', 'Thumbs') THEN 1 END) FROM sqlite_schema"
        " WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    tables.step();
    if (tables.int64(0) > 0 && tables.int64(1) == 0)
        throw DbError(
            QStringLiteral("Cannot open the thumbnails %1: the file is a database of another program")
                .arg(fileName()));
}

void ThumbnailStore::write(const std::vector<StoredPicture> &pictures)
{
    if (pictures.empty())
        return;
    db::Transaction transaction(m_connection);
    db::Statement picture = m_connection.prepare(
        "INSERT OR REPLACE INTO Pictures (FileNum, Media, Hash, Colour) VALUES (?, ?, ?, ?)");
    db::Statement thumb = m_connection.prepare("INSERT OR REPLACE INTO Thumbs (FileNum, Jpeg) VALUES (?, ?)");
    for (const StoredPicture &row : pictures) {
        picture
            .bindAll(row.file, row.volume, std::bit_cast<std::int64_t>(row.hash),
                     std::bit_cast<std::int64_t>(row.colour))
            .run();
        thumb.bind(1, row.file).bindBlob(2, row.thumbnail).run();
    }
    transaction.commit();
}

std::int64_t ThumbnailStore::deleteVolume(std::int64_t volume)
{
    std::int64_t deleted = 0;
    {
        db::Transaction transaction(m_connection);
        m_connection
            .prepare("DELETE FROM Thumbs WHERE FileNum IN (SELECT FileNum FROM Pictures WHERE Media = ?)")
            .bind(1, volume)
            .run();
        m_connection.prepare("DELETE FROM Pictures WHERE Media = ?").bind(1, volume).run();
        deleted = m_connection.changes();
        transaction.commit();
    }
    shrink();
    return deleted;
}

std::int64_t ThumbnailStore::deleteFiles(const std::vector<std::int64_t> &files)
{
    std::int64_t deleted = 0;
    {
        db::Transaction transaction(m_connection);
        db::Statement thumb = m_connection.prepare("DELETE FROM Thumbs WHERE FileNum = ?");
        db::Statement picture = m_connection.prepare("DELETE FROM Pictures WHERE FileNum = ?");
        for (const std::int64_t file : files) {
            thumb.bind(1, file).run();
            picture.bind(1, file).run();
            deleted += m_connection.changes();
        }
        transaction.commit();
    }
    shrink();
    return deleted;
}

std::int64_t ThumbnailStore::clear()
{
    std::int64_t deleted = 0;
    {
        db::Transaction transaction(m_connection);
        // Counted first: a DELETE without WHERE drops the pages wholesale and reports no rows.
        deleted = count();
        m_connection.exec("DELETE FROM Thumbs; DELETE FROM Pictures;");
        transaction.commit();
    }
    shrink();
    return deleted;
}

void ThumbnailStore::shrink()
{
    m_connection.exec("PRAGMA incremental_vacuum");
}

QByteArray ThumbnailStore::thumbnail(std::int64_t file)
{
    db::Statement thumb = m_connection.prepare("SELECT Jpeg FROM Thumbs WHERE FileNum = ?");
    thumb.bind(1, file);
    return thumb.step() ? thumb.blob(0) : QByteArray();
}

std::vector<std::int64_t> ThumbnailStore::files(std::int64_t volume)
{
    std::vector<std::int64_t> numbers;
    db::Statement rows = m_connection.prepare("SELECT FileNum FROM Pictures WHERE Media = ? ORDER BY FileNum");
    rows.bind(1, volume);
    while (rows.step())
        numbers.push_back(rows.int64(0));
    return numbers;
}

std::vector<StoredSignature> ThumbnailStore::signatures()
{
    std::vector<StoredSignature> all;
    all.reserve(std::size_t(count()));
    db::Statement rows = m_connection.prepare("SELECT FileNum, Hash, Colour FROM Pictures ORDER BY FileNum");
    while (rows.step())
        all.push_back(StoredSignature{.file = rows.int64(0),
                                      .hash = std::bit_cast<std::uint64_t>(rows.int64(1)),
                                      .colour = std::bit_cast<std::uint64_t>(rows.int64(2))});
    return all;
}

std::int64_t ThumbnailStore::count()
{
    return Single(m_connection, "SELECT count(*) FROM Pictures");
}

} // namespace cdk
