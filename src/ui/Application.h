#pragma once

namespace cdk::ui {

// The desktop program from start to end; returns the process's exit status.
int RunDesktopProgram(int argc, char **argv);

} // namespace cdk::ui
