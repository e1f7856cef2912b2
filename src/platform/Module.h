#pragma once

#include <QString>

namespace cdk::platform {

// The folder of the running program's file, found without an application object; empty when the
// system cannot tell.
QString ProgramFolder();

// The file name a shared module called `baseName` has on this system ("name.so", "name.dll").
QString ModuleFileName(const QString &baseName);

// Opens the shared module `file` and returns its exported `symbol`; nullptr, with why in `error`,
// when the file is missing, cannot be loaded or lacks the symbol. A module once opened stays for
// the life of the process: what it handed out may be in use anywhere.
void *ModuleSymbol(const QString &file, const char *symbol, QString &error);

} // namespace cdk::platform
