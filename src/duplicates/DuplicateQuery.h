#pragma once

#include "duplicates/DuplicateActionPlan.h"
#include "store/DuplicateQueries.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace cdk {

class Catalogue;

// How sure a duplicate is, weakest first.
enum class MatchStrength {
    // Not the same bytes: a picture that looks like the twin's stored thumbnail (resized,
    // recompressed, turned grey...). Found only when the check looks for similar pictures, and ranks
    // below every byte match, since acting on it would remove the only copy of its bytes.
    Similar = -1,
    SizeCrc32 = 0, // same size and CRC32: four forged bytes can make such a pair
    Md5 = 1,       // the twin's stored MD5 equals the local file's
    Identical = 2, // the twin was there to read and has the same bytes
};

// "similar", "size+crc32", "md5", "identical".
QString MatchStrengthName(MatchStrength strength);
// The match as the results show it: its strength's name, "similar (93%)" for a similar picture
// `similarity` percent alike.
QString MatchText(MatchStrength strength, int similarity);

// One local file of the snapshot that has at least one catalogued twin (same size, same CRC32, both
// read, the twin not the file itself, neither MD5 nor bytes known to differ), with the first such
// twin by file number.
struct DuplicateRow
{
    QString twinName; // the catalogued file's name
    std::int64_t twinSize = 0;
    QString localName;
    std::int64_t localSize = 0;
    QString localFolder;       // full path of the local file's folder
    QString volumeName;        // the volume that holds the twin
    std::int64_t localNum = 0; // the local file's snapshot number
    QString twinFolder;        // the twin's folder as recorded when its volume was added
    std::int32_t localCrc32 = 0;
    std::int32_t twinCrc32 = 0;
    MatchStrength match = MatchStrength::SizeCrc32;
    // Of a similar picture: how alike it and its twin are, in percent.
    int similarity = 0;
    // Every twin lies inside the checked folder: acting on the folder's files could leave no copy.
    bool withinFolder = false;
    std::int64_t twinVolumeNumber = 0;
    std::int64_t twinNum = 0; // the twin's file number (ImageCo.Num)
    // Who the local file was when it was checked, and its twin when the twin's volume was mounted.
    CheckedFile local;
    // Of a file within the folder: its twins there, the other copies of its content.
    std::vector<FileIdentity> twinsInFolder;

    QString localPath() const;
    QString twinPath() const;
    // MatchText of the row.
    QString matchText() const;
    // The row as an action's choice.
    ChosenDuplicate chosen() const;
};

// The duplicates of the check this process made last (CheckFolderForDuplicates), one row per local
// file in snapshot order, read one at a time so that any number of them fits. The snapshot must
// stay while the query is read.
class DuplicateQuery final
{
public:
    explicit DuplicateQuery(Catalogue &catalogue);

    // Fills `row` with the next duplicate; false when there are no more.
    bool next(DuplicateRow &row);

private:
    StoredDuplicates m_rows;
    StoredDuplicate m_stored; // kept, so its buffers serve every row
};

} // namespace cdk
