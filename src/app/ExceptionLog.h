#pragma once

#include <QString>

namespace cdk {

// Where the exception log of a program lives: beside the program file (its path with ".log") when
// that folder can be written, else in the user's state folder ($XDG_STATE_HOME/cdkorv/, by default
// ~/.local/state/cdkorv/), as for a program installed in a system folder.
QString ExceptionLogPath(const QString &programFilePath);

// Appends one entry to the exception log: "<Exception>", the message, "</Exception>", with nothing
// between entries. Never fails: a log that cannot be written is passed over.
void AppendExceptionLog(const QString &programFilePath, const QString &message);

} // namespace cdk
