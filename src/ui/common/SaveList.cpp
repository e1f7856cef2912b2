/*
 * Exports a list model as CSV and asks where to put it. SaveListAs gets a path from the
 * replaceable question and hands it to WriteListCsv, which writes through a QSaveFile. Any Error
 * thrown there becomes a critical message box, so the caller only sees true or false.
 */
#include "ui/common/SaveList.h"

#include "core/Error.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace cdk::ui {

namespace {

// Quotes a field only when it holds a comma, a double quote, CR or LF, doubling each inner quote:
// `say "hi", ok` becomes `"say ""hi"", ok"`. Any other text, including empty text, is returned
// unchanged.
QString CsvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void WriteListCsv(const QAbstractItemModel &model, const QString &file)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(file, out.errorString()));
    // Read once and used for the title line and for every row, so each line has the same number of
    // fields, even for a model with no rows.
    const int columns = model.columnCount();
    QStringList fields;
    for (int column = 0; column < columns; ++column)
        fields << CsvField(model.headerData(column, Qt::Horizontal).toString());
    // Every line ends in a bare LF, and the text is written as UTF-8 without a byte-order mark.
    out.write(fields.join(QLatin1Char(',')).toUtf8() + '\n');
    for (int row = 0; row < model.rowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = model.index(row, column);
            // A valid answer for ExactValueRole wins. A cell whose model gives an invalid variant
            // for that role falls back to its display text.
            const QVariant exact = model.data(cell, ExactValueRole);
            fields << CsvField(exact.isValid() ? exact.toString() : model.data(cell).toString());
        }
        out.write(fields.join(QLatin1Char(',')).toUtf8() + '\n');
    }
    // Write errors that the buffered writes above did not report surface here. Only a successful
    // commit replaces the target.
    if (!out.commit())
        throw Error(QStringLiteral("%1 cannot be written: %2").arg(file, out.errorString()));
}

QString AskSaveFile(QWidget *owner, const QString &suggestedName)
{
    return QFileDialog::getSaveFileName(owner, QObject::tr("Save list"),
                                        QDir::home().filePath(suggestedName),
                                        QObject::tr("CSV files (*.csv);;All files (*)"));
}

bool SaveListAs(QWidget *owner, const QAbstractItemModel &model, const QString &suggestedName,
                const SaveFileQuestion &ask)
{
    const QString file = ask(owner, suggestedName);
    // An empty path means the user gave up: nothing is written and no message is shown.
    if (file.isEmpty())
        return false;
    try {
        WriteListCsv(model, file);
    } catch (const Error &e) {
        QMessageBox box(QMessageBox::Critical, QObject::tr("Save list"), e.message(), QMessageBox::Ok, owner);
        box.setObjectName(QStringLiteral("MessageBox"));
        box.exec();
        return false;
    }
    return true;
}

} // namespace cdk::ui
