#pragma once

#include "store/Database.h"

#include <QString>

#include <cstdint>

namespace cdk {

class Catalogue;

// One file of the last check (CheckFolderForDuplicates), as far as whole folders need it.
struct CheckedFolderFile
{
    QString folder;       // full path of its folder
    std::int64_t size = 0;
    int match = -1;       // a MatchStrength, or -1 when it has no twin (or could not be read)
    QString volumeName;   // of its twin, when it has one
};

// Every file of the last check in folder order, one at a time. The snapshot must stay while it is
// read.
class CheckedFolderFiles final
{
public:
    explicit CheckedFolderFiles(Catalogue &catalogue);
    bool next(CheckedFolderFile &file);

private:
    db::Statement m_query;
};

} // namespace cdk
