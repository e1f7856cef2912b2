#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;

namespace cdk::ui {

// The separator dialog: asked when the first line of a file to import does not show whether its
// values are separated by "," or ";".
class SeparatorDialog final : public QDialog
{
    Q_OBJECT

public:
    SeparatorDialog(const QString &file, const QString &sample, QWidget *parent = nullptr);
    QString separator() const;

private:
    QLineEdit *m_editSep;
};

// The separator the user typed for `file`; nothing when the dialog was cancelled or left empty.
std::optional<QChar> AskSeparator(QWidget *parent, const QString &file, const QString &firstLine);

} // namespace cdk::ui
