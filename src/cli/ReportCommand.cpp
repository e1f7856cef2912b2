// report: what the catalogue says about copies, with no disk mounted.
#include "cli/Command.h"

#include "store/Catalogue.h"
#include "store/CopyReport.h"

#include <QJsonArray>

namespace cdk::cli {

namespace {

// volume is 0 when RunReport was given no volume. Lists the files of the report page by page, then
// the totals of each volume.
int SingleCopy(Context &context, Catalogue &catalogue, std::int64_t volume)
{
    SingleCopyReport report(catalogue, volume);
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    // A page at a time, so a report of millions of files never sits in memory whole.
    constexpr int kPage = 4096;
    // count() is asked again on each pass. With 10000 rows the pages start at 0, 4096 and 8192,
    // and the last one holds 1808 rows.
    for (std::int64_t first = 0; first < report.count(); first += kPage) {
        for (const SingleCopyFile &file : report.rows(first, kPage)) {
            // Files and volume totals share one JSON array, told apart by their "record" field.
            if (array)
                array->add(QJsonObject{{QStringLiteral("record"), QStringLiteral("file")},
                                       {QStringLiteral("path"), file.path},
                                       {QStringLiteral("size"), qint64(file.size)},
                                       {QStringLiteral("volume"), file.volumeName},
                                       {QStringLiteral("volume_number"), qint64(file.volume)},
                                       {QStringLiteral("unread"), file.unread}});
            else
                context.out(QStringLiteral("%1\t%2\t%3%4\n")
                                .arg(file.size)
                                .arg(file.volumeName, file.path,
                                     file.unread ? QStringLiteral("\tunread: no checksum to compare")
                                                 : QString()));
        }
    }
    for (const VolumeCopies &totals : report.volumes()) {
        if (array) {
            array->add(QJsonObject{{QStringLiteral("record"), QStringLiteral("volume")},
                                   {QStringLiteral("volume"), totals.name},
                                   {QStringLiteral("volume_number"), qint64(totals.volume)},
                                   {QStringLiteral("files"), qint64(totals.files)},
                                   {QStringLiteral("bytes"), qint64(totals.bytes)},
                                   {QStringLiteral("single_copy_files"), qint64(totals.singleFiles)},
                                   {QStringLiteral("single_copy_bytes"), qint64(totals.singleBytes)}});
        } else {
            // In text mode the totals go to standard error, so standard output holds only file
            // lines.
            context.err(QStringLiteral("Volume %1 \"%2\": %3 of %4 files (%5 of %6) are on no other volume\n")
                            .arg(totals.volume)
                            .arg(totals.name)
                            .arg(totals.singleFiles)
                            .arg(totals.files)
                            .arg(SizeText(totals.singleBytes), SizeText(totals.bytes)));
        }
    }
    return 0;
}

// Lists the volumes that ContainedVolumes returns, each with the volumes named as holding its
// files.
int Contained(Context &context, Catalogue &catalogue)
{
    const std::vector<ContainedVolume> volumes = ContainedVolumes(catalogue);
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    for (const ContainedVolume &volume : volumes) {
        if (array) {
            QJsonArray heldBy;
            for (const auto &[number, name] : volume.heldBy)
                heldBy.append(QJsonObject{{QStringLiteral("number"), qint64(number)}, {QStringLiteral("name"), name}});
            array->add(QJsonObject{{QStringLiteral("number"), qint64(volume.volume)},
                                   {QStringLiteral("name"), volume.name},
                                   {QStringLiteral("files"), qint64(volume.files)},
                                   {QStringLiteral("bytes"), qint64(volume.bytes)},
                                   {QStringLiteral("held_by"), heldBy}});
            continue;
        }
        // The holders are joined as number and quoted name, separated by commas.
        QStringList holders;
        for (const auto &[number, name] : volume.heldBy)
            holders << QStringLiteral("%1 \"%2\"").arg(number).arg(name);
        context.out(QStringLiteral("%1\t%2\t%3 files\t%4\theld by %5\n")
                        .arg(volume.volume)
                        .arg(volume.name)
                        .arg(volume.files)
                        .arg(SizeText(volume.bytes), holders.join(QStringLiteral(", "))));
    }
    // The closing count appears only in text mode and goes to standard error.
    if (!array)
        context.err(volumes.empty() ? QStringLiteral("No volume has all its files on other volumes.\n")
                                    : QStringLiteral("%1 volumes have all their files on other volumes.\n")
                                          .arg(volumes.size()));
    return 0;
}

} // namespace

// args[0] must be single-copy or contained, and only single-copy accepts a second argument. Every
// usage error comes before the catalogue is opened.
int RunReport(Context &context)
{
    const QString kind = context.args[0];
    const bool singleCopy = kind == QLatin1String("single-copy");
    if (!singleCopy && kind != QLatin1String("contained"))
        throw UsageError(QStringLiteral("report takes single-copy or contained, not %1").arg(kind));
    if (!singleCopy && context.args.size() > 1)
        throw UsageError(QStringLiteral("report contained takes no volume"));
    const auto catalogue = context.openCatalogue();
    if (!singleCopy)
        return Contained(context, *catalogue);
    // The volume is resolved only when it was given; otherwise 0 is passed on to SingleCopy.
    return SingleCopy(context, *catalogue, context.args.size() > 1 ? ResolveVolume(*catalogue, context.args[1]) : 0);
}

} // namespace cdk::cli
