#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace cdk::ui {

inline constexpr char kHelpPageName[] = "cdk_help.html";

// Where the help page is looked for: beside the program (a build tree), then in its data folder
// (an installed program, share/cdkorv/).
QStringList HelpPageFolders();
// The help page in the first of `folders` that has it; empty when none has.
QString HelpPagePath(const QStringList &folders = HelpPageFolders());

// Opens the help page in the desktop's browser: the one way every window opens it. A page that is
// missing, or that no program opens, is told to the user in a message owned by `owner`; false then.
bool OpenHelpPage(QWidget *owner, const QString &page = HelpPagePath());

} // namespace cdk::ui
