/*
 * Builds the dialog that asks for a CSV separator when the import cannot detect one. It shows the
 * file name and a sample line read-only, and offers a one-character field that starts with a
 * comma. AskSeparator runs the dialog modally and turns the typed text into a single QChar.
 */
#include "ui/exchange/SeparatorDialog.h"

#include "core/NativeName.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cdk::ui {

SeparatorDialog::SeparatorDialog(const QString &file, const QString &sample, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFormSep"));
    setWindowTitle(tr("Define separator"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // The path goes through ForDisplay and sits in a read-only field without a frame, so it reads
    // like a label yet can still be selected.
    auto *editFn = new QLineEdit(ForDisplay(file), this);
    editFn->setObjectName(QStringLiteral("EditFN"));
    editFn->setReadOnly(true);
    editFn->setFrame(false);
    form->addRow(tr("File name:"), editFn);
    layout->addLayout(form);
    auto *why = new QLabel(tr("Program could not autodetect proper CSV separator. Please type it,"), this);
    why->setWordWrap(true);
    layout->addWidget(why);
    auto *sampleForm = new QFormLayout;
    auto *editSample = new QLineEdit(sample, this);
    editSample->setObjectName(QStringLiteral("EditSample"));
    editSample->setReadOnly(true);
    // The cursor is set to 0, so a long sample opens at its start.
    editSample->setCursorPosition(0);
    sampleForm->addRow(tr("See the CSV string sample, taken from a file:"), editSample);
    m_editSep = new QLineEdit(QStringLiteral(","), this);
    m_editSep->setObjectName(QStringLiteral("EditSep"));
    // A maximum length of 1 keeps the field to a single character, which is all AskSeparator
    // takes.
    m_editSep->setMaxLength(1);
    sampleForm->addRow(tr("Values separator:"), m_editSep);
    layout->addLayout(sampleForm);
    auto *help = new QLabel(tr("Separator is a char that separate one value from another. Usially separator is "
                               "\";\" or \",\". If you're unsure then click Cancel."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setToolTip(tr("Import using specified separator"));
    // OK is the default button, so Enter accepts the separator shown.
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    cancel->setToolTip(tr("Cancel import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The size is fixed: at least 420 pixels wide so the sample has room, and as tall as the
    // contents need.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

QString SeparatorDialog::separator() const
{
    return m_editSep->text();
}

std::optional<QChar> AskSeparator(QWidget *parent, const QString &file, const QString &firstLine)
{
    SeparatorDialog dialog(file, firstLine, parent);
    // An empty field would split nothing: it is taken as the Cancel it amounts to.
    if (dialog.exec() != QDialog::Accepted || dialog.separator().isEmpty())
        return std::nullopt;
    // The field holds at most one character, so front() is the whole answer.
    return dialog.separator().front();
}

} // namespace cdk::ui
