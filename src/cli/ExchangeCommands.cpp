// Commands that read or write the catalogue's contents: search, export, import.
#include "cli/Command.h"

#include "core/NativeName.h"
#include "exchange/CsvExport.h"
#include "exchange/CsvImport.h"
#include "search/CatalogueSearch.h"
#include "store/Catalogue.h"

#include <QFileInfo>

#include <charconv>

namespace cdk::cli {

// Opens the catalogue and streams every hit either into a JSON array or into tab-separated lines
// on standard output. The hit count and any nothingToFind text go to standard error only after the
// last line is out, so standard output holds nothing but hits. It returns 0 whether or not
// anything was found.
int RunSearch(Context &context)
{
    const auto catalogue = context.openCatalogue();
    std::unique_ptr<JsonArray> array;
    if (context.json)
        array = std::make_unique<JsonArray>(context);
    // Plain lines are the stored bytes put together in a buffer that goes out whole when full: a
    // million hits formatted as text one by one would cost more than the search that found them.
    constexpr qsizetype kFlushAt = 1 << 16;
    QByteArray lines;
    // The extra 1024 bytes leave room for the line that crosses the threshold, because the size is
    // checked only after a whole line is appended; a longer line simply makes the buffer grow.
    lines.reserve(kFlushAt + 1024);
    const auto flush = [&] {
        if (!lines.isEmpty())
            context.io.outBytes(lines);
        // resize(0) rather than clear(): clear() would free the reserved memory, while resize(0)
        // keeps it for the next batch.
        lines.resize(0);
    };
    const SearchOutcome outcome =
        RunSearch(*catalogue, context.args[0], context.has("--name"), [&](const StoredHit &hit) {
            if (array) {
                // JSON converts the stored names with FromNativeName, while the text branch below
                // appends the stored bytes unconverted.
                array->add(QJsonObject{{QStringLiteral("name"), FromNativeName(hit.name)},
                                       {QStringLiteral("path"), FromNativeName(hit.path)},
                                       {QStringLiteral("size"), qint64(hit.size)},
                                       {QStringLiteral("volume"), FromNativeName(hit.volume)}});
                return;
            }
            // 24 characters hold any 64-bit integer in decimal (at most 20 digits and a sign).
            // to_chars writes no terminator, so its end pointer gives the length.
            char size[24];
            const auto sizeEnd = std::to_chars(size, size + sizeof size, hit.size).ptr;
            lines.append(hit.name).append('\t').append(hit.path).append('\t');
            lines.append(size, sizeEnd - size).append('\t').append(hit.volume).append('\n');
            // With kFlushAt at 65536, a buffer at 65500 bytes that takes a 100-byte line reaches
            // 65600 and is written out whole.
            if (lines.size() >= kFlushAt)
                flush();
        });
    // Writes out the remainder below the threshold. flush writes nothing when the buffer is empty,
    // so a search with no hits puts nothing on standard output.
    flush();
    // The JSON array is reset before the summary is written to standard error.
    array.reset();
    context.err(QStringLiteral("%1 files found:\n").arg(outcome.hits));
    if (!outcome.nothingToFind.isEmpty())
        context.err(outcome.nothingToFind + QLatin1Char('\n'));
    return 0;
}

// args[0] names the volume and args[1] is the target file, where "-" stands for standard output.
int RunExport(Context &context)
{
    const auto catalogue = context.openCatalogue();
    const std::int64_t number = ResolveVolume(*catalogue, context.args[0]);
    const bool toStdout = context.args[1] == QLatin1String("-");
    // With "-", the CSV bytes themselves go to standard output, so a JSON result there would be
    // mixed into the file.
    if (toStdout && context.json)
        throw UsageError(
            QStringLiteral("--json cannot go with - as FILE: standard output holds the CSV file"));
    // Read on this thread: the export has nothing to tell on the way that its result does not say.
    ScanRunner job(context);
    if (toStdout) {
        const ExportResult result = ExportVolume(
            *catalogue, number, [&](QByteArrayView bytes) { context.io.outBytes(bytes); }, job.progress(), job);
        // The summary goes to standard error so that it does not end up inside the CSV.
        context.err(QStringLiteral("Exported volume %1 \"%2\": %3 lines\n")
                        .arg(number)
                        .arg(result.volumeName)
                        .arg(result.lines));
        return 0;
    }
    // The path is made absolute once, so the check, the question and the report all name the same
    // file whatever the working directory is.
    const QString file = QFileInfo(context.args[1]).absoluteFilePath();
    CheckExportTarget(*catalogue, file);
    // The question is asked only when the file exists. A refusal writes nothing and returns 1.
    if (QFileInfo::exists(file) && !context.confirm(QStringLiteral("%1 exists. Replace it?").arg(file),
                                                    QStringLiteral("replacing a file"))) {
        context.err(QStringLiteral("Nothing exported.\n"));
        return 1;
    }
    const ExportResult result = ExportVolume(*catalogue, number, file, job.progress(), job);
    if (context.json) {
        JsonArray array(context);
        array.add(
            QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("lines"), qint64(result.lines)}});
    } else {
        context.out(QStringLiteral("Exported volume %1 \"%2\": %3 lines to %4\n")
                        .arg(number)
                        .arg(result.volumeName)
                        .arg(result.lines)
                        .arg(file));
    }
    return 0;
}

