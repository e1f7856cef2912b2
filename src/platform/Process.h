#pragma once

#include <QtGlobal>

namespace cdk::platform {

// True when no process with this id runs any more. False when it runs or when that cannot be told
// (it belongs to another user, say): whoever cleans up after dead processes must not guess.
bool ProcessIsGone(qint64 pid);

} // namespace cdk::platform
