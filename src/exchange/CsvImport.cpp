#include "exchange/CsvImport.h"

#include "core/Error.h"
#include "exchange/CsvFormat.h"
#include "exchange/TextDecoding.h"
#include "scan/Checksum.h"
#include "core/Job.h"
#include "store/Catalogue.h"
#include "store/VolumeWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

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

// A size field: a decimal that fits a signed 64-bit integer. A negative one is a 32-bit size an old
// file wrote as signed; it is read back as the unsigned size it stood for.
bool ParseSize(QStringView field, std::int64_t &size)
{
    const bool negative = field.startsWith(u'-');
    if (negative)
        field = field.sliced(1);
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
    constexpr std::int64_t k32 = std::int64_t(1) << 32;
    if (negative && value > k32 / 2)
        return false;
    size = negative && value != 0 ? k32 - value : value;
    return true;
}

// A CRC32 field: its hexadecimal digits (other characters do not count), fewer than eight padded with
// zeros on the left. A field of more digits than a CRC32 has is no checksum: nothing.
std::optional<std::int32_t> ParseCrc32(QStringView field)
{
    const auto digits = std::count_if(field.begin(), field.end(), IsHexDigit);
    QString text = field.toString();
    if (digits < 8)
        text.prepend(QString(8 - digits, u'0'));
    std::int32_t crc = 0;
    if (!HexToBytes(text, &crc, 4))
        return std::nullopt;
    return crc;
}

// The closing quote of the quoted field whose opening quote is at `open`: the first quote after it
// that is not doubled; -1 when the text ends first.
qsizetype ClosingQuote(QStringView text, qsizetype open)
{
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        if (text[i] != u'"')
            continue;
        if (i + 1 < text.size() && text[i + 1] == u'"')
            ++i;
        else
            return i;
    }
    return -1;
}

// One physical line of the file and the line end that followed it (empty at the end of the file).
struct Piece
{
    QByteArray bytes;
    QByteArray end;
    bool overlong = false;

    bool unreadable() const { return overlong || bytes.contains('\0'); }
};

// Splits a device into lines at CR LF, LF or CR. A line longer than kMaxLineBytes comes back as its
// first kMaxLineBytes bytes, marked overlong; the rest of it is read past, never kept.
class LineReader final
{
public:
    // A UTF-16 file is handed out as UTF-8, so its lines end where a UTF-8 file's do.
    LineReader(QFile &file, std::optional<QStringConverter::Encoding> utf16) : m_file(file)
    {
        if (utf16)
            m_utf16.emplace(*utf16);
    }

