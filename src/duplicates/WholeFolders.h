#pragma once

#include "duplicates/DuplicateQuery.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace cdk {

class Catalogue;

// A folder below the checked one whose every file, in it and in its sub-folders, is a duplicate: one
// row for all of them. A folder with a single file that is missing (or could not be read) is never
// whole.
struct WholeFolder
{
    QString path; // full
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    MatchStrength match = MatchStrength::SizeCrc32; // the weakest of its files': what every one has
    QStringList volumes; // that hold its files' twins, the one with the most of them first

    // "Photos/2019 — 412 files, all on Backup 3", or "... on Backup 3 and 2 more volumes", the path
    // below `checkedFolder`.
    QString text(const QString &checkedFolder) const;
    bool holds(const QString &path) const;
};

// The whole folders of the last check (CheckFolderForDuplicates), the outermost only (a whole
// folder's whole sub-folders are in its row), in path order. The snapshot must stay meanwhile.
std::vector<WholeFolder> WholeDuplicateFolders(Catalogue &catalogue, const QString &checkedFolder);

} // namespace cdk
