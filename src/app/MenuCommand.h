#pragma once

#include <QString>

namespace cdk {

// The command "Scan for dupicates..." that file managers offer on every folder: a desktop entry for
// folders in the user's applications folder, starting the program with the folder as one argument.
// It is installed exactly when that file exists, whatever program path it holds.

// $XDG_DATA_HOME/applications/cdkorv-scan-folder.desktop ($XDG_DATA_HOME by default ~/.local/share).
QString MenuCommandFile();
bool IsMenuCommandInstalled();
// Writes the entry for the program file as it runs. Throws IoError.
void InstallMenuCommand(const QString &programFilePath);
// Removes the entry; one that cannot be removed is passed over.
void RemoveMenuCommand() noexcept;
// Installs the entry when `wanted` and it is missing, removes it when not wanted and present.
void SyncMenuCommand(bool wanted, const QString &programFilePath);

} // namespace cdk
