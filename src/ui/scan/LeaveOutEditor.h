#pragma once

#include <QGroupBox>
#include <QStringList>

class QLabel;
class QPlainTextEdit;

namespace cdk::ui {

// "Leave out while adding": the masks of the files and folders that adding and updating a volume
// pass over, one a line (a line may also hold several, separated by ";"). A malformed mask is named
// under the list as it is typed.
class LeaveOutEditor final : public QGroupBox
{
    Q_OBJECT

public:
    explicit LeaveOutEditor(const QStringList &masks, QWidget *parent = nullptr);

    // The masks as typed, without blanks around them or empty lines.
    QStringList masks() const;
    // Why the masks cannot be used; empty when they can.
    QString problem() const;

private:
    void showProblem();

    QPlainTextEdit *m_edit;
    QLabel *m_problem;
};

} // namespace cdk::ui