    bool next(Piece &piece)
    {
        piece.bytes.resize(0);
        piece.end.resize(0);
        piece.overlong = false;
        bool started = false;
        for (;;) {
            if (m_pos == m_chunk.size() && !fill())
                return started;
            const char *begin = m_chunk.constData() + m_pos;
            const char *end = m_chunk.constData() + m_chunk.size();
            const char *stop = begin;
            while (stop != end && *stop != '\n' && *stop != '\r')
                ++stop;
            const qsizetype length = stop - begin;
            const qsizetype room = kMaxLineBytes - piece.bytes.size();
            piece.bytes.append(begin, std::min(length, room));
            piece.overlong = piece.overlong || length > room;
            started = true;
            m_pos += length;
            if (stop != end) {
                piece.end = QByteArray(1, *stop);
                ++m_pos;
                if (piece.end == "\r" && (m_pos < m_chunk.size() || fill()) && m_chunk[m_pos] == '\n') {
                    piece.end += '\n';
                    ++m_pos;
                }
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
        if (m_utf16) {
            // The decoder keeps a character cut by the chunk's end for the next chunk.
            m_chunk = QString(m_utf16->decode(m_chunk)).toUtf8();
            if (m_chunk.isEmpty() && got > 0)
                return fill();
        }
        return got > 0;
    }

    QFile &m_file;
    std::optional<QStringDecoder> m_utf16;
    QByteArray m_chunk;
    qsizetype m_pos = 0;
};

// Hands out physical lines, and takes back those a record read ahead but did not keep.
class PieceSource final
{
public:
    PieceSource(QFile &file, std::optional<QStringConverter::Encoding> utf16, TextEncoding encoding)
        : m_lines(file, utf16), m_encoding(encoding)
    {
    }

    bool take(Piece &piece)
    {
        if (m_pending.empty()) {
            if (!m_lines.next(piece))
                return false;
            // A byte order mark is no part of the first name.
            if (m_first && piece.bytes.startsWith("\xEF\xBB\xBF"))
                piece.bytes.remove(0, 3);
            m_first = false;
            return true;
        }
        piece = std::move(m_pending.front());
        m_pending.pop_front();
        return true;
    }

    // Puts `pieces` back in front, in their order.
    void giveBack(std::vector<Piece> &pieces, std::size_t from)
    {
        for (std::size_t i = pieces.size(); i > from; --i)
            m_pending.push_front(std::move(pieces[i - 1]));
        pieces.resize(from);
    }

    QString decode(const QByteArray &bytes) const { return Decode(bytes, m_encoding); }

private:
    LineReader m_lines;
    TextEncoding m_encoding;
    std::deque<Piece> m_pending;
    bool m_first = true;
};

// A line of the volume file as the parser sees it: one physical line, or several when a quoted
// field spans line breaks.
struct Record
{
    ParsedLine parsed;
    bool unreadable = false; // overlong or holding NUL: rejected unparsed
};

Record NextRecord(PieceSource &source, Piece &first, QChar separator)
{
    Record record;
    if (first.unreadable()) {
        record.unreadable = true;
        return record;
    }
    QString text = source.decode(first.bytes);
    qsizetype bytes = first.bytes.size();
    std::vector<Piece> more;           // the lines joined after the first
    std::vector<qsizetype> lineStarts; // where each of them begins in `text`
    record.parsed = ParseCsvLine(text, separator, true);
    while (record.parsed.verdict == ParsedLine::Verdict::Open) {
        Piece piece;
        const QByteArray &end = more.empty() ? first.end : more.back().end;
        bool joined = bytes <= kMaxLineBytes && source.take(piece);
        if (joined && piece.unreadable()) {
            more.push_back(std::move(piece));
            source.giveBack(more, more.size() - 1);
            joined = false;
        }
        if (!joined) {
            record.parsed = ParseCsvLine(text, separator, false);
            break;
        }
        const qsizetype from = text.size();
        text += source.decode(end);
        lineStarts.push_back(text.size());
        text += source.decode(piece.bytes);
        bytes += end.size() + piece.bytes.size();
        more.push_back(std::move(piece));
        // Only a quote that is not doubled can close the open field.
        const qsizetype quote = text.indexOf(u'"', from);
        if (quote >= 0 && ClosingQuote(text, quote - 1) >= 0)
            record.parsed = ParseCsvLine(text, separator, true);
    }
    // The lines beyond the end of the record are lines of their own.
    std::size_t kept = 0;
    while (kept < lineStarts.size() && lineStarts[kept] <= record.parsed.length)
        ++kept;
    source.giveBack(more, kept);
    return record;
}

// Writes one import's rows: the volume, its folders by folder field, its files and descriptions.
class ImportWriter final
{
public:
    ImportWriter(db::Connection &connection, const QString &name, const QString &description)
        : m_connection(connection), m_volume(CreateImportedVolume(connection, name, description, topFolder())),
          m_writer(connection, VolumeSource::Import, m_volume.mediaNum)
    {
        m_folders.insert(topFolder(), m_volume.rootPathNum);
    }

    std::int64_t mediaNum() const { return m_volume.mediaNum; }

    void add(const ParsedLine &line)
    {
        const std::int64_t file = m_writer.addFile(NewFile{line.name, folder(line.folder, line.folderQuoted),
                                                           line.size, line.crc32, line.md5,
                                                           line.crc32Unreadable, 0});
        ++m_files;
        m_bytes += line.size;
        if (line.description.size() >= 2)
            m_writer.addDescription(file, line.description);
    }

    // Sets the file counts of the folders and the volume to the files stored, the volume's folder
    // count and size to theirs, and whether the volume holds the whole file. Counted here, as each row goes in: a line
    // whose description failed after its file row was stored still has that row.
    void finish(bool complete)
    {
        FinishImportedVolume(m_connection, m_volume.mediaNum,
                             VolumeTotals{std::int64_t(m_folders.size()), m_files, m_bytes}, complete);
    }

private:
    static QString topFolder() { return NativeFromCsvFolder(QStringLiteral("\\"), false); }

    // Folders that differ in letter case only are different folders here, as on the disk.
    std::int64_t folder(const QString &field, bool quoted)
    {
        const QString path = NativeFromCsvFolder(field, quoted);
        if (const auto found = m_folders.constFind(path); found != m_folders.cend())
            return *found;
        return *m_folders.insert(path, m_writer.addFolder(path));
    }

    db::Connection &m_connection;
    NewVolume m_volume;
    VolumeWriter m_writer;
    std::int64_t m_files = 0; // stored
    std::int64_t m_bytes = 0; // of the files stored
    QHash<QString, std::int64_t> m_folders;
};

} // namespace

ParsedLine ParseCsvLine(QStringView text, QChar separator, bool more)
{
    ParsedLine parsed;
    // Plain fields end at the first line end: only a quoted field reaches past one.
    const auto lineEnd = [&](qsizetype from) {
        for (qsizetype i = from; i < text.size(); ++i)
            if (text[i] == u'\n' || text[i] == u'\r')
                return i;
        return text.size();
    };
    qsizetype end = lineEnd(0);
    // The first separator after index `after` and before `end`, or -1.
    const auto next = [&](qsizetype after) {
        const qsizetype at = text.first(end).indexOf(separator, after + 1);
        return at;
    };
    const auto followedBy = [&](qsizetype at, bool (*test)(QChar)) {
        return at + 1 < end && test(text[at + 1]);
    };
    // A size begins after the separator at `at`: a digit, or a minus sign with digits up to the next
    // separator.
    const auto sizeFollows = [&](qsizetype at) {
        qsizetype i = at + 1;
        if (i < end && text[i] == u'-') {
            const qsizetype digits = ++i;
            while (i < end && IsDigit(text[i]))
                ++i;
            return i > digits && i < end && text[i] == separator;
        }
        return i < end && IsDigit(text[i]);
    };
    enum class Quoting { Plain, Quoted, Open };
    // Reads the quoted field beginning at `at` into `value`; `close` becomes the separator after it.
    const auto quoted = [&](qsizetype at, QString &value, qsizetype &close) {
        if (at >= text.size() || text[at] != u'"')
            return Quoting::Plain;
        const qsizetype quote = ClosingQuote(text, at);
        if (quote < 0)
            return more ? Quoting::Open : Quoting::Plain;
        if (quote + 1 >= text.size() || text[quote + 1] != separator)
            return Quoting::Plain;
        value = text.sliced(at + 1, quote - at - 1)
                    .toString()
                    .replace(QStringLiteral("\"\""), QStringLiteral("\""));
        close = quote + 1;
        end = lineEnd(close);
        return Quoting::Quoted;
    };

    qsizetype nameEnd = 0;
    QString name;
    const Quoting nameQuoting = quoted(0, name, nameEnd);
    if (nameQuoting == Quoting::Open) {
        parsed.verdict = ParsedLine::Verdict::Open;
        return parsed;
    }
    if (nameQuoting == Quoting::Quoted && sizeFollows(nameEnd)) {
        parsed.name = name;
    } else {
        end = lineEnd(0);
        nameEnd = 0;
        do {
            nameEnd = next(nameEnd);
            if (nameEnd < 0) {
                parsed.length = end;
                return parsed;
            }
        } while (!sizeFollows(nameEnd));
        parsed.name = text.first(nameEnd).toString();
    }
    parsed.verdict = ParsedLine::Verdict::Rejected;
    parsed.length = end;

    const qsizetype q = next(nameEnd);
    if (q < 0 || !ParseSize(text.sliced(nameEnd + 1, q - nameEnd - 1), parsed.size))
        return parsed;
    parsed.verdict = ParsedLine::Verdict::Accepted;
    parsed.folder = QStringLiteral("\\");
    parsed.crc32Unreadable = true; // until a CRC32 field is read

    const qsizetype r = followedBy(q, IsHexDigit) ? next(q) : -1;
    if (r < 0) {
        parsed.description = text.sliced(q + 1, end - q - 1).toString();
        return parsed;
    }
    const std::optional<std::int32_t> crc32 = ParseCrc32(text.sliced(q + 1, r - q - 1));
    parsed.crc32 = crc32.value_or(0);
    parsed.crc32Unreadable = !crc32;

    qsizetype f = -1;
    QString folder;
    const qsizetype plainEnd = end;
    switch (quoted(r + 1, folder, f)) {
    case Quoting::Open:
        parsed = ParsedLine();
        parsed.verdict = ParsedLine::Verdict::Open;
        return parsed;
    case Quoting::Quoted:
        if (folder.contains(u'\\')) {
            parsed.folderQuoted = true;
            break;
        }
        end = plainEnd;
        [[fallthrough]];
    case Quoting::Plain:
        f = next(r);
        folder = f < 0 ? QString() : text.sliced(r + 1, f - r - 1).toString();
        break;
    }
    parsed.length = end;
    if (!folder.contains(u'\\')) {
        parsed.description = text.sliced(r + 1, end - r - 1).toString();
        return parsed;
    }
    parsed.folder = folder;
    QStringView rest = text.sliced(f + 1, end - f - 1);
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
    // A quoted name may hold either; what follows it shows the separator.
    if (firstLine.startsWith(u'"')) {
        if (const qsizetype quote = ClosingQuote(firstLine, 0); quote > 0)
            firstLine = firstLine.sliced(quote);
    }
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
    QString text = QStringLiteral("%1: %2, %3, %4")
                       .arg(status, counted(linesRead, "line read", "lines read"),
                            counted(filesStored, "file stored", "files stored"),
                            counted(linesRejected, "line rejected", "lines rejected"));
    if (crc32Unreadable > 0)
        text += QStringLiteral(", %1 without a CRC32 (the line gives none that can be read)")
                    .arg(counted(crc32Unreadable, "file", "files"));
    return text;
}

ImportResult ImportCsv(Catalogue &catalogue, const QString &fileName, const ImportCallbacks &callbacks)
{
    const auto status = [&](const QString &text) {
        if (callbacks.onStatus)
            callbacks.onStatus(text);
    };
    const auto stopRequested = [&] { return callbacks.progress && callbacks.progress->stopRequested(); };
    ImportResult result;
    status(import_status::kChecking);

    QFile file(fileName);
    const QString shownName = QDir::toNativeSeparators(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot open %1: %2").arg(shownName, file.errorString()));
    const std::optional<QStringConverter::Encoding> utf16 = Utf16ByteOrderMark(file);
    if (!file.seek(0))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(shownName, file.errorString()));
    const TextEncoding encoding = utf16 ? TextEncoding::Utf8 : DetectEncoding(file);
    if (!file.seek(0))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(shownName, file.errorString()));

