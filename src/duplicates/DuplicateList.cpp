/*
 * Turns the listed duplicates into a CSV or a JSON byte array, and `SaveDuplicateList` writes the
 * chosen one to a file. The CSV is built line by line, with each line converted to bytes as a
 * whole; the JSON goes through Qt's document classes.
 */
#include "duplicates/DuplicateList.h"

#include "core/Error.h"
#include "core/NativeName.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace cdk {

namespace {

// Quotes only when needed. For example, a,"b" becomes "a,""b""", while plain text is returned
// unchanged.
QString CsvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QByteArray DuplicateListCsv(const std::vector<DuplicateListEntry> &entries)
{
    // The header's columns follow the order in which each line below is joined.
    QByteArray csv = "local path,size,match,volume,twin path,state\r\n";
    for (const DuplicateListEntry &entry : entries) {
        const QString line = CsvField(entry.localPath) + QLatin1Char(',') + QString::number(entry.size) +
                             QLatin1Char(',') + CsvField(entry.match) + QLatin1Char(',') +
                             CsvField(entry.volume) + QLatin1Char(',') + CsvField(entry.twinPath) +
                             QLatin1Char(',') + CsvField(entry.state);
        // The whole line goes through `ToNativeName`, so the path bytes written to the file are
        // the ones produced by that conversion.
        csv += ToNativeName(line);
        csv += "\r\n";
    }
    return csv;
}

QByteArray DuplicateListJson(const std::vector<DuplicateListEntry> &entries)
{
    QJsonArray array;
    for (const DuplicateListEntry &entry : entries)
        array.append(QJsonObject{{QStringLiteral("local"), entry.localPath},
                                 {QStringLiteral("size"), qint64(entry.size)},
                                 {QStringLiteral("match"), entry.match},
                                 {QStringLiteral("volume"), entry.volume},
                                 {QStringLiteral("twin"), entry.twinPath},
                                 {QStringLiteral("state"), entry.state}});
    // Writes indented JSON, one key per line.
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

void SaveDuplicateList(const QString &file, DuplicateListFormat format,
                       const std::vector<DuplicateListEntry> &entries)
{
    const QByteArray bytes =
        format == DuplicateListFormat::Json ? DuplicateListJson(entries) : DuplicateListCsv(entries);
    QSaveFile out(file);
    // The write must take every byte before `commit` replaces the file; if any step fails, the
    // error text names the file and the reason from `QSaveFile`.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw IoError(QStringLiteral("Cannot write the list to %1: %2").arg(file, out.errorString()));
}

} // namespace cdk
