/*
 * Creates a volume's Media row and its root folder, then writes the volume's folders, files and,
 * for imports, descriptions through statements a VolumeWriter prepares once. CreateWalkedVolume or
 * CreateImportedVolume returns the volume and root numbers that a writer and its addFolder and
 * addFile calls use. The writer's source decides whether files get a ModTime and whether
 * descriptions may be added. RecountVolume, StoredVolumeCounts, MarkVolumeComplete and
 * FinishImportedVolume work on the same Media and Paths rows afterwards.
 */
#include "store/VolumeWriter.h"

#include "core/Error.h"
#include "store/Catalogue.h"
#include "store/Database.h"
#include "store/SegmentFilters.h"


namespace cdk {

namespace {

// The volume's top folder row, which the volume then names as its own.
NewVolume WithRoot(db::Connection &db, std::int64_t mediaNum, const QString &rootPath)
{
    // The Media row already exists with MediaPath 0, because the root's Paths row needs the
    // volume's number. The root's PathNum is then written back, with FoldersCount set to 1.
    NewVolume volume;
    volume.mediaNum = mediaNum;
    db.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")
        .bindAll(rootPath, volume.mediaNum)
        .run();
    volume.rootPathNum = db.lastInsertRowId();
    db.prepare("UPDATE Media SET MediaPath = ?, FoldersCount = 1 WHERE MediaNum = ?")
        .bindAll(volume.rootPathNum, volume.mediaNum)
        .run();
    return volume;
}

} // namespace

NewVolume CreateWalkedVolume(db::Connection &db, const QString &name, std::uint32_t serial,
                             const QString &rootPath)
{
    // The serial is stored as its signed 32-bit reinterpretation, so 0xFFFFFFFF becomes -1.
    // Complete starts at 0.
    db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Complete)"
               " VALUES (0, ?, 0, NULL, ?, 0)")
        .bindAll(name, std::int64_t(std::int32_t(serial)))
        .run();
    return WithRoot(db, db.lastInsertRowId(), rootPath);
}

NewVolume CreateImportedVolume(db::Connection &db, const QString &name, const QString &description,
                               const QString &rootPath)
{
    // An imported volume has serial 0 and the Imported flag set. FinishImportedVolume sets its
    // Complete later.
    db.prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial, Imported)"
               " VALUES (0, ?, 0, ?, 0, 1)")
        .bindAll(name, description)
        .run();
    return WithRoot(db, db.lastInsertRowId(), rootPath);
}

struct VolumeWriter::Statements
{
    db::Statement addFolder;
    db::Statement addFile;
    // Absent for walks, which makes addDescription throw for them.
    std::optional<db::Statement> addDescription; // imports only
    db::Statement setFolderCount;
    db::Statement setVolumeTotals;
};

namespace {

// A walk records each file's modification time; an import has none, but marks the lines that gave no
// checksum.
const char *AddFileSql(VolumeSource source)
{
    // Only a walk's statement has the tenth parameter, ModTime.
    return source == VolumeSource::Walk
               ? "INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54,"
                 " Unread, ModTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
               : "INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, "
                 "MD54, Unread) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
}

} // namespace

VolumeWriter::VolumeWriter(db::Connection &connection, VolumeSource source, std::int64_t mediaNum)
    : m_connection(connection), m_source(source), m_mediaNum(mediaNum),
      m_statements(new Statements{
          connection.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)"),
          connection.prepare(AddFileSql(source)),
          source == VolumeSource::Import
              ? std::optional<db::Statement>(
                    connection.prepare("INSERT INTO Descrs (FileNum, DescString) VALUES (?, ?)"))
              : std::nullopt,
          connection.prepare("UPDATE Paths SET FilesCount = ? WHERE PathNum = ?"),
          connection.prepare(
              "UPDATE Media SET FoldersCount = ?, FilesCount = ?, TotalSize = ? WHERE MediaNum = ?")})
{
}

VolumeWriter::~VolumeWriter() = default;