    PieceSource source(file, utf16, encoding);
    std::vector<Piece> sample(1);
    if (!source.take(sample[0]))
        throw IoError(QStringLiteral("Cannot import %1: the file is empty").arg(shownName));
    const QString firstLine = source.decode(sample[0].bytes);
    // A first name that spans lines shows the separator only after its closing quote.
    QString shown = firstLine;
    while (shown.startsWith(u'"') && ClosingQuote(shown, 0) < 0 && shown.size() <= kMaxLineBytes) {
        const QByteArray &end = sample.back().end;
        Piece piece;
        if (end.isEmpty() || !source.take(piece))
            break;
        shown += source.decode(end) + source.decode(piece.bytes);
        sample.push_back(std::move(piece));
    }
    source.giveBack(sample, 0);
    if (const auto detected = DetectCsvSeparator(shown))
        result.separator = *detected;
    else if (callbacks.askSeparator)
        result.separator = callbacks.askSeparator(fileName, firstLine).value_or(QChar());
    if (result.separator.isNull()) {
        result.cancelled = true;
        result.stopped = true;
        result.status = import_status::kCancelled;
        status(result.status);
        return result;
    }

    const QFileInfo info(fileName);
    result.volumeName = info.completeBaseName();
    db::WaitingJob waiting(catalogue.connection(), callbacks.progress);
    db::Transaction transaction(catalogue.connection());
    ImportWriter writer(catalogue.connection(), result.volumeName,
                        QDir::toNativeSeparators(info.absoluteFilePath()));
    result.mediaNum = writer.mediaNum();
    try {
        QString shownFolder;
        Piece piece;
        while (source.take(piece)) {
            if (stopRequested()) {
                result.stopped = true;
                break;
            }
            ++result.linesRead;
            const Record record = NextRecord(source, piece, result.separator);
            // No file name holds a NUL, and no volume file has megabyte lines.
            if (record.unreadable) {
                ++result.linesRejected;
                continue;
            }
            const ParsedLine &parsed = record.parsed;
            if (parsed.verdict != ParsedLine::Verdict::Accepted) {
                ++result.linesRejected;
                if (parsed.verdict == ParsedLine::Verdict::NoFileType) {
                    result.noFileType = true;
                    break;
                }
                continue;
            }
            if (parsed.folder != shownFolder) {
                shownFolder = parsed.folder;
                status(shownFolder);
                if (callbacks.progress)
                    callbacks.progress->setCurrentFolder(shownFolder);
            }
            writer.add(parsed);
            ++result.filesStored;
            if (parsed.crc32Unreadable)
                ++result.crc32Unreadable;
            if (callbacks.progress)
                callbacks.progress->setFiles(result.filesStored);
        }
    } catch (const Error &error) {
        // A failed import keeps what it read before the failure, as a stopped one does, and says so.
        result.failure = error.message();
        result.status = result.failure;
    }
    if (result.filesStored == 0) {
        // Rolled back with the transaction: a volume without files would pass for an empty disk.
        throw IoError(QStringLiteral("Cannot import %1: not one line could be stored (%2 lines read, %3 rejected%4);"
                                     " no volume was made")
                          .arg(shownName)
                          .arg(result.linesRead)
                          .arg(result.linesRejected)
                          .arg(!result.failure.isEmpty() ? QStringLiteral(": ") + result.failure
                               : result.stopped         ? QStringLiteral(": ") + import_status::kStopped
                               : result.noFileType      ? QStringLiteral(": ") + import_status::kNoFileType
                                                        : QString()));
    }
    // When even this fails, the transaction rolls back and nothing of the volume remains.
    writer.finish(result.complete());
    transaction.commit();
    if (result.failure.isEmpty())
        result.status = result.stopped      ? import_status::kStopped
                        : result.noFileType ? import_status::kNoFileType
                                            : import_status::kImported;
    status(result.status);
    return result;
}

} // namespace cdk
