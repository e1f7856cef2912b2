#include "exchange/CsvExport.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "exchange/CsvFormat.h"
#include "exchange/CsvImport.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk {

namespace {

constexpr qsizetype kFlushSize = 1 << 16;

// Every folder and file name of a volume (to see whether one needs the byte order mark); its
// folders in number order, and one folder's files in number order.
const char *const kNames = "SELECT PathString FROM Paths WHERE Media = ?1 UNION ALL "
                           "SELECT Name FROM ImageCo WHERE Path IN (SELECT PathNum FROM Paths WHERE Media = ?1)";
const char *const kFolders = "SELECT PathNum, PathString FROM Paths WHERE Media = ? ORDER BY PathNum";
const char *const kFiles =
    "SELECT Name, FileSize, CRC32, MD51, MD52, MD53, MD54 FROM ImageCo WHERE Path = ? ORDER BY Num";

// The folder field of `path` on a volume whose top folder is `root`.
CsvFolder FolderField(const QString &path, qsizetype rootLength)
{
    if (path.size() > rootLength)
        return CsvFolderFromNative(path.mid(rootLength));
    if (path.size() == rootLength)
        return {QStringLiteral("\\"), false};
    return CsvFolderFromNative(path);
}

// True when `text` carries a byte that is not UTF-8 (see NativeName.h).
bool CarriesBytes(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (unit >= 0xDC80 && unit <= 0xDCFF)
            return true;
    }
    return false;
}

QString Quoted(QString field)
{
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

// The line for one file, quoting no more than the import needs to read it back: the plain form
// when it reads back, else the name, the folder or both quoted.
// A field without separators, quotes or line breaks reads back as it is: the fast way for nearly
// every line.
bool SafeAsItIs(const QString &field)
{
    return std::none_of(field.begin(), field.end(),
                        [](QChar c) { return c == u',' || c == u'"' || c == u'\n' || c == u'\r'; });
}

QString ExportLine(const QString &name, const QString &rest, const CsvFolder &folder, const QString &md5)
{
    if (!name.isEmpty() && SafeAsItIs(name) && !folder.mustQuote && folder.field.contains(u'\\') &&
        SafeAsItIs(folder.field))
        return name + rest + folder.field + u',' + md5;
    QString line;
    for (const bool quoteName : {false, true}) {
        for (const bool quoteFolder : {false, true}) {
            if (folder.mustQuote && !quoteFolder)
                continue;
            line = (quoteName ? Quoted(name) : name) + rest +
                   (quoteFolder ? Quoted(folder.field) : folder.field) + u',' + md5;
            const ParsedLine back = ParseCsvLine(line, u',');
            if (back.verdict == ParsedLine::Verdict::Accepted && back.length == line.size() &&
                back.name == name && back.folder == folder.field && back.folderQuoted == quoteFolder &&
                back.description.isEmpty())
                return line;
        }
    }
    return line; // both quoted: always reads back
}

struct VolumeHead
{
    QString name;
    QString root;
};

VolumeHead FindVolume(db::Connection &connection, std::int64_t mediaNum)
{
    db::Statement volume = connection.prepare(
        "SELECT MediaName, PathString FROM Media LEFT JOIN Paths ON PathNum = MediaPath WHERE MediaNum = ?");
    volume.bind(1, mediaNum);
    if (!volume.step())
        throw DbError(QStringLiteral("Database error: Volume not found"));
    return {volume.text(0), volume.text(1)};
}

ExportResult WriteVolume(db::Connection &connection, std::int64_t mediaNum, const VolumeHead &head,
                         const CsvSink &sink, const std::function<void(const QString &)> &onFolder)
{
    // Every file of the volume is read once for the mark and once for its line, a volume's worth
    // of pages that the connection's cache would only fill.
    db::SinglePass pass(connection);
    ExportResult result;
    result.volumeName = head.name;
    // A top folder of fewer than three characters is a file-system root ("/", or "C:" style); its
    // paths are written whole.
    const qsizetype rootLength = head.root.size() < 3 ? 0 : head.root.size();

    // The mark must come first, so the names are looked through before anything is written.
    {
        db::Statement names = connection.prepare(kNames);
        names.bind(1, mediaNum);
        while (names.step()) {
            if (CarriesBytes(names.text(0))) {
                sink("\xEF\xBB\xBF");
                break;
            }
        }
    }

    QByteArray buffer;
    db::Statement folders = connection.prepare(kFolders);
    db::Statement files = connection.prepare(kFiles);
    folders.bind(1, mediaNum);
    while (folders.step()) {
        const CsvFolder folder = FolderField(folders.text(1), rootLength);
        if (onFolder)
            onFolder(folder.field);
        files.bind(1, folders.int64(0));
        while (files.step()) {
            const QString rest =
                u',' + QString::number(files.int64(1)) + u',' + Crc32ExportText(files.int32(2)) + u',';
            buffer += ToNativeName(
                ExportLine(files.text(0), rest, folder,
                           Md5ToHex(files.int32(3), files.int32(4), files.int32(5), files.int32(6))));
            buffer += "\r\n";
            ++result.lines;
            if (buffer.size() >= kFlushSize) {
                sink(buffer);
                buffer.clear();
            }
        }
        files.reset();
    }
    if (!buffer.isEmpty())
        sink(buffer);
    return result;
}

// Identifies a file whatever name reaches it; nothing when it does not exist.
std::optional<std::pair<dev_t, ino_t>> FileId(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(ToNativeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}

// `path` with its folder's links resolved, for files that need not exist yet.
QString ResolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

// A file that replaces `target` only once it is complete: it is written under a temporary name in
// the same folder (so the rename cannot cross file systems), synced, and renamed over the target.
// Until then, and after any failure, the target is as it was and the temporary file is gone.
class ReplacingFile final
{
public:
    explicit ReplacingFile(const QString &target) : m_target(target)
    {
        const QFileInfo info(target);
        for (int attempt = 0; m_fd < 0; ++attempt) {
            m_temp = ToNativeName(
                QStringLiteral("%1/.%2.%3")
                    .arg(info.path(), info.fileName())
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
            // The permissions a new file gets, as any other program's file would.
            m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd < 0 && (errno != EEXIST || attempt == 100))
                fail();
        }
        // A file that is replaced keeps its permissions.
        struct stat existing
        {
        };
        if (::stat(ToNativeName(target).constData(), &existing) == 0)
            ::fchmod(m_fd, existing.st_mode & 07777);
    }

    ~ReplacingFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_committed)
            ::unlink(m_temp.constData());
    }

    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void write(QByteArrayView bytes)
    {
        const char *data = bytes.data();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t done = ::write(m_fd, data, std::size_t(left));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                fail(done == 0 ? ENOSPC : errno);
            data += done;
            left -= done;
        }
    }

    void commit()
    {
        if (::fsync(m_fd) != 0)
            fail();
        const int fd = std::exchange(m_fd, -1);
        if (::close(fd) != 0)
            fail();
        if (::rename(m_temp.constData(), ToNativeName(m_target).constData()) != 0)
            fail();
        m_committed = true;
    }

