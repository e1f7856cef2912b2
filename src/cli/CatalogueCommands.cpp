// Commands about the catalogue as a whole: info, volumes, delete-volume, clear.
#include "cli/Command.h"

#include "store/Catalogue.h"
#include "store/Maintenance.h"

#include <QJsonArray>

namespace cdk::cli {

int RunInfo(Context &context)
{
    const auto catalogue = context.openCatalogue();
    db::Statement totals =
        catalogue->connection().prepare("SELECT (SELECT count(*) FROM Media), (SELECT count(*) FROM Paths), "
                                        "count(*), total(FileSize) FROM ImageCo");
    totals.step();
    const std::int64_t volumes = totals.int64(0), folders = totals.int64(1), files = totals.int64(2),
                       bytes = totals.int64(3);
    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("database"), catalogue->fileName()},
                              {QStringLiteral("volumes"), qint64(volumes)},
                              {QStringLiteral("folders"), qint64(folders)},
                              {QStringLiteral("files"), qint64(files)},
                              {QStringLiteral("bytes"), qint64(bytes)}});
    } else {
        context.out(
            QStringLiteral("Catalogue: %1\nVolumes:   %2\nFolders:   %3\nFiles:     %4\nSize:      %5\n")
                .arg(catalogue->fileName())
                .arg(volumes)
                .arg(folders)
                .arg(files)
                .arg(bytes < 1024 ? SizeText(bytes)
                                  : QStringLiteral("%1 (%2 bytes)").arg(SizeText(bytes)).arg(bytes)));
    }
    return 0;
}

int RunVolumes(Context &context)
{
    const auto catalogue = context.openCatalogue();
    db::Statement volumes = catalogue->connection().prepare(
        "SELECT m.MediaNum, m.MediaName, m.FilesCount, p.PathString, m.MediaSerial, m.MediaDesc"
        " FROM Media m LEFT JOIN Paths p ON p.PathNum = m.MediaPath ORDER BY m.MediaNum");
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    else
        context.out(QStringLiteral("%1  %2  %3  %4\n")
                        .arg(QStringLiteral("NUMBER"))
                        .arg(QStringLiteral("FILES"), 9)
                        .arg(QStringLiteral("NAME"), -24)
                        .arg(QStringLiteral("ROOT")));
    while (volumes.step()) {
        const quint32 serial = quint32(volumes.int32(4));
        if (array) {
            array->add(QJsonObject{{QStringLiteral("number"), qint64(volumes.int64(0))},
                                   {QStringLiteral("name"), volumes.text(1)},
                                   {QStringLiteral("files"), qint64(volumes.int64(2))},
                                   {QStringLiteral("root"), volumes.text(3)},
                                   {QStringLiteral("serial"), qint64(serial)},
                                   {QStringLiteral("description"), volumes.text(5)}});
        } else {
            context.out(QStringLiteral("%1  %2  %3  %4\n")
                            .arg(volumes.int64(0), 6)
                            .arg(volumes.int64(2), 9)
                            .arg(volumes.text(1), -24)
                            .arg(volumes.text(3)));
        }
    }
    return 0;
}

int RunDeleteVolume(Context &context)
{
    const auto catalogue = context.openCatalogue();
    const std::int64_t number = ResolveVolume(*catalogue, context.args[0]);
    db::Statement name = catalogue->connection().prepare("SELECT MediaName FROM Media WHERE MediaNum = ?");
    name.bind(1, number).step();
    if (!context.confirm(
            QStringLiteral("Do you really want to delete volume \"%1\" from the database?").arg(name.text(0)),
            QStringLiteral("deleting a volume"))) {
        context.err(QStringLiteral("Nothing deleted.\n"));
        return 1;
    }
    name.reset();
    const DeletedVolume deleted = DeleteVolume(*catalogue, number);
    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("number"), qint64(deleted.number)},
                              {QStringLiteral("name"), deleted.name}});
    } else {
        context.out(QStringLiteral("Deleted volume %1 \"%2\": %3 files in %4 folders\n")
                        .arg(deleted.number)
                        .arg(deleted.name)
                        .arg(deleted.files)
                        .arg(deleted.folders));
    }
    return 0;
}

int RunClear(Context &context)
{
    const auto catalogue = context.openCatalogue();
    if (!context.confirm(QStringLiteral("Do you really want to erase all your database contents?"),
                         QStringLiteral("clearing the catalogue"))) {
        context.err(QStringLiteral("Nothing erased.\n"));
        return 1;
    }
    const ClearedCatalogue cleared = ClearCatalogue(*catalogue);
    if (context.json)
        JsonArray array(context);
    else
        context.out(QStringLiteral("Catalogue cleared: %1 volumes, %2 files removed\n")
                        .arg(cleared.volumes)
                        .arg(cleared.files));
    return 0;
}

} // namespace cdk::cli
