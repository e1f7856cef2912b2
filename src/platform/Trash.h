#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace cdk::platform {

class HeldFile;

enum class TrashOutcome {
    Done,
    Changed, // the name no longer held the reached file, or the file changed while it was copied: left alone
    Stopped, // a stop was asked for while the file was copied: left where it was
    Failed,
};

// What a trashing is told as it goes; either may be empty.
struct TrashSteps
{
    // The bytes copied after every block of a copy to a trash on another file system; false stops it.
    std::function<bool(qint64 copied)> keepGoing;
    // The trash's record of the file (its info file) is about to be made under this name, and the
    // file then moved: for whoever must be able to tell later where the file went, even when this
    // program is killed in the next instant. Told again with another name when that one is taken.
    std::function<void(const QString &record)> recorded;
};

// Where deleted duplicates go, so that the user can still take them back.
class TrashService
{
public:
    virtual ~TrashService() = default;
    // Moves the file that `file` reached to the trash, and no other: the name is taken only while it
    // still holds that file, and a copy to a trash on another file system counts only when the file
    // did not change while it was read. Unless Done, `*error` gets the reason, without the path.
    virtual TrashOutcome moveToTrash(const HeldFile &file, const TrashSteps &steps, QString *error) = 0;

    // The record (info file) that each of `paths` is likely to get when they are trashed one after
    // the other, soon; an empty name where that cannot be told. For whoever must say where many
    // files go before the first of them goes. Only a guess: the trashing tells the name it really
    // takes (TrashSteps::recorded), and this trash cannot tell any.
    virtual std::vector<QString> likelyRecords(const QStringList &paths);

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
    TrashOutcome moveToTrash(const HeldFile &file, const TrashSteps &steps, QString *error) override;
    std::vector<QString> likelyRecords(const QStringList &paths) override;
};

// A file in a trash, as its record tells it.
struct TrashedFile
{
    QString record;       // the info file
    QString file;         // the file itself, in the trash's files folder
    QString originalPath; // where it was: the record's path, whole, with the trash's top folder before it
};

// The path of the file a trash record (info/NAME.trashinfo) stands for: files/NAME beside it. Empty
// for a path that is no such record.
QString TrashedFileOfRecord(const QString &record);

// Reads a record of a freedesktop trash. Nothing when it is gone, is no record of a trash, or names
// no path.
std::optional<TrashedFile> ReadTrashRecord(const QString &record);

enum class RestoreOutcome {
    Restored,
    Taken,   // another file has the original name: nothing was changed
    Changed, // the trashed file is no longer the one reached: nothing was changed
    Failed,
};

// Puts the trashed file that `file` reached (in `entry`'s files folder) back where it was, as the
// desktop's own restore does, and then removes its record. Nothing is ever replaced: a taken name
// leaves everything as it was. Folders on the way that are gone are made again. Into another file
// system the file is copied, the copy read back, and only then the trashed one removed. Unless
// Restored, `*error` gets the reason.
RestoreOutcome RestoreFromTrash(const TrashedFile &entry, const HeldFile &file, QString *error);

// Removes a record whose file is not in the trash (left by a run that was killed before it moved the
// file): the record only, and only while there is no file under its name.
void ForgetEmptyTrashRecord(const TrashedFile &entry);

} // namespace cdk::platform
