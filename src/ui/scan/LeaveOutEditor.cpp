/*
 * Builds a group box in which the leave-out masks are edited as plain text, one a line, beside a
 * button that puts back the defaults. Each edit runs problem(), which tries to build a
 * FileMaskList from the masks; its error message is shown in red under the list, and the label is
 * hidden when the masks parse. masks() reads the text back line by line through SplitMasks, so a
 * line holding ";" gives several masks.
 */
#include "ui/scan/LeaveOutEditor.h"

#include "core/Error.h"
#include "core/FileMask.h"
#include "core/Settings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace cdk::ui {

LeaveOutEditor::LeaveOutEditor(const QStringList &masks, QWidget *parent)
    : QGroupBox(tr("Leave out while adding"), parent)
{
    setObjectName(QStringLiteral("GroupLeaveOut"));
    // The list comes in joined by line breaks; masks() undoes this by splitting at them.
    m_edit = new QPlainTextEdit(masks.join(QLatin1Char('\n')), this);
    m_edit->setObjectName(QStringLiteral("MemoLeaveOut"));
    m_edit->setAccessibleName(tr("Leave out while adding"));
    m_edit->setAccessibleDescription(tr("Masks of files and folders to pass over, one a line"));
    m_edit->setToolTip(tr("Files and folders whose names match one of these masks (one a line, * and ? as"
                          " wildcards) are not added; a folder left out is not even opened."));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setTabChangesFocus(true);
    m_edit->setFixedHeight(m_edit->fontMetrics().lineSpacing() * 6 + 12); // the six defaults in view

    auto *defaults = new QPushButton(tr("&Defaults"), this);
    defaults->setObjectName(QStringLiteral("ButtonLeaveOutDefaults"));
    defaults->setToolTip(tr("The trash folders, lost+found, .cache, Thumbs.db and desktop.ini"));
    connect(defaults, &QPushButton::clicked, this,
            [this] { m_edit->setPlainText(Settings{}.leaveOut.join(QLatin1Char('\n'))); });

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("LabelLeaveOutProblem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_problem->setPalette(red);
    // Hidden until the first edit: the masks passed in are not checked when the editor opens.
    m_problem->hide();
    connect(m_edit, &QPlainTextEdit::textChanged, this, &LeaveOutEditor::showProblem);

    auto *row = new QHBoxLayout;
    row->addWidget(m_edit, 1);
    row->addWidget(defaults, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_problem);
}

QStringList LeaveOutEditor::masks() const
{
    QStringList masks;
    // The setting keeps them on one line, separated by ";": a line holding that sign is read the same way.
    for (const QString &line : m_edit->toPlainText().split(QLatin1Char('\n')))
        masks << SplitMasks(line);
    return masks;
}

QString LeaveOutEditor::problem() const
{
    try {
        // Building the list is the check: a mask it cannot use throws an Error whose message is
        // returned, and the list itself is discarded.
        FileMaskList{masks()};
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

void LeaveOutEditor::showProblem()
{
    const QString text = problem();
    m_problem->setText(text);
    // An empty message hides the label, so it takes no room under the list.
    m_problem->setVisible(!text.isEmpty());
}

} // namespace cdk::ui
