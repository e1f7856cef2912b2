#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace cdk::platform {

// Who a file is, as the system tells it of the name itself: a link is described as the link.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // nanoseconds since the epoch
    std::int64_t changedNs = 0;  // the inode's change time: unlike the modification time, no call sets it back
    bool isLink = false;
    bool isRegular = false;

    bool sameFile(const FileStamp &other) const { return device == other.device && inode == other.inode; }
    // The same file, neither written to nor changed in any other way since `earlier`.
    bool unchangedSince(const FileStamp &earlier) const
    {
        return sameFile(earlier) && size == earlier.size && modifiedNs == earlier.modifiedNs &&
               changedNs == earlier.changedNs && isLink == earlier.isLink;
    }
};

// The name itself (a link as the link), or nothing when there is no such name.
std::optional<FileStamp> StampOfName(const QString &path);
// What the name leads to, links followed.
std::optional<FileStamp> StampOfTarget(const QString &path);
// The file open on `fd`.
std::optional<FileStamp> StampOfOpen(int fd);

// A file reached from a trusted folder through real folders only, its own folder held open for as
// long as the object lives. Whatever happens to the path meanwhile (a folder on it swapped for a link,
// another file renamed into its name), the object still means the folder it reached, and removes or
// renames a name only after seeing that it still holds the file that was reached.
class HeldFile final
{
public:
    enum class Failure {
        Outside,       // the path does not lie below the trusted folder
        NotRealFolder, // a folder on the way is a link now, or no folder at all; `failedAt` names it
        Unreachable,   // a folder cannot be opened; `error` says why
        Missing,       // the folder is there, the name is not
    };
    struct Reached;

    // Opens each folder from `trustedFolder` (as named, links and all) down to the folder of `path`
    // without following a link.
    static Reached reach(const QString &trustedFolder, const QString &path);
    // The same with the file's own folder trusted.
    static Reached reach(const QString &path);

    HeldFile(HeldFile &&) noexcept = default;
    HeldFile &operator=(HeldFile &&) noexcept = default;

    const QString &path() const { return m_path; }
    const QByteArray &name() const { return m_name; } // the file's own name, as the system's bytes
    // What the name held when it was reached: what every later step must still find.
    const FileStamp &reached() const { return m_reached; }
    // What the name holds now; nothing when it is gone.
    std::optional<FileStamp> stamp() const;
    // The held folder itself.
    std::optional<FileStamp> folderStamp() const;
    // The name read through the held folder, for code that opens files by path: "/proc/self/fd/N/name".
    QString pathThroughFolder() const;
    // Where the held folder really is now, or empty when that cannot be told.
    QByteArray realFolder() const;
    // Opens the file for reading, never following a link in its name nor waiting on a FIFO; -1 and
    // errno on failure. Whoever reads it checks StampOfOpen against reached().
    int openForReading() const;
    // Removes the name while it still holds the reached file: 0, ESTALE when another file has taken
    // the name (nothing is removed then), else the errno.
    int removeIfStillThere() const;
    // Gives the reached file the name `target` (absolute), replacing a file there only when
    // `replace`: 0, else the errno (EEXIST for a taken name, EXDEV for another file system). When
    // another file had taken the name meanwhile, that file is put back and ESTALE is returned.
    int renameTo(const QByteArray &target, bool replace) const;

private:
    HeldFile(QString path, UniqueFd folder, QByteArray name, FileStamp reached)
        : m_path(std::move(path)), m_folder(std::move(folder)), m_name(std::move(name)), m_reached(reached)
    {
    }

    QString m_path;
    UniqueFd m_folder;
    QByteArray m_name;
    FileStamp m_reached;
};

struct HeldFile::Reached
{
    std::optional<HeldFile> file;
    Failure failure = Failure::Missing; // when `file` is empty
    int error = 0;                      // the errno of Unreachable
    QString failedAt;                   // the folder that was no real folder, relative to the trusted one
};

} // namespace cdk::platform
