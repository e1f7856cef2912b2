#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace cdk::platform {

class HeldFile;

enum class TrashOutcome {
    Done,
    Changed, // the name no longer held the reached file, or the file changed while it was copied: left alone
    Stopped, // a stop was asked for while the file was copied: left where it was
    Failed,
};

// Where deleted duplicates go, so that the user can still take them back.
class TrashService
{
public:
    virtual ~TrashService() = default;
    // Moves the file that `file` reached to the trash, and no other: the name is taken only while it
    // still holds that file, and a copy to a trash on another file system counts only when the file
    // did not change while it was read. `keepGoing` is told the bytes copied after every block of
    // such a copy; false stops it. Unless Done, `*error` gets the reason, without the path.
    virtual TrashOutcome moveToTrash(const HeldFile &file, const std::function<bool(qint64 copied)> &keepGoing,
                                     QString *error) = 0;

    // The file at `path`, reached from its own folder. On failure returns false and puts the
    // reason, without the path, into *error.
    bool moveToTrash(const QString &path, QString *error);
};

// The desktop's own trash: the freedesktop trash of the user's home, or the trash folder at the top of
// the file's own mount when that is another file system. A copy into a trash that this program could
// not finish (it was killed) leaves a record without its file; the next trashing into that trash
// removes such records of its own.
class SystemTrash final : public TrashService
{
public:
    using TrashService::moveToTrash;
    TrashOutcome moveToTrash(const HeldFile &file, const std::function<bool(qint64 copied)> &keepGoing,
                             QString *error) override;
};

} // namespace cdk::platform