int RunImport(Context &context)
{
    // The error below names the path as the user gave it, not its absolute form.
    const QString file = QFileInfo(context.args[0]).absoluteFilePath();
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("%1 is not a file").arg(context.args[0]));
    std::optional<QChar> separator;
    if (context.has("--separator")) {
        const QString given = context.value("--separator");
        // Exactly one QChar is accepted. An empty value, two characters such as ",;" and any
        // character outside the Basic Multilingual Plane (two QChars) are all refused.
        if (given.size() != 1)
            throw UsageError(QStringLiteral("--separator takes one character, such as , or ;"));
        separator = given[0];
    }
    const QString databaseDirectory = context.databaseDirectory();
    ImportCallbacks callbacks;
    // Both texts are ignored, so the import never asks anyone: it gets the --separator value, or
    // nullopt when none was given. A cancelled import is then reported below as a separator that
    // could not be told.
    callbacks.askSeparator = [&separator](const QString &, const QString &) { return separator; };
    // On a worker, so Ctrl+C stops the import between two lines and keeps what it stored.
    ScanRunner runner(context);
    callbacks.progress = &runner.progress();
    ImportResult result;
    // The Catalogue is built inside the lambda, so it is opened and closed on the thread that runs
    // the import. result is filled there and read after run.
    runner.run([&] {
        Catalogue catalogue(databaseDirectory);
        result = ImportCsv(catalogue, file, callbacks);
    });

    if (result.cancelled)
        throw Error(
            QStringLiteral("cannot tell the separator of %1 from its first line; give it with --separator")
                .arg(file));
    if (context.json) {
        JsonArray array(context);
        array.add(QJsonObject{{QStringLiteral("number"), qint64(result.mediaNum)},
                              {QStringLiteral("name"), result.volumeName},
                              {QStringLiteral("lines"), qint64(result.linesRead)},
                              {QStringLiteral("files"), qint64(result.filesStored)},
                              {QStringLiteral("complete"), result.complete()}});
    } else if (result.complete()) {
        context.out(
            QStringLiteral("Imported volume %1 \"%2\"\n").arg(result.mediaNum).arg(result.volumeName));
    } else {
        context.out(
            QStringLiteral("Imported volume %1 \"%2\" incomplete: %3 files stored before the import ended\n")
                .arg(result.mediaNum)
                .arg(result.volumeName)
                .arg(result.filesStored));
    }
    // The summary always goes to standard error, in JSON mode too.
    context.err(result.summary() + QLatin1Char('\n'));
    // An incomplete import returns 1 even though the files it stored are kept and reported.
    return result.complete() ? 0 : 1;
}

} // namespace cdk::cli
