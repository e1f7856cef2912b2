#include "ui/scan/VolumeNaming.h"

#include "platform/Volumes.h"
#include "store/Database.h"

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

std::optional<std::int64_t> VolumeNumberNamed(db::Connection &db, const QString &name)
{
    db::Statement query =
        db.prepare("SELECT MediaNum FROM Media WHERE MediaName = ? ORDER BY MediaNum LIMIT 1");
    if (query.bind(1, name).step())
        return query.int64(0);
    return std::nullopt;
}

bool VolumeNameAccepted(db::Connection &db, const QString &name)
{
    return name.trimmed().size() > 2 && !VolumeNumberNamed(db, name);
}

} // namespace cdk::ui
