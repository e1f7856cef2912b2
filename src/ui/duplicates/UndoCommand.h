#pragma once

#include "duplicates/UndoAction.h"

#include <cstdint>
#include <optional>

class QWidget;

namespace cdk {
struct Settings;
}

namespace cdk::ui {

// Takes back action `action` of the journal after one question: a job under the program's progress
// window, with Stop, whose outcome is then told file by file (restored, already back, left as it is
// because its place is taken or it changed), never silently. nullopt when the user said no or there
// was nothing to undo (which was said); what failed as a whole is shown and comes back as nullopt.
std::optional<UndoResult> UndoJournalAction(QWidget *owner, Settings &settings, std::int64_t action);

// The same for the newest action that is not undone yet.
std::optional<UndoResult> UndoLastAction(QWidget *owner, Settings &settings);

} // namespace cdk::ui
