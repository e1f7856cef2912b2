#pragma once

// Free of Qt: the command-line tool's launcher uses it before any library of the tool is loaded.

#include <string>

namespace cdk::platform {

// The running program's own folder, with a closing separator; empty (errno saying why) when the
// system does not tell it.
std::string OwnFolder();

// Runs `program` with the arguments `argv` in place of this process: the one in the running
// program's own folder, else the one in `folder` (relative to it). The started program has this
// process's standard streams, signals and exit status. Returns only when neither could be started,
// with errno saying why.
void StartInstead(const char *program, const char *folder, char *const argv[]);

} // namespace cdk::platform
