/*
 * Falls back from the path's own name to the computer's host name, then to a fixed word, so the
 * result is never empty.
 */
#include "ui/scan/VolumeNaming.h"

#include "platform/Volumes.h"

#include <QSysInfo>

namespace cdk::ui {

QString ProposedVolumeName(const QString &path)
{
    QString name = VolumeNameFromPath(path);
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    if (name.isEmpty())
        name = QStringLiteral("Volume");
    return name;
}

} // namespace cdk::ui
