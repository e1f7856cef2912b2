#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace cdk {

class Catalogue;

// One line of a CSV volume file, read the forgiving way the format has always been read:
//   name: up to the first separator (after the first character) that a decimal digit follows, so a
//         name keeps every separator that no digit follows;
//   size: the next field, a decimal that fits a signed 64-bit integer, else the line is rejected;
//   CRC32: the next field when it begins with a hexadecimal digit and another separator follows;
//          fewer than eight digits are padded with zeros on the left, more than nine give 0;
//   folder: the next field when it holds a "\", else the top folder "\";
//   MD5: 32 hexadecimal digits right after the folder field, else zeros;
//   description: whatever remains (after the MD5, the folder, the CRC32 or the size, by what the
//                line has).
struct ParsedLine
{
    enum class Verdict {
        Accepted,
        Rejected,   // the size is missing or not a number: the line is skipped
        NoFileType, // no separator followed by a digit: this is no volume file, reading stops
    };
    Verdict verdict = Verdict::NoFileType;
    QString name;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    QString folder;
    std::array<std::int32_t, 4> md5{};
    QString description;
};

ParsedLine ParseCsvLine(QStringView line, QChar separator);

// The separator the first line shows: "," when its first comma lies beyond the first character
// and no such semicolon does, ";" the other way round; nothing when both or neither do.
std::optional<QChar> DetectCsvSeparator(QStringView firstLine);

// The status texts of an import, as the main window's status bar shows them.
namespace import_status {
inline const QString kChecking = QStringLiteral("Checking file...");
inline const QString kCancelled = QStringLiteral("File load cancelled");
inline const QString kNoFileType = QStringLiteral("Cannot determine file type");
inline const QString kImported = QStringLiteral("File imported");
inline const QString kStopped = QStringLiteral("Import stopped");
} // namespace import_status

struct ImportResult
{
    enum class Outcome {
        Imported,   // read to the end
        Cancelled,  // no separator was given: nothing was created
        NoFileType, // a line without a separator followed by a digit ended it: what came before is kept
        Stopped,    // a stop request ended it: what came before is kept
    };
    Outcome outcome = Outcome::Cancelled;
    QString status;             // one of the import_status texts
    std::int64_t mediaNum = 0;  // the new volume; 0 when cancelled
    QString volumeName;
    QChar separator;
    std::int64_t linesRead = 0; // filesStored + linesRejected
    std::int64_t filesStored = 0;
    std::int64_t linesRejected = 0; // bad size, too long, NUL bytes, and the line that ended a NoFileType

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
    // Set from another thread to end the import between two lines.
    const std::atomic<bool> *stop = nullptr;
};

// Reads a CSV volume file (UTF-8, or Windows-1252 when it is not valid UTF-8; CR LF, LF or CR line
// ends) into a new volume named after the file, with the file's full path as description and
// serial 0. One folder row per folder field, letter case aside (the first spelling is kept), with
// "\" as the top folder and folder fields stored with native separators; one file row per accepted
// line; a description row for each description of two characters or more. Folder and volume file
// counts are the files actually stored. Everything is written in one transaction, committed also
// when the import ends early or fails, so the volume holds exactly what was read before.
//
// Lines longer than 1 MiB and lines holding NUL bytes are rejected without being parsed. Throws
// IoError when the file cannot be read or is empty (nothing is created then), DbError when the
// catalogue refuses.
ImportResult ImportCsv(Catalogue &catalogue, const QString &file, const ImportCallbacks &callbacks);

} // namespace cdk
