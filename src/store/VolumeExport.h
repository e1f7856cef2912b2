#pragma once

#include "store/Database.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

// What an export reads of one volume: its head, every name it holds, its folders in number order
// and each folder's files in number order.

struct VolumeHead
{
    QString name;
    QString root; // the top folder's path
};
// Nothing when there is no such volume.
std::optional<VolumeHead> FindVolumeHead(db::Connection &connection, std::int64_t mediaNum);

// Every folder path and file name of the volume, in no particular order.
class VolumeNames final
{
public:
    VolumeNames(db::Connection &connection, std::int64_t mediaNum);
    bool next(QString &name);

private:
    db::Statement m_query;
};

struct ExportedFolder
{
    std::int64_t pathNum = 0;
    QString path;
};

class VolumeFolders final
{
public:
    VolumeFolders(db::Connection &connection, std::int64_t mediaNum);
    bool next(ExportedFolder &folder);

private:
    db::Statement m_query;
};

struct ExportedFile
{
    QString name;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{};
};

// One folder's files at a time: start(), then next() until it returns false.
class FolderFiles final
{
public:
    explicit FolderFiles(db::Connection &connection);
    void start(std::int64_t pathNum);
    bool next(ExportedFile &file);

private:
    db::Statement m_query;
};

// The export's queries, for the test that asks SQLite how it runs each: the volume's names, its
// folders, one folder's files.
std::vector<QByteArray> CsvExportQueries();

} // namespace cdk
