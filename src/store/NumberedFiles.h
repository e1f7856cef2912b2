#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace cdk {

// A catalogued file by its number, with the full path it was recorded at.
struct NumberedFile
{
    std::int64_t num = 0;
    QString path;
};

// The numbers of every file of the volume, ascending: what the thumbnails kept beside the catalogue
// are held against.
std::vector<std::int64_t> VolumeFileNumbers(db::Connection &connection, std::int64_t mediaNum);

// The files of the volume numbered above `after`, in number order: those an update added, since the
// files it adds take numbers above every number the volume had.
std::vector<NumberedFile> VolumeFilesAfter(db::Connection &connection, std::int64_t mediaNum, std::int64_t after);

// The SQL texts above, for the test that asks SQLite how it runs each.
std::vector<QByteArray> NumberedFilesQueries();

} // namespace cdk
