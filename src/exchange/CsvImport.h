#pragma once

#include "core/Job.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace cdk {

class Catalogue;

// One line of a CSV volume file, read the forgiving way the format has always been read:
//   name: up to the first separator (after the first character) that a size follows: a decimal
//         digit, or a minus sign with digits up to the next separator; so a name keeps every
//         separator that no size follows;
//   size: the next field, a decimal that fits a signed 64-bit integer, else the line is rejected; a
//         negative one is what old files wrote for sizes of 2 to 4 GiB (a 32-bit value read as
//         signed) and is read as that unsigned 32-bit size; below -2^31 the line is rejected;
//   CRC32: the next field when it begins with a hexadecimal digit and another separator follows;
//          fewer than eight digits are padded with zeros on the left; a line without such a field,
//          or with more than nine digits in it, gives no checksum (crc32Unreadable);
//   folder: the next field when it holds a "\", else the top folder "\";
//   MD5: 32 hexadecimal digits right after the folder field, else zeros;
//   description: whatever remains (after the MD5, the folder, the CRC32 or the size, by what the
//                line has).
//
// The name and the folder may be quoted the standard way: the field begins with a double quote,
// ends at the next double quote that is not doubled, and a doubled one inside stands for one.
// The quotes count only when the closing one is followed by the separator (and, for the name, by
// a size); otherwise the field reads as if it had no quotes. A quoted field may hold line breaks:
// the text handed in may be several lines joined with their line ends, and a plain field never
// reaches past a line end.
struct ParsedLine
{
    enum class Verdict {
        Accepted,
        Rejected,   // the size is missing or not a number: the line is skipped
        NoFileType, // no separator followed by a size: this is no volume file, reading stops
        Open,       // a quoted field runs past the end of the text: the next line belongs to it
    };
    Verdict verdict = Verdict::NoFileType;
    QString name;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    // The line gives no CRC32 that can be read (no CRC32 field, one that does not begin with a
    // hexadecimal digit, or one of more digits than a CRC32 has): the file has no checksum to match,
    // and is stored as one that could not be read (CRC32 0, never matching).
    bool crc32Unreadable = false;
    QString folder;
    bool folderQuoted = false; // read with NativeFromCsvFolder(folder, true)
    std::array<std::int32_t, 4> md5{};
    QString description;
    qsizetype length = 0; // characters of the text this line took: up to the line end after it
};

// `more` tells whether further lines may follow the text: with it, a quoted field left open gives
// Verdict::Open; without it, the field reads as if it had no quotes.
ParsedLine ParseCsvLine(QStringView text, QChar separator, bool more = false);

// The separator the first line shows: "," when its first comma lies beyond the first character
// and no such semicolon does, ";" the other way round; nothing when both or neither do. When the
// line begins with a quoted name, only what follows the name counts; `firstLine` may then run on
// over the lines the name spans.
std::optional<QChar> DetectCsvSeparator(QStringView firstLine);

// The status texts of an import, as the main window's status bar shows them.
namespace import_status {
inline const QString kChecking = QStringLiteral("Checking file...");
inline const QString kCancelled = QStringLiteral("File load cancelled");
inline const QString kNoFileType = QStringLiteral("Cannot determine file type");
inline const QString kImported = QStringLiteral("File imported");
inline const QString kStopped = QStringLiteral("Import stopped");
} // namespace import_status

// How an import ended, as every job does: done (read to the end), stopped by a request, or failed
// (reading the file or storing a line failed, `failure` says why); a stopped or failed import keeps
// what came before.
struct ImportResult : JobResult
{
    // No separator was given: nothing was created. The import counts as stopped.
    bool cancelled = false;
    // A line without a separator followed by a digit ended it: this is no volume file from there
    // on, and what came before is kept.
    bool noFileType = false;
    QString status;            // one of the import_status texts, or the error when it failed
    std::int64_t mediaNum = 0; // the new volume; 0 when cancelled
    QString volumeName;
    QChar separator;
    std::int64_t linesRead = 0; // filesStored + linesRejected
    std::int64_t filesStored = 0;
    std::int64_t linesRejected = 0; // bad size, too long, NUL bytes, and the line that ended a NoFileType
    std::int64_t crc32Unreadable = 0; // files stored without a checksum (ParsedLine::crc32Unreadable)

    // Only an import read to its end makes a complete volume; any other keeps the volume marked
    // incomplete in the catalogue.
    bool complete() const { return outcome() == JobOutcome::Done && !noFileType; }

    // One line for the user: the status and the three counts.
    QString summary() const;
};

struct ImportCallbacks
{
    // Asked for the separator when the first line does not show it, with the file's path and its
    // first line; nothing (or a null character) cancels the import. Unset, the import is cancelled.
    std::function<std::optional<QChar>(const QString &file, const QString &firstLine)> askSeparator;
    // Gets the status texts, and the folder field of the lines being stored whenever it changes.
    std::function<void(const QString &status)> onStatus;
    // Gets the number of files stored and the folder field being stored; a stop requested on it
    // (from another thread) ends the import between two lines.
    JobProgress *progress = nullptr;
};

// Reads a CSV volume file (UTF-8, UTF-16 that begins with its byte order mark, or Windows-1252 when it
// is not valid UTF-8; CR LF, LF or CR line ends) into a new volume named after the file, with the file's full path as description and
// serial 0. A file that begins with a UTF-8 byte order mark is UTF-8 whatever it holds: a byte that
// is not UTF-8 is then a file name's own byte and is kept (as the export writes such names). One
// folder row per folder field, letter case counting as the walk counts it, with "\" as the top
// folder and folder fields stored with native separators; one file row per accepted line; a
// description row for each description of two characters or more. Folder and volume file counts
// are the files actually stored. Everything is written in one transaction, committed also when the
// import ends early or fails, so the volume holds exactly what was read before; only an import read
// to its end marks the volume complete.
//
// A quoted field left open at the end of the file, or over more than 1 MiB, reads as if it had no
// quotes, and the lines after its first are read again as lines of their own.
//
// Lines longer than 1 MiB and lines holding NUL bytes are rejected without being parsed. Throws
// IoError when the file cannot be opened or is empty, and when not one of its lines could be stored
// (nothing is created then: an empty volume would pass for an empty disk); a failure once lines are
// stored fails the import with the error as its failure and status.
ImportResult ImportCsv(Catalogue &catalogue, const QString &file, const ImportCallbacks &callbacks);

} // namespace cdk
