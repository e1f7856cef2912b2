#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

class Catalogue;

namespace db {
class Connection;
}

// What the catalogue holds of one file, for a job that compares a volume with its disk.
struct StoredFile
{
    std::int64_t number = 0; // ImageCo.Num
    QString name;
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{}; // all 0 without MD5
    // The file could not be read when it was recorded: crc32 and md5 are no checksums.
    bool unread = false;
    // Nanoseconds since the epoch; none for a file recorded by a program that did not keep it.
    std::optional<std::int64_t> modifiedNs;

    bool hasMd5() const { return md5 != std::array<std::int32_t, 4>{}; }
};

// The recorded folders and files of one volume, read a folder at a time so that a volume of
// millions of files never sits in memory whole.
class VolumeFiles final
{
public:
    VolumeFiles(Catalogue &catalogue, std::int64_t volume);

    // Every folder of the volume, by its recorded path: its PathNum.
    QHash<QString, std::int64_t> folders();
    // The files recorded directly in a folder, in the order they were recorded.
    std::vector<StoredFile> filesIn(std::int64_t pathNum);

private:
    db::Connection &m_connection;
    std::int64_t m_volume;
};

// The outcome of a volume's last verification against its disk.
struct Verification
{
    std::int64_t at = 0; // seconds since the epoch: when the verification began
    QString result;      // a short summary, counts per kind of finding
};

// Stores a finished verification with its volume; nothing else of the volume changes. Throws
// DbError; false when there is no such volume.
bool RecordVerification(Catalogue &catalogue, std::int64_t volume, const Verification &verification);
// None when the volume was never verified (or was recorded by a program that did not verify).
std::optional<Verification> LastVerification(Catalogue &catalogue, std::int64_t volume);

// The SQL texts above, for the test that asks SQLite how it runs each.
std::vector<QByteArray> VolumeFilesQueries();

} // namespace cdk
