#pragma once

#include "duplicates/CheckedFileGuard.h"
#include "duplicates/FileActions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

namespace cdk {

// Who a file is on this machine: its device and inode.
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

// A duplicate the user chose for an action, as the check left it.
struct ChosenDuplicate
{
    QString path;
    std::int64_t size = 0;
    CheckedFile checked;
    bool withinFolder = false; // every twin lies inside the checked folder
    // Of a file within the folder: its twins there, the other copies of its content.
    std::vector<FileIdentity> twinsInFolder;
    // The twin it was matched to, for the record of the action.
    std::int64_t twinVolumeNumber = 0;
    QString twinVolumeName{};
    QString twinPath{}; // as recorded when its volume was added
    QString match{};    // MatchStrengthName
};

// What an action on chosen duplicates is to do, worked out before the user is asked.
struct DuplicateActionPlan
{
    QStringList files;                // to act on, in the order chosen
    std::vector<CheckedFile> checked; // who each of them was when it was checked
    std::vector<std::size_t> acted;   // for each file acted on, its place in the chosen list
    std::vector<std::size_t> kept;    // chosen files that stay: the last copy of their content
    std::int64_t bytes = 0;           // of the files to act on
};

// Plans an action on chosen duplicates. A trash may remove a file only while a copy of its content
// stays where it is after the action: a twin outside the checked folder (on another volume), or a
// twin in it that the action leaves. Of a group of files within the folder whose every copy is
// chosen, the first by path is kept. Moves and copies keep a copy by nature: they keep nothing back.
DuplicateActionPlan PlanDuplicateAction(FileAction action, const std::vector<ChosenDuplicate> &chosen);

// "N files kept: the last copy of their content"
QString KeptLastCopiesText(std::size_t kept);

} // namespace cdk
