#pragma once

#include <QString>

#include <array>

namespace cdk {

// The ten most recently scanned folders, slot 1 (index 0) the most recent. A slot whose text is exactly
// FreeSlotText() is free; the rules below keep the used slots in front of the free ones. Folders compare
// exactly, letter case included, so "/media/Photos" and "/media/photos" are two entries.
using RecentFolders = std::array<QString, 10>;

// A single backslash: what a missing [Paths] ScanPath<n> setting reads as.
QString FreeSlotText();
bool IsFreeSlot(const QString &slot);

// Puts `folder` in slot 1 before it is scanned. Its last earlier place is closed up; a folder not yet in
// the list pushes every slot down by one and the folder of slot 10 drops out.
void PushRecentFolder(RecentFolders &recent, const QString &folder);

// Moves the folder of `slot` (1 to 10) to slot 1, the slots above it moving down by one.
void PromoteRecentFolder(RecentFolders &recent, int slot);

// Removes the folder of `slot` (1 to 10): the slots after it move up by one and slot 10 becomes free.
void RemoveRecentFolder(RecentFolders &recent, int slot);

} // namespace cdk