private:
    [[noreturn]] void fail(int error = errno) const
    {
        throw IoError(
            QStringLiteral("Cannot write %1: %2")
                .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(error))));
    }

    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace

void CheckExportTarget(const Catalogue &catalogue, const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    const QString catalogueFile = catalogue.fileName();
    const auto target = FileId(file);
    const QString targetPath = ResolvedPath(
        QFileInfo(file).canonicalFilePath().isEmpty() ? file : QFileInfo(file).canonicalFilePath());
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString own = catalogueFile + QLatin1String(suffix);
        const auto ownId = FileId(own);
        if ((target && ownId && *target == *ownId) || targetPath == ResolvedPath(own))
            throw IoError(QStringLiteral("Cannot export to %1: it is the catalogue's own file").arg(shown));
    }
    const QFileInfo info(file);
    if (info.exists() && !info.isFile())
        throw IoError(QStringLiteral("Cannot export to %1: it is not a regular file").arg(shown));
}

ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const CsvSink &sink,
                          const std::function<void(const QString &)> &onFolder)
{
    const VolumeHead head = FindVolume(catalogue.connection(), mediaNum);
    return WriteVolume(catalogue.connection(), mediaNum, head, sink, onFolder);
}

ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const QString &fileName,
                          const std::function<void(const QString &)> &onFolder)
{
    const VolumeHead head = FindVolume(catalogue.connection(), mediaNum);
    CheckExportTarget(catalogue, fileName);
    // A link is followed, so the file it names gets the export and the link stays.
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    ReplacingFile file(canonical.isEmpty() ? QFileInfo(fileName).absoluteFilePath() : canonical);
    const ExportResult result = WriteVolume(
        catalogue.connection(), mediaNum, head, [&](QByteArrayView bytes) { file.write(bytes); }, onFolder);
    file.commit();
    return result;
}

std::vector<QByteArray> CsvExportQueries()
{
    return {kNames, kFolders, kFiles};
}

} // namespace cdk
