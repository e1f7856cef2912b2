#pragma once

#include <QString>

namespace cdk::ui {

inline constexpr char kHelpPageName[] = "cdk_help.html";

// The help page beside the program (a build tree) or in its data folder (an installed program,
// share/cdkorv/); empty when neither has it.
QString HelpPagePath();

} // namespace cdk::ui