std::int64_t VolumeWriter::addFolder(const QString &path)
{
    m_statements->addFolder.bindAll(path, m_mediaNum).run();
    return m_connection.lastInsertRowId();
}

std::int64_t VolumeWriter::addFile(const NewFile &file)
{
    db::Statement &add = m_statements->addFile;
    // Parameters 1 to 9 are shared by both sources. Parameter 10 is bound only for walks.
    add.bindAll(file.name, file.pathNum, file.size, file.crc32, file.md5[0], file.md5[1], file.md5[2], file.md5[3],
                std::int64_t(file.unread));
    if (m_source == VolumeSource::Walk)
        add.bind(10, file.modifiedNs);
    add.run();
    const std::int64_t num = m_connection.lastInsertRowId();
    // The first file, and each that opens a segment, may leave a full segment behind it.
    if ((num >> kSegmentBits) != m_segment) {
        m_segment = num >> kSegmentBits;
        SealFullSegments(m_connection);
    }
    return num;
}

void VolumeWriter::addDescription(std::int64_t fileNum, const QString &text)
{
    if (!m_statements->addDescription)
        throw DbError(QStringLiteral("A walked volume's files get no descriptions"));
    m_statements->addDescription->bindAll(fileNum, text).run();
}

void VolumeWriter::setFolderCount(std::int64_t pathNum, std::int64_t files)
{
    m_statements->setFolderCount.bindAll(files, pathNum).run();
}

void VolumeWriter::setVolumeTotals(const VolumeTotals &totals)
{
    m_statements->setVolumeTotals.bindAll(totals.folders, totals.files, totals.bytes, m_mediaNum).run();
}

// Folder counts first, then the volume's files and bytes straight from ImageCo and its folder
// count from Paths, all in one transaction.
void RecountVolume(db::Connection &db, std::int64_t mediaNum)
{
    db::Transaction recount(db);
    db.prepare("UPDATE Paths SET FilesCount ="
               " (SELECT count(*) FROM ImageCo WHERE ImageCo.Path = Paths.PathNum) WHERE Media = ?")
        .bindAll(mediaNum)
        .run();
    db.prepare("UPDATE Media SET (FilesCount, TotalSize) = (SELECT count(*), coalesce(sum(i.FileSize), 0)"
               " FROM ImageCo i JOIN Paths p ON p.PathNum = i.Path WHERE p.Media = Media.MediaNum),"
               " FoldersCount = (SELECT count(*) FROM Paths WHERE Media = MediaNum) WHERE MediaNum = ?")
        .bindAll(mediaNum)
        .run();
    recount.commit();
}

// Returns nullopt when there is no such volume.
std::optional<VolumeCounts> StoredVolumeCounts(db::Connection &db, std::int64_t mediaNum)
{
    db::Statement files = db.prepare("SELECT FilesCount, FoldersCount FROM Media WHERE MediaNum = ?");
    if (!files.bindAll(mediaNum).step())
        return std::nullopt;
    return VolumeCounts{files.int64(0), files.int64(1)};
}

void MarkVolumeComplete(db::Connection &db, std::int64_t mediaNum)
{
    db.prepare("UPDATE Media SET Complete = 1 WHERE MediaNum = ?").bindAll(mediaNum).run();
}

// Folder counts are recounted from their rows, but the volume's totals are taken from the caller's
// totals. Complete is stored as 1 or 0.
void FinishImportedVolume(db::Connection &db, std::int64_t mediaNum, const VolumeTotals &totals, bool complete)
{
    db.prepare("UPDATE Paths SET FilesCount = (SELECT count(*) FROM ImageCo WHERE Path = PathNum) "
               "WHERE Media = ?")
        .bind(1, mediaNum)
        .run();
    db.prepare("UPDATE Media SET FoldersCount = ?, FilesCount = ?, TotalSize = ?, Complete = ? WHERE MediaNum = ?")
        .bindAll(totals.folders, totals.files, totals.bytes, complete ? 1 : 0, mediaNum)
        .run();
}

} // namespace cdk
