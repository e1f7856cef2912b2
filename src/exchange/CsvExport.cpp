#include "exchange/CsvExport.h"

#include "core/Error.h"
#include "core/NativeName.h"
#include "exchange/CsvFormat.h"
#include "exchange/CsvImport.h"
#include "platform/HeldFile.h"
#include "platform/ReplacingFile.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/VolumeExport.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace cdk {

namespace {

constexpr qsizetype kFlushSize = 1 << 16;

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

VolumeHead FindVolume(db::Connection &connection, std::int64_t mediaNum)
{
    std::optional<VolumeHead> head = FindVolumeHead(connection, mediaNum);
    if (!head)
        throw DbError(QStringLiteral("Database error: Volume not found"));
    return *head;
}

ExportResult WriteVolume(db::Connection &connection, std::int64_t mediaNum, const VolumeHead &head,
                         const CsvSink &sink, JobProgress &progress)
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
        VolumeNames names(connection, mediaNum);
        QString name;
        while (names.next(name)) {
            if (CarriesBytes(name)) {
                sink("\xEF\xBB\xBF");
                break;
            }
        }
    }

    QByteArray buffer;
    VolumeFolders folders(connection, mediaNum);
    FolderFiles files(connection);
    ExportedFolder stored;
    ExportedFile file;
    while (folders.next(stored)) {
        if (progress.stopRequested()) {
            result.stopped = true;
            break;
        }
        const CsvFolder folder = FolderField(stored.path, rootLength);
        progress.setCurrentFolder(folder.field);
        files.start(stored.pathNum);
        while (files.next(file)) {
            const QString rest = u',' + QString::number(file.size) + u',' + Crc32ExportText(file.crc32) + u',';
            buffer += ToNativeName(ExportLine(file.name, rest, folder,
                                              Md5ToHex(file.md5[0], file.md5[1], file.md5[2], file.md5[3])));
            buffer += "\r\n";
            ++result.lines;
            progress.setFiles(result.lines);
            if (buffer.size() >= kFlushSize) {
                sink(buffer);
                buffer.clear();
            }
        }
    }
    if (!buffer.isEmpty())
        sink(buffer);
    return result;
}

// `path` with its folder's links resolved, for files that need not exist yet.
QString ResolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

} // namespace

void CheckExportTarget(const Catalogue &catalogue, const QString &file)
{
    const QString shown = QDir::toNativeSeparators(file);
    const QString catalogueFile = catalogue.fileName();
    const auto target = platform::StampOfTarget(file);
    const QString targetPath = ResolvedPath(
        QFileInfo(file).canonicalFilePath().isEmpty() ? file : QFileInfo(file).canonicalFilePath());
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString own = catalogueFile + QLatin1String(suffix);
        const auto ownId = platform::StampOfTarget(own);
        if ((target && ownId && target->sameFile(*ownId)) || targetPath == ResolvedPath(own))
            throw IoError(QStringLiteral("Cannot export to %1: it is the catalogue's own file").arg(shown));
    }
    const QFileInfo info(file);
    if (info.exists() && !info.isFile())
        throw IoError(QStringLiteral("Cannot export to %1: it is not a regular file").arg(shown));
}

ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const CsvSink &sink, JobProgress &progress,
                          JobReporter &)
{
    const VolumeHead head = FindVolume(catalogue.connection(), mediaNum);
    return WriteVolume(catalogue.connection(), mediaNum, head, sink, progress);
}

ExportResult ExportVolume(Catalogue &catalogue, std::int64_t mediaNum, const QString &fileName,
                          JobProgress &progress, JobReporter &)
{
    const VolumeHead head = FindVolume(catalogue.connection(), mediaNum);
    CheckExportTarget(catalogue, fileName);
    // A link is followed, so the file it names gets the export and the link stays.
    const QString canonical = QFileInfo(fileName).canonicalFilePath();
    platform::ReplacingFile file(canonical.isEmpty() ? QFileInfo(fileName).absoluteFilePath() : canonical);
    const ExportResult result = WriteVolume(
        catalogue.connection(), mediaNum, head, [&](QByteArrayView bytes) { file.write(bytes); }, progress);
    // A stopped export is no file: what was written goes with the temporary file.
    if (!result.stopped)
        file.commit();
    return result;
}

} // namespace cdk
