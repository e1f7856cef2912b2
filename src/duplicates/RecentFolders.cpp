/*
 * Keeps the ten-slot list of recent folders in order, with slots counted from 1; each change
 * rotates or shifts the array in place.
 */
#include "duplicates/RecentFolders.h"

#include "core/Settings.h"

#include <QtGlobal>

#include <algorithm>

namespace cdk {

QString FreeSlotText()
{
    return Settings::FreeScanPath;
}

bool IsFreeSlot(const QString &slot)
{
    return slot == FreeSlotText();
}

void PushRecentFolder(RecentFolders &recent, const QString &folder)
{
    // A search from the back finds the last place, and rend() - last is its slot: a folder at
    // index 3 gives slot 4.
    const auto last = std::find(recent.rbegin(), recent.rend(), folder);
    if (last != recent.rend()) {
        PromoteRecentFolder(recent, int(recent.rend() - last));
        return;
    }
    // A new folder takes the place of slot 10's before moving up, which drops that folder.
    recent.back() = folder;
    PromoteRecentFolder(recent, int(recent.size()));
}

void PromoteRecentFolder(RecentFolders &recent, int slot)
{
    Q_ASSERT(slot >= 1 && slot <= int(recent.size()));
    // Promoting slot 3 of A,B,C turns the front into C,A,B.
    std::rotate(recent.begin(), recent.begin() + slot - 1, recent.begin() + slot);
}

void RemoveRecentFolder(RecentFolders &recent, int slot)
{
    Q_ASSERT(slot >= 1 && slot <= int(recent.size()));
    // Removing slot 2 of A,B,C…J leaves A,C…J and a free slot 10.
    std::move(recent.begin() + slot, recent.end(), recent.begin() + slot - 1);
    recent.back() = FreeSlotText();
}

} // namespace cdk
