#include "platform/Trash.h"

#include <QFile>

namespace cdk::platform {

bool SystemTrash::moveToTrash(const QString &path, QString *error)
{
    // Qt follows the freedesktop trash rules, writing the .trashinfo record that file managers need
    // to offer "Restore".
    QFile file(path);
    if (file.moveToTrash())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

} // namespace cdk::platform
