#pragma once

#include <QString>

namespace cdk {

// Folder fields of a CSV volume file separate folders with "\" on every system, so the files travel
// between systems; the catalogue keeps native paths.
QString CsvFolderFromNative(const QString &nativePath);
QString NativeFromCsvFolder(const QString &field);

} // namespace cdk
