#include "exchange/CsvImport.h"

#include "core/Error.h"
#include "exchange/CsvFormat.h"
#include "exchange/TextDecoding.h"
#include "scan/Checksum.h"
#include "store/Catalogue.h"
#include "store/Maintenance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <limits>

namespace cdk {

namespace {

// Longer lines are no volume file's lines: they are counted and rejected, and never held whole.
constexpr qsizetype kMaxLineBytes = 1 << 20;

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(QChar c)
{
    return IsDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool ParseSize(QStringView field, std::int64_t &size)
{
    if (field.isEmpty())
        return false;
    std::int64_t value = 0;
    for (const QChar c : field) {
        if (!IsDigit(c))
            return false;
        const int digit = c.unicode() - u'0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    size = value;
    return true;
}

std::int32_t ParseCrc32(QStringView field)
{
    const auto digits = std::count_if(field.begin(), field.end(), IsHexDigit);
    QString text = field.toString();
    if (digits < 8)
        text.prepend(QString(8 - digits, u'0'));
    std::int32_t crc = 0;
    if (!HexToBytes(text, &crc, 4))
        return 0;
    return crc;
}

// Splits a device into lines at CR LF, LF or CR. A line longer than kMaxLineBytes comes back as its
// first kMaxLineBytes bytes, marked overlong; the rest of it is read past, never kept.
class LineReader final
{
public:
    explicit LineReader(QFile &file) : m_file(file) {}

    bool next(QByteArray &line, bool &overlong)
    {
        line.resize(0);
        overlong = false;
        bool started = false;
        for (;;) {
            if (m_pos == m_chunk.size() && !fill())
                return started;
            if (m_afterCr) {
                m_afterCr = false;
                if (m_chunk[m_pos] == '\n') {
                    ++m_pos;
                    continue;
                }
            }
            const char *begin = m_chunk.constData() + m_pos;
            const char *end = m_chunk.constData() + m_chunk.size();
            const char *stop = begin;
            while (stop != end && *stop != '\n' && *stop != '\r')
                ++stop;
            const qsizetype length = stop - begin;
            const qsizetype room = kMaxLineBytes - line.size();
            line.append(begin, std::min(length, room));
            overlong = overlong || length > room;
            started = true;
            m_pos += length;
            if (stop != end) {
                m_afterCr = *stop == '\r';
                ++m_pos;
                return true;
            }
        }
    }

private:
    bool fill()
    {
        m_chunk.resize(1 << 18);
        const qint64 got = m_file.read(m_chunk.data(), m_chunk.size());
        if (got < 0)
            throw IoError(QStringLiteral("Cannot read %1: %2")
                              .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
        m_chunk.resize(got);
        m_pos = 0;
        return got > 0;
    }

    QFile &m_file;
    QByteArray m_chunk;
    qsizetype m_pos = 0;
    bool m_afterCr = false;
};

// Writes one import's rows: the volume, its folders by folder field, its files and descriptions.
class VolumeWriter final
{
public:
    VolumeWriter(db::Connection &connection, const QString &name, const QString &description)
        : m_connection(connection),
          m_addFolder(connection.prepare("INSERT INTO Paths (PathString, Media, FilesCount) VALUES (?, ?, 0)")),
          m_addFile(connection.prepare(
              "INSERT INTO ImageCo (Name, Path, FileSize, CRC32, MD51, MD52, MD53, MD54) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")),
          m_addDescription(connection.prepare("INSERT INTO Descrs (FileNum, DescString) VALUES (?, ?)"))
    {
        connection
            .prepare("INSERT INTO Media (MediaPath, MediaName, FilesCount, MediaDesc, MediaSerial) VALUES (0, ?, 0, ?, 0)")
            .bindAll(name, description)
            .run();
        m_mediaNum = connection.lastInsertRowId();
        const std::int64_t top = folder(QStringLiteral("\\"));
        connection.prepare("UPDATE Media SET MediaPath = ? WHERE MediaNum = ?").bindAll(top, m_mediaNum).run();
    }

    std::int64_t mediaNum() const { return m_mediaNum; }

    void add(const ParsedLine &line)
    {
        m_addFile.bindAll(line.name, folder(line.folder), line.size, line.crc32, line.md5[0], line.md5[1], line.md5[2],
                          line.md5[3]);
        m_addFile.run();
        if (line.description.size() >= 2)
            m_addDescription.bindAll(m_connection.lastInsertRowId(), line.description).run();
    }

    // Sets the file counts of the folders and the volume to the files stored.
    void count(std::int64_t files)
    {
        m_connection.prepare("UPDATE Paths SET FilesCount = (SELECT count(*) FROM ImageCo WHERE Path = PathNum) "
                             "WHERE Media = ?")
            .bind(1, m_mediaNum)
            .run();
        m_connection.prepare("UPDATE Media SET FilesCount = ? WHERE MediaNum = ?").bindAll(files, m_mediaNum).run();
    }

private:
    std::int64_t folder(const QString &field)
    {
        const QString key = field.toCaseFolded();
        if (const auto found = m_folders.constFind(key); found != m_folders.cend())
            return *found;
        m_addFolder.bindAll(NativeFromCsvFolder(field), m_mediaNum).run();
        return *m_folders.insert(key, m_connection.lastInsertRowId());
    }

    db::Connection &m_connection;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    db::Statement m_addDescription;
    std::int64_t m_mediaNum = 0;
    QHash<QString, std::int64_t> m_folders;
};

} // namespace

ParsedLine ParseCsvLine(QStringView line, QChar separator)
{
    ParsedLine parsed;
    // The first separator after index `after`, or -1.
    const auto next = [&](qsizetype after) { return line.indexOf(separator, after + 1); };
    const auto followedBy = [&](qsizetype at, bool (*test)(QChar)) { return at + 1 < line.size() && test(line[at + 1]); };

    qsizetype nameEnd = 0;
    do {
        nameEnd = next(nameEnd);
        if (nameEnd < 0)
            return parsed;
    } while (!followedBy(nameEnd, IsDigit));
    parsed.verdict = ParsedLine::Verdict::Rejected;
    parsed.name = line.first(nameEnd).toString();

    const qsizetype q = next(nameEnd);
    if (q < 0 || !ParseSize(line.sliced(nameEnd + 1, q - nameEnd - 1), parsed.size))
        return parsed;
    parsed.verdict = ParsedLine::Verdict::Accepted;
    parsed.folder = QStringLiteral("\\");

    const qsizetype r = followedBy(q, IsHexDigit) ? next(q) : -1;
    if (r < 0) {
        parsed.description = line.sliced(q + 1).toString();
        return parsed;
    }
    parsed.crc32 = ParseCrc32(line.sliced(q + 1, r - q - 1));
    const qsizetype f = next(r);
    const QStringView folder = f < 0 ? QStringView() : line.sliced(r + 1, f - r - 1);
    if (!folder.contains(u'\\')) {
        parsed.description = line.sliced(r + 1).toString();
        return parsed;
    }
    parsed.folder = folder.toString();
    QStringView rest = line.sliced(f + 1);
    if (rest.size() >= 32 && std::all_of(rest.begin(), rest.begin() + 32, IsHexDigit)) {
        Md5Digest digest{};
        HexToMd5(rest.first(32).toString(), digest);
        parsed.md5 = Md5ToStored(digest);
        rest = rest.sliced(32);
    }
    parsed.description = rest.toString();
    return parsed;
}

std::optional<QChar> DetectCsvSeparator(QStringView firstLine)
{
    // Positions beyond the first character only: a leading separator would leave an empty name.
    const bool comma = firstLine.indexOf(u',') > 0;
    const bool semicolon = firstLine.indexOf(u';') > 0;
    if (comma == semicolon)
        return std::nullopt;
    return comma ? u',' : u';';
}

QString ImportResult::summary() const
{
    const auto counted = [](std::int64_t count, const char *one, const char *many) {
        return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
    };
    return QStringLiteral("%1: %2, %3, %4")
        .arg(status, counted(linesRead, "line read", "lines read"), counted(filesStored, "file stored", "files stored"),
             counted(linesRejected, "line rejected", "lines rejected"));
}

ImportResult ImportCsv(Catalogue &catalogue, const QString &fileName, const ImportCallbacks &callbacks)
{
    const auto status = [&](const QString &text) {
        if (callbacks.onStatus)
            callbacks.onStatus(text);
    };
    const auto stopRequested = [&] { return callbacks.stop && callbacks.stop->load(std::memory_order_relaxed); };
    ImportResult result;
    status(import_status::kChecking);

    QFile file(fileName);
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot open %1: %2").arg(shownName, file.errorString()));
    const TextEncoding encoding = DetectEncoding(file);
    if (!file.seek(0))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(shownName, file.errorString()));

    LineReader reader(file);
    QByteArray bytes;
    bool overlong = false;
    if (!reader.next(bytes, overlong))
        throw IoError(QStringLiteral("Cannot import %1: the file is empty").arg(shownName));
    QString line = Decode(bytes, encoding);
    if (line.startsWith(u'\xFEFF'))
        line.remove(0, 1);
    if (const auto detected = DetectCsvSeparator(line))
        result.separator = *detected;
    else if (callbacks.askSeparator)
        result.separator = callbacks.askSeparator(fileName, line).value_or(QChar());
    if (result.separator.isNull()) {
        result.status = import_status::kCancelled;
        status(result.status);
        return result;
    }

    const QFileInfo info(fileName);
    result.volumeName = info.completeBaseName();
    BulkChangeCache cache(catalogue.connection());
    db::Transaction transaction(catalogue.connection());
    VolumeWriter writer(catalogue.connection(), result.volumeName, QDir::toNativeSeparators(info.absoluteFilePath()));
    result.mediaNum = writer.mediaNum();
    // A failed import keeps what it read before the failure, as a stopped one does.
    const auto finish = [&] {
        writer.count(result.filesStored);
        transaction.commit();
    };
    try {
        result.outcome = ImportResult::Outcome::Imported;
        QString shownFolder;
        for (bool first = true;; first = false) {
            if (!first && !reader.next(bytes, overlong))
                break;
            if (stopRequested()) {
                result.outcome = ImportResult::Outcome::Stopped;
                break;
            }
            ++result.linesRead;
            // No file name holds a NUL, and no volume file has megabyte lines.
            if (overlong || bytes.contains('\0')) {
                ++result.linesRejected;
                continue;
            }
            if (!first)
                line = Decode(bytes, encoding);
            const ParsedLine parsed = ParseCsvLine(line, result.separator);
            if (parsed.verdict != ParsedLine::Verdict::Accepted) {
                ++result.linesRejected;
                if (parsed.verdict == ParsedLine::Verdict::NoFileType) {
                    result.outcome = ImportResult::Outcome::NoFileType;
                    break;
                }
                continue;
            }
            if (parsed.folder != shownFolder) {
                shownFolder = parsed.folder;
                status(shownFolder);
            }
            writer.add(parsed);
            ++result.filesStored;
        }
        finish();
    } catch (...) {
        try {
            finish();
        } catch (...) {
            // The first failure is the one to report; the transaction rolls back.
        }
        throw;
    }
    switch (result.outcome) {
    case ImportResult::Outcome::Imported:
        result.status = import_status::kImported;
        break;
    case ImportResult::Outcome::NoFileType:
        result.status = import_status::kNoFileType;
        break;
    case ImportResult::Outcome::Stopped:
        result.status = import_status::kStopped;
        break;
    case ImportResult::Outcome::Cancelled:
        break;
    }
    status(result.status);
    return result;
}

} // namespace cdk
