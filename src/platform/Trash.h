#pragma once

#include <QString>

namespace cdk::platform {

// Where deleted duplicates go, so that the user can still take them back.
class TrashService
{
public:
    virtual ~TrashService() = default;
    // Moves the file at `path` to the trash. On failure returns false and puts the reason, without
    // the path, into *error.
    virtual bool moveToTrash(const QString &path, QString *error) = 0;
};

// The desktop's own trash: the freedesktop trash of the user's home, or the trash folder at the top of
// the file's own mount when that is another file system.
class SystemTrash final : public TrashService
{
public:
    bool moveToTrash(const QString &path, QString *error) override;
};

} // namespace cdk::platform
