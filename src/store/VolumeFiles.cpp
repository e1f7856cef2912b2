/*
 * Reads one volume's folders and each folder's stored files from the catalogue, and stores or
 * reads back a time and a result text in the volume's Media row. VolumeFiles keeps the catalogue's
 * connection and the volume number, and prepares each query anew on every call.
 */
#include "store/VolumeFiles.h"

#include "store/Catalogue.h"

namespace cdk {

namespace {

const char *const kFolders = "SELECT PathNum, PathString FROM Paths WHERE Media = ?1";
const char *const kFilesIn = "SELECT Num, Name, FileSize, CRC32, MD51, MD52, MD53, MD54, Unread, ModTime"
                             " FROM ImageCo WHERE Path = ?1 ORDER BY Num";
const char *const kRecord = "UPDATE Media SET VerifiedAt = ?2, VerifyResult = ?3 WHERE MediaNum = ?1";
const char *const kLast = "SELECT VerifiedAt, VerifyResult FROM Media WHERE MediaNum = ?1";

} // namespace

VolumeFiles::VolumeFiles(Catalogue &catalogue, std::int64_t volume)
    : m_connection(catalogue.connection()), m_volume(volume)
{
}

QHash<QString, std::int64_t> VolumeFiles::folders()
{
    QHash<QString, std::int64_t> folders;
    db::Statement query = m_connection.prepare(kFolders);
    query.bind(1, m_volume);
    // A path held by two folders keeps the number of the last row read, since insert replaces an
    // existing key.
    while (query.step())
        folders.insert(query.text(1), query.int64(0));
    return folders;
}

std::vector<StoredFile> VolumeFiles::filesIn(std::int64_t pathNum)
{
    std::vector<StoredFile> files;
    db::Statement query = m_connection.prepare(kFilesIn);
    query.bind(1, pathNum);
    while (query.step()) {
        StoredFile file;
        file.number = query.int64(0);
        file.name = query.text(1);
        file.size = query.int64(2);
        file.crc32 = query.int32(3);
        for (int quarter = 0; quarter < 4; ++quarter)
            file.md5[quarter] = query.int32(4 + quarter);
        file.unread = query.int64(8) != 0;
        // A NULL ModTime leaves modifiedNs as StoredFile initialises it.
        if (!query.isNull(9))
            file.modifiedNs = query.int64(9);
        files.push_back(std::move(file));
    }
    return files;
}

bool RecordVerification(Catalogue &catalogue, std::int64_t volume, const Verification &verification)
{
    db::Connection &connection = catalogue.connection();
    connection.prepare(kRecord).bindAll(volume, verification.at, verification.result).run();
    // False when no Media row has that number, because the UPDATE then changes nothing.
    return connection.changes() > 0;
}

std::optional<Verification> LastVerification(Catalogue &catalogue, std::int64_t volume)
{
    db::Statement query = catalogue.connection().prepare(kLast);
    query.bind(1, volume);
    // Nothing both for an unknown volume and for one whose VerifiedAt is NULL.
    if (!query.step() || query.isNull(0))
        return std::nullopt;
    return Verification{query.int64(0), query.text(1)};
}

std::vector<QByteArray> VolumeFilesQueries()
{
    return {kFolders, kFilesIn, kRecord, kLast};
}

} // namespace cdk
