/*
 * Serves the catalogue browser: it reads volumes, folders, files and totals, and makes a few edits
 * (descriptions and volume names) through the connection of one Catalogue. Each method prepares
 * its statement when it is called, binds it, and reads the rows with small reader functions whose
 * column indexes follow the SELECT lists above them. FolderListing pages through the contents of
 * one folder in one of five orders: first its sub-folders, which come from the paths recorded
 * below it, and then its files. The size-descending order reverses these two phases. Paging works
 * by key and not by offset: the listing keeps the name, size and number of the last row it handed
 * out and binds them into the next query.
 */
#include "store/CatalogueBrowser.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "store/Catalogue.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace cdk {

namespace {

// The column order here is the index order that ReadVolume reads.
const char *const kVolumeColumns =
    "SELECT m.MediaNum, m.MediaName, m.FilesCount, m.MediaPath, p.PathString, m.MediaSerial, m.MediaDesc,"
    " m.Complete, m.WalkedAt, m.Excludes, m.FsSize, m.FsFree, m.FsType, m.VerifiedAt, m.VerifyResult"
    " FROM Media m LEFT JOIN Paths p ON p.PathNum = m.MediaPath";
const char *const kFolderColumns = "SELECT p.PathNum, p.PathString, p.Media, m.MediaName, p.FilesCount"
                                   " FROM Paths p LEFT JOIN Media m ON m.MediaNum = p.Media";

QByteArray VolumesSql()
{
    // Pages by key: `after` is the last MediaNum of the previous page and ?2 is the page size.
    return QByteArray(kVolumeColumns) + " WHERE m.MediaNum > ?1 ORDER BY m.MediaNum LIMIT ?2";
}
QByteArray VolumeSql()
{
    return QByteArray(kVolumeColumns) + " WHERE m.MediaNum = ?1";
}
QByteArray FolderSql()
{
    return QByteArray(kFolderColumns) + " WHERE p.PathNum = ?1";
}
QByteArray VolumeFoldersSql()
{
    // Pages through one volume's folders by PathNum, in the same way as VolumesSql.
    return QByteArray(kFolderColumns) + " WHERE p.Media = ?1 AND p.PathNum > ?2 ORDER BY p.PathNum LIMIT ?3";
}

const char *const kVolumesNamed = "SELECT MediaNum FROM Media WHERE MediaName = ?1 ORDER BY MediaNum";
// The volume being renamed is left out (?2), so keeping its own name does not count as taken. A
// new volume passes 0 here. If several volumes match, the lowest number is reported.
const char *const kNameTaken =
    "SELECT MediaNum FROM Media WHERE MediaName = ?1 AND MediaNum <> ?2 ORDER BY MediaNum LIMIT 1";
const char *const kRename = "UPDATE Media SET MediaName = ?2 WHERE MediaNum = ?1";
const char *const kVolumeDescription = "UPDATE Media SET MediaDesc = ?2 WHERE MediaNum = ?1";
// A file may have several Descrs rows; the subquery takes the one with the lowest Num. The columns
// follow ReadFile's indexes.
const char *const kFile =
    "SELECT i.Num, i.Name, i.Path, p.PathString, p.Media, m.MediaName, i.FileSize, i.CRC32,"
    " i.MD51, i.MD52, i.MD53, i.MD54, i.Unread,"
    " (SELECT DescString FROM Descrs WHERE FileNum = i.Num ORDER BY Num LIMIT 1), i.ModTime"
    " FROM ImageCo i LEFT JOIN Paths p ON p.PathNum = i.Path LEFT JOIN Media m ON m.MediaNum = p.Media"
    " WHERE i.Num = ?1";
const char *const kFileExists = "SELECT 1 FROM ImageCo WHERE Num = ?1";
// The setFileDescription path tries this update first and adds a row only when no row changed.
const char *const kUpdateDescription = "UPDATE Descrs SET DescString = ?2 WHERE FileNum = ?1";
const char *const kAddDescription = "INSERT INTO Descrs (FileNum, DescString) VALUES (?1, ?2)";
// The whole catalogue's totals add up what each volume keeps of its own: a read of the volumes alone.
const char *const kCatalogueTotals =
    "SELECT count(*), count(CASE WHEN Complete = 0 THEN 1 END), coalesce(sum(FoldersCount), 0),"
    " coalesce(sum(FilesCount), 0), coalesce(sum(TotalSize), 0) FROM Media";
// Unlike the catalogue totals, this counts the files themselves. The first two columns are 0 or 1
// and say whether the volume exists and whether it is incomplete.
const char *const kVolumeTotals =
    "SELECT (SELECT count(*) FROM Media WHERE MediaNum = ?1),"
    " (SELECT count(*) FROM Media WHERE MediaNum = ?1 AND Complete = 0),"
    " (SELECT count(*) FROM Paths WHERE Media = ?1), count(*), coalesce(sum(FileSize), 0)"
    " FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = ?1)";
// A folder has no volumes or sub-folders to count, so the first three columns are fixed at 0 to
// fit ReadTotals.
const char *const kFolderTotals =
    "SELECT 0, 0, 0, count(*), coalesce(sum(FileSize), 0) FROM ImageCo WHERE Path = ?1";
// SQLite's data_version changes when another connection commits to the file, so comparing two
// readings tells whether the catalogue changed under this connection.
const char *const kDataVersion = "PRAGMA main.data_version";
// Yields 4 only when all four MD5 columns are present in ImageCo; hasMd5Columns tests for exactly
// that.
const char *const kMd5Columns =
    "SELECT count(*) FROM pragma_table_info('ImageCo') WHERE name IN ('MD51', 'MD52', 'MD53', 'MD54')";

// The files of one folder after a key. Parameters: ?1 the folder, ?2 1 for the first page,
// ?3 the sort value and ?4 the Num of the last row handed out, ?5 the page size. The folder
// index bounds the work to the folder's own rows, whatever the order.
QByteArray FilesSql(ListingOrder order)
{
    // Every order keeps the Path = ?1 bound, so the folder index limits the rows read.
    const QByteArray head = "SELECT Num, Name, FileSize, ModTime FROM ImageCo WHERE Path = ?1 AND ";
    // Keyset condition: with ?2 = 1 the first page takes all rows. Later pages take rows past the
    // last key, and Num breaks ties. For example, after a row with size 500 and Num 42 in
    // ascending order, a later page takes size > 500, or size 500 with Num > 42.
    const auto sorted = [&head](const char *key, const char *after, const char *direction) {
        return head + "(?2 OR " + key + " " + after + " ?3 OR (" + key + " = ?3 AND Num " + after +
               " ?4)) ORDER BY " + key + " " + direction + ", Num " + direction + " LIMIT ?5";
    };
    switch (order) {
    case ListingOrder::ByNumber:
        // By number only Num is compared; filesQuery binds -1 as ?4 before the first row.
        return head + "Num > ?4 ORDER BY Num LIMIT ?5";
    case ListingOrder::NameAscending:
        return sorted("Name COLLATE NATURAL_ORDER", ">", "ASC");
    case ListingOrder::NameDescending:
        return sorted("Name COLLATE NATURAL_ORDER", "<", "DESC");
    case ListingOrder::SizeAscending:
        return sorted("FileSize", ">", "ASC");
    case ListingOrder::SizeDescending:
        return sorted("FileSize", "<", "DESC");
    }
    return {};
}

// The sub-folders of one folder: the first names after the folder's path in the paths of its
// volume's folders below it. A sub-folder known only from deeper paths (an import records only
// folders that hold files) has no row of its own and comes with the number 0; names that differ
// in letter case are two folders. Columns: own PathNum or 0, name, size 0 (as files have), and
// the first PathNum below the name (the order the folders were recorded in).
// Parameters: ?1 and ?2 the range of paths below the folder in the path index (which ignores
// ASCII case: the exact prefix test then drops the paths that differ from the folder's in letter
// case), ?3 the volume, ?4 the byte length of the folder's path with its separator and ?5 that
// path; ?6 1 for the first page, ?7 the last name and ?8 the last first PathNum handed out; ?9
// the page size. Each page reads the paths below the folder again: one folder's subtree.
QByteArray SubFoldersSql(ListingOrder order)
{
    // Worked example: folder "/a" gives prefix "/a/" and ?4 = 3. The path "/a/b" leaves rest "b",
    // which has no '/', so its PathNum becomes `own`. The path "/a/b/c" leaves "b/c", which groups
    // under name "b" and adds only to `first`. Lengths and substrings are taken on bytes, so
    // multibyte names are cut at the byte offset of the prefix.
    const QByteArray children =
        "WITH below AS (SELECT PathNum, substr(CAST(PathString AS BLOB), ?4 + 1) AS rest FROM Paths"
        " WHERE Media = ?3 AND PathString >= ?1 COLLATE NOCASE AND PathString < ?2 COLLATE NOCASE"
        " AND length(CAST(PathString AS BLOB)) > ?4 AND substr(CAST(PathString AS BLOB), 1, ?4) = CAST(?5 AS "
        "BLOB)),"
        " children AS (SELECT CAST(CASE instr(rest, x'2f') WHEN 0 THEN rest"
        " ELSE substr(rest, 1, instr(rest, x'2f') - 1) END AS TEXT) AS name,"
        " min(CASE instr(rest, x'2f') WHEN 0 THEN PathNum END) AS own, min(PathNum) AS first"
        " FROM below GROUP BY 1)"
        " SELECT coalesce(own, 0), name, 0, first FROM children WHERE ";
    // In number order the page key is `first`, which fetch stores as the last number (column 3).
    if (order == ListingOrder::ByNumber)
        return children + "(?6 OR first > ?8) ORDER BY first LIMIT ?9";
    // The natural collation alone may rank two different names equal, so the byte order of the
    // name breaks that tie.
    if (order == ListingOrder::NameDescending)
        return children + "(?6 OR name COLLATE NATURAL_ORDER < ?7 OR (name COLLATE NATURAL_ORDER = ?7 AND name < ?7))"
                          " ORDER BY name COLLATE NATURAL_ORDER DESC, name DESC LIMIT ?9";
    // The size orders also reach this branch: every folder has size 0, so names ascending is the
    // order used.
    return children + "(?6 OR name COLLATE NATURAL_ORDER > ?7 OR (name COLLATE NATURAL_ORDER = ?7 AND name > ?7))"
                      " ORDER BY name COLLATE NATURAL_ORDER ASC, name ASC LIMIT ?9";
}

std::optional<std::int64_t> OptionalNumber(const db::Statement &row, int column)
{
    // NULL columns, such as a volume walked before these fields were recorded, read as no value
    // instead of 0.
    if (row.isNull(column))
        return std::nullopt;
    return row.int64(column);
}

VolumeInfo ReadVolume(const db::Statement &row)
{
    VolumeInfo volume;
    volume.number = row.int64(0);
    volume.name = row.text(1);
    volume.files = row.int64(2);
    volume.rootFolder = row.int64(3);
    volume.root = row.text(4);
    volume.serial = row.int32(5);
    volume.description = row.text(6);
    volume.complete = row.int64(7) != 0;
    volume.walkedAt = OptionalNumber(row, 8);
    volume.excludes = StoredMasks(row.text(9));
    volume.fsSize = OptionalNumber(row, 10);
    volume.fsFree = OptionalNumber(row, 11);
    volume.fsType = row.text(12);
    volume.verifiedAt = OptionalNumber(row, 13);
    volume.verifyResult = row.text(14);
    return volume;
}

FolderInfo ReadFolder(const db::Statement &row)
{
    // Fields in kFolderColumns order: number, path, volume, volume name, file count.
    return FolderInfo{row.int64(0), row.text(1), row.int64(2), row.text(3), row.int64(4)};
}

// The rows of a bound query, each read into a value by `read`.
template <typename Read> auto AllRows(db::Statement &query, Read read)
{
    // The element type is whatever `read` returns, so one helper serves volumes, folders, numbers
    // and totals.
    std::vector<decltype(read(query))> rows;
    while (query.step())
        rows.push_back(read(query));
    return rows;
}

template <typename Read>
auto FirstRow(db::Statement &query, Read read) -> std::optional<decltype(read(query))>
{
    // Only the first row is read; no row gives nullopt.
    if (!query.step())
        return std::nullopt;
    return read(query);
}

std::int64_t ReadNumber(const db::Statement &row)
{
    return row.int64(0);
}

// Every totals query yields one row of these five columns.
Totals ReadTotals(const db::Statement &row)
{
    return Totals{row.int64(0), row.int64(1), row.int64(2), row.int64(3), row.int64(4)};
}

FileInfo ReadFile(const db::Statement &row)
{
    FileInfo info;
    info.number = row.int64(0);
    info.name = row.text(1);
    info.folder = row.int64(2);
    info.path = row.text(3);
    info.volume = row.int64(4);
    info.volumeName = row.text(5);
    info.size = row.int64(6);
    info.crc32 = row.int32(7);
    // Columns 8 to 11 hold the MD5 digest as four 32-bit quarters.
    for (int quarter = 0; quarter < 4; ++quarter)
        info.md5[quarter] = row.int32(8 + quarter);
    info.unread = row.int64(12) != 0;
    info.description = row.text(13);
    // A missing ModTime leaves `modified` at its default.
    if (!row.isNull(14))
        info.modified = row.int64(14);
    return info;
}

} // namespace

