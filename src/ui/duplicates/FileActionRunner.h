#pragma once

#include "duplicates/FileActions.h"

class QWidget;

namespace cdk::ui {

// Runs a file action off the GUI thread while `owner` stays responsive: a progress window with Cancel
// for long work, and each name clash asked in a prompt on the GUI thread ("Replace", "Skip", "Keep
// both", "Cancel", with "Do this for all"); the job waits for the answer. Keep both is the prompt's
// default, so two checked files of one name both arrive.
FileActionReport RunFileAction(QWidget *owner, FileActionJob &job, const QString &title);

} // namespace cdk::ui
