#pragma once

#include "duplicates/FileActions.h"

class QWidget;

namespace cdk {
struct Settings;
}

namespace cdk::ui {

// Runs a file action in the program's progress window, shown at once and modal to `owner`, and asks
// each name clash in a prompt above that window ("Keep both", "Replace", "Skip", "Cancel", with "Do
// this for all"); the job waits for the answer. Keep both is the prompt's default,
// so two checked files of one name both arrive. What the job throws comes back as the report's
// failure.
FileActionReport RunFileAction(QWidget *owner, Settings &settings, FileActionJob &job, const QString &title);

} // namespace cdk::ui
