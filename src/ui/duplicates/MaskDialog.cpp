/*
 * Builds the small modal prompt for a file mask and offers two helpers. SelectMask runs that
 * prompt and copies the typed text back only on OK. BrowseFolder wraps Qt's folder chooser and
 * starts it at the given folder when that folder exists.
 */
#include "ui/duplicates/MaskDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cdk::ui {

MaskDialog::MaskDialog(bool check, const QString &mask, QWidget *parent)
    : QDialog(parent), m_edit(new QLineEdit(mask, this))
{
    setObjectName(QStringLiteral("TFormSelectMask"));
    // One dialog serves both commands; only its title tells checking from unchecking.
    setWindowTitle(check ? tr("Check") : tr("Uncheck"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto *label = new QLabel(tr("Enter file mask:"), this);
    label->setBuddy(m_edit);
    m_edit->setObjectName(QStringLiteral("LabeledEdit1"));
    m_edit->setAccessibleName(tr("Enter file mask:"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ButtonOK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    // SetFixedSize keeps the dialog at the size its layout asks for, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The given mask starts selected, so typing replaces it outright.
    m_edit->selectAll();
    m_edit->setFocus();
}

QString MaskDialog::mask() const
{
    return m_edit->text();
}

int SelectMask(QWidget *owner, bool check, QString &mask)
{
    MaskDialog dialog(check, mask, owner);
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        mask = dialog.mask();
    return result;
}

bool BrowseFolder(QWidget *owner, QString &folder, const QString &title)
{
    // A path that is not an existing directory is cleared, so the chooser is not pointed at a
    // missing place.
    if (!QFileInfo(folder).isDir())
        folder.clear();
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, folder);
    // An empty answer means the chooser was cancelled; `folder` then keeps its value, or stays
    // empty if it was cleared above.
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

} // namespace cdk::ui