// Returns the browsing statement texts: fourteen fixed ones, plus a files query and a sub-folders
// query for each of the five orders. The data-version, MD5-column and description-insert
// statements are not included.
std::vector<QByteArray> CatalogueBrowserQueries()
{
    std::vector<QByteArray> queries = {
        VolumesSql(), VolumeSql(),        FolderSql(), VolumeFoldersSql(), kVolumesNamed,      kNameTaken,
        kRename,      kVolumeDescription, kFile,       kFileExists,        kUpdateDescription, kCatalogueTotals,
        kVolumeTotals, kFolderTotals};
    for (const ListingOrder order :
         {ListingOrder::ByNumber, ListingOrder::NameAscending, ListingOrder::NameDescending,
          ListingOrder::SizeAscending, ListingOrder::SizeDescending}) {
        queries.push_back(FilesSql(order));
        queries.push_back(SubFoldersSql(order));
    }
    return queries;
}

// Keeps a reference to the catalogue's connection, so the Catalogue must outlive the browser. The
// directory is held by value.
CatalogueBrowser::CatalogueBrowser(Catalogue &catalogue)
    : m_connection(catalogue.connection()), m_databaseDirectory(catalogue.databaseDirectory())
{
}

std::vector<VolumeInfo> CatalogueBrowser::volumes(std::int64_t after, int max)
{
    db::Statement query = m_connection.prepare(VolumesSql().constData());
    query.bindAll(after, std::int64_t(max));
    return AllRows(query, ReadVolume);
}

