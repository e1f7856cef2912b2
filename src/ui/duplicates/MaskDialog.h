#pragma once

#include <QDialog>

class QLineEdit;
class QWidget;

namespace cdk::ui {

// The small dialog that asks for a file mask to check or uncheck rows by.
class MaskDialog final : public QDialog
{
    Q_OBJECT

public:
    MaskDialog(bool check, const QString &mask, QWidget *parent);
    QString mask() const;

private:
    QLineEdit *m_edit;
};

// Shows the mask dialog ("Check" or "Uncheck") with `mask`; on OK puts the typed text into `mask`.
// Returns the dialog's result.
int SelectMask(QWidget *owner, bool check, QString &mask);

// Asks for a folder with `title`, opening on `folder` when it is an existing directory. True and the
// chosen folder in `folder` when the user confirms one.
bool BrowseFolder(QWidget *owner, QString &folder, const QString &title);

} // namespace cdk::ui
