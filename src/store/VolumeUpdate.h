#pragma once

#include "core/Job.h"
#include "platform/Volumes.h"
#include "store/Database.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace cdk {

// What a walk of a volume (its add or an update) found besides its files.
struct VolumeWalk
{
    std::int64_t walkedAt = 0;                           // when the walk began, seconds since the epoch
    QStringList excludes;                                // the masks it left out
    std::optional<platform::FileSystemFacts> fileSystem; // unknown when the system could not tell
};

// Stores `walk` as the volume's last walk (Media.WalkedAt, Excludes, FsSize, FsFree, FsType).
void RecordVolumeWalk(db::Connection &connection, std::int64_t mediaNum, const VolumeWalk &walk);

// A volume as the catalogue holds it when an update begins.
struct StoredVolume
{
    std::int64_t number = 0;
    QString name;
    QString root;            // the recorded path of its root folder
    std::int32_t serial = 0; // MediaSerial as stored
    bool complete = true;
    std::int64_t files = 0; // FilesCount
    QStringList excludes;   // what its last walk left out (none when that was not recorded)
    // Whether its files were read with MD5 (some readable file has one); nullopt when it has no
    // readable file to tell by.
    std::optional<bool> withMd5;
    QHash<QString, std::int64_t> folders; // recorded path -> PathNum (the first row of a path)
    // Figures that every change of the volume's folders and files moves (its root, file count, last
    // walk, number of folders, highest file number): the update is applied only while they hold.
    std::array<std::int64_t, 5> state{};
};

// Reads the volume in one read transaction. Throws Error when there is no such volume.
StoredVolume ReadStoredVolume(db::Connection &connection, std::int64_t mediaNum);

// One stored file as an update compares it with what the disk holds now.
struct StoredFile
{
    std::int64_t num = 0;
    std::int64_t size = 0;
    std::optional<std::int64_t> modifiedNs; // unknown in rows of older layouts
    bool unread = false;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{};
};

// The stored files of one folder by name (the first row of a name), read through a connection of the
// walking thread's own.
class StoredFolderFiles final
{
public:
    explicit StoredFolderFiles(db::Connection &connection);
    QHash<QString, StoredFile> read(std::int64_t pathNum);

private:
    db::Statement m_query;
};

// What an update read of a file.
struct FileReading
{
    std::int64_t size = 0;
    std::int32_t crc32 = 0;
    std::array<std::int32_t, 4> md5{};
    bool unread = false; // the read failed: crc32 and md5 are the stored zeros, not checksums
    std::int64_t modifiedNs = 0;
};

enum class VolumeChange {
    Added,
    Changed,
    Removed,
};

// Hears of each change an update found, before it is applied.
class VolumeChangeListener
{
public:
    virtual ~VolumeChangeListener() = default;
    // `path`: the recorded path of the file or folder.
    virtual void change(VolumeChange change, const QString &path, bool isFolder) = 0;
};

// Files by what became of them, and folders added and removed. A file whose time changed but whose
// content read the same counts as unchanged.
struct UpdateCounts
{
    std::int64_t added = 0;
    std::int64_t changed = 0;
    std::int64_t removed = 0;
    std::int64_t unchanged = 0;
    std::int64_t foldersAdded = 0;
    std::int64_t foldersRemoved = 0;

    // "N added, N changed, N removed, N unchanged", with " (folders: N added, N removed)" when
    // folders came or went: how an update tells what it did.
    QString summary() const;
};

// Where a file of an update is recorded: a folder the volume has (its PathNum), or one the update
// adds (its number among the added folders).
struct PendingFolder
{
    std::int64_t pathNum = 0;
    std::int64_t added = 0;
};

// The changes an update finds, gathered in temporary tables of `connection` while the volume is
// walked, so that the walk never takes the catalogue's write lock and a stop, a failure or a killed
// process leave the volume as it was (temporary tables go with their connection). apply() then
// writes them to the volume in one transaction. Files that did not change cost no row at all.
//
// The calls made while the walk records (folder, keepFile, addFile, rereadFile) write only the
// temporary tables; they and the later ones run on one thread at a time.
class PendingVolumeUpdate final
{
public:
    PendingVolumeUpdate(db::Connection &connection, const StoredVolume &volume);

    // The folder at `recordedPath`: kept when the volume has it, else added.
    PendingFolder folder(const QString &recordedPath);
    // A stored file that is still there and was not read again.
    void keepFile(std::int64_t num);
    void addFile(const PendingFolder &folder, const QString &name, const FileReading &reading);
    // A stored file read again; `changed` when its content differs from the row's.
    void rereadFile(std::int64_t num, const FileReading &reading, bool changed);

    // After the walk: what the volume holds that the walk did not meet is removed, except what lies in
    // `unlisted`, the recorded paths of folders that could not be listed, whose rows stay as they are.
    void findRemoved(const QStringList &unlisted);
    const UpdateCounts &counts() const { return m_counts; }
    // Tells `listener` of every change: what is added, then what changed, then what is removed.
    void list(VolumeChangeListener &listener);
    // Writes every change to the volume in one transaction, records `walk` as its last walk and marks
    // it complete. A stop asked for through `progress` meanwhile rolls it all back: returns false.
    // Throws Error, having changed nothing, when the volume changed since it was read (another
    // program updated or deleted it) or the catalogue refuses.
    bool apply(const VolumeWalk &walk, const JobProgress *progress);

private:
    // Binds what was read (parameters 5 to 13 of m_addFile) and runs it.
    void writeReading(const FileReading &reading, bool changed);

    db::Connection &m_connection;
    const StoredVolume &m_volume;
    db::Statement m_addFolder;
    db::Statement m_addFile;
    std::vector<std::int64_t> m_keptFolders;
    std::vector<std::int64_t> m_seenFiles;
    UpdateCounts m_counts;
};

// Every SQL text an update runs on the catalogue's tables, for the test that asks SQLite how it runs
// each; those naming the temporary tables need a PendingVolumeUpdate on the connection.
std::vector<QByteArray> VolumeUpdateQueries();

} // namespace cdk
