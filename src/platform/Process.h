#pragma once

#include <QtGlobal>

namespace cdk::platform {

// True when no process with this id runs any more. False when it runs or when that cannot be told
// (it belongs to another user, say): whoever cleans up after dead processes must not guess.
bool ProcessIsGone(qint64 pid);

// The number of the user this process runs as.
quint32 CurrentUserId();

// Whether the process's standard input, or its standard error, is a terminal that a person reads.
enum class StandardStream { Input, Error };
bool IsTerminal(StandardStream stream);

} // namespace cdk::platform
