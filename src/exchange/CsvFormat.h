#pragma once

#include <QString>

namespace cdk {

// Folder fields of a CSV volume file separate folders with "\" on every system, so the files travel
// between systems; the catalogue keeps native paths.
//
// A folder name on this system may itself hold a "\", which the separator would split. Such a field
// is written quoted, with "/" for each "\" of a name: no system allows "/" in a name, so the reader
// of a quoted folder field can tell the two apart. Unquoted fields read as they always have, "/"
// there being a separator like "\".
struct CsvFolder
{
    QString field;
    bool mustQuote = false; // a name in the path holds a "\"
};

CsvFolder CsvFolderFromNative(const QString &nativePath);
QString NativeFromCsvFolder(const QString &field, bool quoted);

} // namespace cdk
