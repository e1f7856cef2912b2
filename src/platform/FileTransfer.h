#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Steps shared by the file actions and the trash that put a file under a new name without ever
// replacing one by accident or leaving half a file behind. Paths are the system's bytes
// (ToNativeName), so names that are not UTF-8 pass unchanged.
namespace cdk::platform {

class HeldFile;

// Renames `from` to `to` only when nothing has the name `to`. Returns 0, or the errno: EEXIST when the
// name is taken, EXDEV when the two are on different file systems.
int RenameNoReplace(const QByteArray &from, const QByteArray &to);

// Gives `from` the name `to`, replacing whatever had it. Returns 0 or the errno.
int RenameReplacing(const QByteArray &from, const QByteArray &to);

// Removes the name `path` (never a folder). Returns 0 or the errno.
int RemoveName(const QByteArray &path);

// What the symbolic link `path` says, into `text`. Returns 0 or the errno.
int ReadLink(const QByteArray &path, QByteArray *text);

// Makes a symbolic link named `at` that says `text`. Returns 0 or the errno (EEXIST: the name is taken).
int MakeLink(const QByteArray &text, const QByteArray &at);

// The reason for an errno, in the system's words.
QString ErrnoText(int error);

// "name" or "name (2).ext" and so on: `number` 1 gives the name itself. The leading dot of a hidden
// file is not an extension's.
QByteArray NumberedName(const QByteArray &name, int number);

enum class MoveOutcome {
    Done,
    Taken,   // something has the name `target`: nothing was changed
    Changed, // the name no longer holds the reached file, or it changed while it was copied: nothing was changed
    Failed,
};

// Gives the file that `file` reached the name `target` (absolute), never replacing anything: by a
// rename, or into another file system by a copy that is read back before the original is removed.
// Unless Done, `*error` gets the reason, without the path.
MoveOutcome MoveNoReplace(const HeldFile &file, const QByteArray &target, QString *error);

// A copy of a regular file, written and read back in a folder before it gets a name there. Until
// publish() succeeds nothing of it is visible under a name the user knows: it is either unnamed
// or under a hidden temporary name that the destructor removes.
class PendingCopy final
{
public:
    PendingCopy() = default;
    ~PendingCopy();
    PendingCopy(const PendingCopy &) = delete;
    PendingCopy &operator=(const PendingCopy &) = delete;

    enum class Result { Written, Stopped, Failed };
    // Copies the regular file `source` into `folder` with its permissions and modification time.
    // `keepGoing` is told the bytes copied so far after every block; false stops the copy.
    Result write(const QByteArray &source, const QByteArray &folder,
                 const std::function<bool(qint64 copied)> &keepGoing, QString *error);
    // The same from a file the caller has open; it stays open, and is read from its start.
    Result write(int source, const QByteArray &folder, const std::function<bool(qint64 copied)> &keepGoing,
                 QString *error);
    // The MD5 of the copy as it read back from the disk, once write() has said Written.
    const QByteArray &md5() const { return m_md5; }
    // Gives the written copy the name `target` (in the folder given to write()). Returns 0 or the
    // errno; without `replace` a taken name gives EEXIST and nothing changes.
    int publish(const QByteArray &target, bool replace);

private:
    void discard();
    void release(); // the copy has its name: forget it without removing it

    int m_fd = -1;
    QByteArray m_folder;
    QByteArray m_temporary; // the hidden name while it has one, else empty (an unnamed file)
    QByteArray m_md5;
};

} // namespace cdk::platform
