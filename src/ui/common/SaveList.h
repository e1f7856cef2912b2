#pragma once

#include <QString>
#include <Qt>

#include <functional>

class QAbstractItemModel;
class QWidget;

namespace cdk::ui {

// The role a list's model answers with the exact value a saved list holds (bytes rather than
// "1.4 MiB", a full date rather than a short one); the shown text is saved where it has none.
inline constexpr int ExactValueRole = Qt::UserRole + 64;

// Writes every row of `model` to `file` as CSV: a line of the column titles, then a line per row,
// fields quoted where they hold a comma, a quote or a line break. The file is replaced only once it
// is written whole. Throws Error saying why it could not be written.
void WriteListCsv(const QAbstractItemModel &model, const QString &file);

// Asks where to save a list, proposing `suggestedName`; empty when the user gave up. Replaceable,
// so that a test can answer it.
using SaveFileQuestion = std::function<QString(QWidget *owner, const QString &suggestedName)>;
QString AskSaveFile(QWidget *owner, const QString &suggestedName);

// "Save list...": asks with `ask` and writes the list there; a failure is shown in a message box.
// True when the list was written.
bool SaveListAs(QWidget *owner, const QAbstractItemModel &model, const QString &suggestedName,
                const SaveFileQuestion &ask);

} // namespace cdk::ui