std::optional<VolumeInfo> CatalogueBrowser::volume(std::int64_t number)
{
    db::Statement query = m_connection.prepare(VolumeSql().constData());
    query.bind(1, number);
    return FirstRow(query, ReadVolume);
}

std::vector<std::int64_t> CatalogueBrowser::volumesNamed(const QString &name)
{
    db::Statement query = m_connection.prepare(kVolumesNamed);
    query.bind(1, name);
    return AllRows(query, ReadNumber);
}

std::optional<FolderInfo> CatalogueBrowser::folder(std::int64_t pathNum)
{
    db::Statement query = m_connection.prepare(FolderSql().constData());
    query.bind(1, pathNum);
    return FirstRow(query, ReadFolder);
}

std::vector<FolderInfo> CatalogueBrowser::volumeFolders(std::int64_t volume, std::int64_t after, int max)
{
    db::Statement query = m_connection.prepare(VolumeFoldersSql().constData());
    query.bindAll(volume, after, std::int64_t(max));
    return AllRows(query, ReadFolder);
}

std::optional<FileInfo> CatalogueBrowser::file(std::int64_t num)
{
    db::Statement query = m_connection.prepare(kFile);
    query.bind(1, num);
    return FirstRow(query, ReadFile);
}

Totals CatalogueBrowser::catalogueTotals()
{
    db::Statement query = m_connection.prepare(kCatalogueTotals);
    // An aggregate without GROUP BY always yields one row, so the dereference always finds a
    // value, even on an empty Media table.
    return *FirstRow(query, ReadTotals);
}

std::int64_t CatalogueBrowser::databaseDirectoryBytes() const
{
    // Adds up the plain files directly in the directory, hidden and system ones included.
    // Subdirectories are not entered.
    std::int64_t bytes = 0;
    for (const QFileInfo &entry :
         QDir(m_databaseDirectory)
             .entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        bytes += entry.size();
    return bytes;
}

Totals CatalogueBrowser::volumeTotals(std::int64_t volume)
{
    // Adds up every file of the volume.
    db::SinglePass pass(m_connection);
    db::Statement query = m_connection.prepare(kVolumeTotals);
    query.bind(1, volume);
    return *FirstRow(query, ReadTotals);
}

Totals CatalogueBrowser::folderTotals(std::int64_t pathNum)
{
    db::Statement query = m_connection.prepare(kFolderTotals);
    query.bind(1, pathNum);
    return *FirstRow(query, ReadTotals);
}

bool CatalogueBrowser::setFileDescription(std::int64_t num, const QString &description)
{
    // The existence check and the write run in one transaction, so the file cannot vanish between
    // them.
    db::Transaction transaction(m_connection);
    // Returns false for a file number that is not in ImageCo, and writes nothing.
    if (!m_connection.prepare(kFileExists).bind(1, num).step())
        return false;
    m_connection.prepare(kUpdateDescription).bindAll(num, description).run();
    // No changed row means the file had no description yet, so one is added. If the file has
    // several description rows, the update rewrites all of them.
    if (m_connection.changes() == 0)
        m_connection.prepare(kAddDescription).bindAll(num, description).run();
    transaction.commit();
    return true;
}

bool CatalogueBrowser::setVolumeDescription(std::int64_t volume, const QString &description)
{
    db::Transaction transaction(m_connection);
    m_connection.prepare(kVolumeDescription).bindAll(volume, description).run();
    // SQLite counts every row the WHERE matched, so rewriting an unchanged description still
    // reports the volume as found.
    const bool found = m_connection.changes() > 0;
    transaction.commit();
    return found;
}

VolumeNameCheck CatalogueBrowser::checkVolumeName(const QString &name, std::int64_t exceptVolume)
{
    // The checks run in this order: empty, then taken by another volume, then too short for a new
    // volume.
    if (name.isEmpty())
        return {VolumeNameVerdict::Empty, 0};
    db::Statement taken = m_connection.prepare(kNameTaken);
    if (taken.bindAll(name, exceptVolume).step())
        return {VolumeNameVerdict::Taken, taken.int64(0)};
    // Blanks around a name do not make it long enough to tell a new volume by.
    if (exceptVolume == 0 && name.trimmed().size() <= 2)
        return {VolumeNameVerdict::TooShort, 0};
    return {};
}

VolumeNameCheck CatalogueBrowser::renameVolume(std::int64_t volume, const QString &name)
{
    db::Transaction transaction(m_connection);
    // A missing volume throws, unlike a rejected name, which comes back as a verdict.
    if (!this->volume(volume))
        throw Error(QStringLiteral("Database error: Volume not found"));
    const VolumeNameCheck check = checkVolumeName(name, volume);
    // A rejected name returns its verdict without running the rename.
    if (check.verdict != VolumeNameVerdict::Accepted)
        return check;
    m_connection.prepare(kRename).bindAll(volume, name).run();
    transaction.commit();
    return check;
}

std::int64_t CatalogueBrowser::dataVersion()
{
    db::Statement query = m_connection.prepare(kDataVersion);
    query.step();
    return query.int64(0);
}

bool CatalogueBrowser::hasMd5Columns()
{
    db::Statement query = m_connection.prepare(kMd5Columns);
    query.step();
    return query.int64(0) == 4;
}

// An unknown pathNum yields no folder, so the listing starts in Done and fetch returns false at
// once.
FolderListing::FolderListing(CatalogueBrowser &browser, std::int64_t pathNum, ListingOrder order)
    : FolderListing(browser, browser.folder(pathNum), order)
{
}

// For a folder known only from deeper paths, which has no Paths row, the listing is built from its
// volume and path with number 0.
FolderListing::FolderListing(CatalogueBrowser &browser, std::int64_t volume, const QString &path,
                             ListingOrder order)
    : FolderListing(browser, FolderInfo{0, path, volume, {}, 0}, order)
{
}

FolderListing::FolderListing(CatalogueBrowser &browser, std::optional<FolderInfo> folder, ListingOrder order)
    : m_connection(browser.m_connection), m_order(order), m_folder(std::move(folder)),
      m_phase(!m_folder                               ? Phase::Done
              : order == ListingOrder::SizeDescending ? Phase::Files
                                                      : Phase::Folders)
{
}

void FolderListing::nextPhase()
{
    // Trace: with foldersLast false, Folders goes to Files and Files goes to Done; with
    // foldersLast true, Files goes to Folders and Folders goes to Done.
    const bool foldersLast = m_order == ListingOrder::SizeDescending;
    m_phase = (m_phase == Phase::Folders) == foldersLast ? Phase::Done
              : m_phase == Phase::Folders                ? Phase::Files
                                                         : Phase::Folders;
    // Clearing m_started makes the next phase's first query ignore the keys left by the previous
    // phase.
    m_started = false;
}

bool FolderListing::fetch(int max, std::vector<ListingRow> &rows)
{
    // Appends up to `max` rows to `rows`; a negative max counts as 0.
    const std::size_t wanted = rows.size() + std::size_t(std::max(max, 0));
    while (m_phase != Phase::Done && rows.size() < wanted) {
        // Each query asks only for the rows still wanted, so one call can finish one phase and go
        // on into the next.
        const int left = int(wanted - rows.size());
        const bool folders = m_phase == Phase::Folders;
        db::Statement query = folders ? foldersQuery(left) : filesQuery(left);
        int got = 0;
        while (query.step()) {
            ++got;
            m_started = true;
            // Folders are keyed by their first PathNum (column 3), not by their own number, which
            // is 0 for folders without a row.
            m_lastNum = query.int64(folders ? 3 : 0);
            m_lastText = query.text(1);
            m_lastSize = query.int64(2);
            ListingRow row{folders, query.int64(0), m_lastText, m_lastSize, std::nullopt};
            if (!folders && !query.isNull(3))
                row.modified = query.int64(3);
            rows.push_back(std::move(row));
        }
        // A short page means the phase has run out. A page filled exactly keeps the phase, so a
        // later fetch may return no rows before it reports Done.
        if (got < left)
            nextPhase();
    }
    // True means more rows may follow, not that they surely do.
    return m_phase != Phase::Done;
}

db::Statement FolderListing::filesQuery(int max)
{
    db::Statement query = m_connection.prepare(FilesSql(m_order).constData());
    query.bind(1, m_folder->number).bind(2, std::int64_t(!m_started));
    // The sort key bound as ?3 matches the order: the size for the size orders, the name
    // otherwise. Number order leaves it unused.
    if (m_order == ListingOrder::SizeAscending || m_order == ListingOrder::SizeDescending)
        query.bind(3, m_lastSize);
    else
        query.bind(3, m_lastText);
    // Number order has no ?2 test, so before the first row Num > -1 is its only bound.
    query.bind(4, m_started ? m_lastNum : std::int64_t(-1)).bind(5, std::int64_t(max));
    return query;
}

db::Statement FolderListing::foldersQuery(int max)
{
    // The folder's path with one separator after it; a root such as "/" has it already.
    QByteArray base = ToNativeName(m_folder->path);
    // Trailing separators are chopped so that "/" and "/a/" both end in exactly one '/' once the
    // prefix is built.
    while (base.endsWith('/'))
        base.chop(1);
    const QByteArray prefix = base + '/';
    db::Statement query = m_connection.prepare(SubFoldersSql(m_order).constData());
    // ?2 is the path followed by '0', the character after '/'. For example, "/a/" to "/a0" spans
    // every path below "/a" in the index.
    query.bindUtf8(1, prefix)
        .bindUtf8(2, base + char('/' + 1))
        .bind(3, m_folder->volume)
        .bind(4, std::int64_t(prefix.size()))
        .bindUtf8(5, prefix)
        .bind(6, std::int64_t(!m_started))
        .bind(7, m_lastText)
        .bind(8, m_lastNum)
        .bind(9, std::int64_t(max));
    return query;
}

} // namespace cdk
