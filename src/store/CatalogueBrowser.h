#pragma once

#include "store/Database.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace cdk {

class Catalogue;

// One volume as the tree, the volume list and the properties show it.
struct VolumeInfo
{
    std::int64_t number = 0;     // MediaNum
    QString name;                // MediaName
    std::int64_t files = 0;      // FilesCount of the whole volume
    std::int64_t rootFolder = 0; // MediaPath: PathNum of the root folder
    QString root;                // the root folder's path; empty when its row is missing
    std::int32_t serial = 0;     // MediaSerial, signed as stored
    QString description;         // MediaDesc
    bool complete = true;        // false when the walk that added the volume did not finish
    // What its last walk (an add or an update) found; unknown (nullopt, empty) for a volume that was
    // imported or catalogued before these were recorded.
    std::optional<std::int64_t> walkedAt; // when that walk began, seconds since the epoch
    QStringList excludes;                 // the masks it left out
    std::optional<std::int64_t> fsSize;   // bytes of the file system the volume was on
    std::optional<std::int64_t> fsFree;   // bytes still free on it for the user
    QString fsType;                       // its type as the system names it (ext4, vfat, iso9660)
    // Its last verification against its disk: when it began, and what it found; none when it was
    // never verified.
    std::optional<std::int64_t> verifiedAt;
    QString verifyResult;
};

struct FolderInfo
{
    std::int64_t number = 0; // PathNum
    QString path;            // PathString
    std::int64_t volume = 0; // MediaNum of its volume
    QString volumeName;      // empty when the volume row is missing
    std::int64_t files = 0;  // FilesCount: files directly in the folder
};

struct FileInfo
{
    std::int64_t number = 0; // Num
    QString name;
    std::int64_t folder = 0; // PathNum
    QString path;            // the folder's path; empty when the folder row is missing
    std::int64_t volume = 0; // 0 when the folder row is missing
    QString volumeName;      // empty when the folder or volume row is missing
    std::int64_t size = 0;
    std::int32_t crc32 = 0;            // as stored; see Crc32DisplayText
    std::array<std::int32_t, 4> md5{}; // MD51..MD54 as stored, all 0 without MD5; see Md5ToHex
    bool unread = false;               // the file could not be read: its CRC32 is no checksum
    QString description;               // from Descrs; empty when the file has none
    std::optional<std::int64_t> modified; // ModTime: ns since the epoch, when the walk recorded it
};

// Counts and sizes of a folder, a volume or the whole catalogue; what does not apply is 0.
struct Totals
{
    std::int64_t volumes = 0;
    std::int64_t incompleteVolumes = 0;
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// Orders of a folder listing. Sub-folders come before the files, except with SizeDescending,
// where they come after them (the file list's sort rules); sub-folders have no size and keep
// their name order under both size orders. Names compare as people read them (NaturalCompare:
// "file2" before "file10", letter case ignored); ties go by number among files and by the exact
// name among sub-folders, so every order is total and a listing can resume after any row.
enum class ListingOrder {
    ByNumber, // folders (by the first folder recorded below each) and files in the order recorded
    NameAscending,
    NameDescending,
    SizeAscending,
    SizeDescending,
};

struct ListingRow
{
    bool isFolder = false;
    std::int64_t number = 0; // PathNum of a folder (0 when it has no row of its own), Num of a file
    QString name;            // a folder's own name (the last part of its path) or the file's name
    std::int64_t size = 0;   // 0 for a folder
    std::optional<std::int64_t> modified; // of a file: ModTime, ns since the epoch, when known
};

// What the add-volume dialog, the command-line add and renaming make of a proposed volume name.
enum class VolumeNameVerdict {
    Accepted,
    Empty,
    TooShort, // two characters or fewer, blanks around it not counted: refused for a new volume only
    Taken,    // another volume has exactly this name (letter case counts)
};

struct VolumeNameCheck
{
    VolumeNameVerdict verdict = VolumeNameVerdict::Accepted;
    std::int64_t takenBy = 0; // the volume that has the name, when Taken
};

// Read and write access to the catalogue for the browser, the properties and the dialogs, so
// that no code outside the store writes SQL. Values always go in as bound parameters; every
// query runs on an index, over the rows of one folder, one folder's subtree or one volume.
//
// Nothing here keeps a statement running between two calls: a caller may hold the browser (and
// the listings it hands out) for hours without keeping a snapshot of the database, so another
// process can add volumes and the write-ahead log can be checkpointed meanwhile.
class CatalogueBrowser final
{
public:
    explicit CatalogueBrowser(Catalogue &catalogue);

    // Volumes numbered above `after`, in number order (the order they were added), at most `max`.
    std::vector<VolumeInfo> volumes(std::int64_t after = 0, int max = std::numeric_limits<int>::max());
    std::optional<VolumeInfo> volume(std::int64_t number);
    // The numbers of the volumes named exactly `name`, in number order: names need not be unique.
    std::vector<std::int64_t> volumesNamed(const QString &name);

    std::optional<FolderInfo> folder(std::int64_t pathNum);
    // Folders of a volume numbered above `after`, in number order: the root folder first, then
    // each folder after its parent, as the cataloguer records them (what the tree is built from).
    std::vector<FolderInfo> volumeFolders(std::int64_t volume, std::int64_t after = 0,
                                          int max = std::numeric_limits<int>::max());
    std::optional<FileInfo> file(std::int64_t num);

    // The sums of what the volumes keep: their folder and file counts and sizes.
    Totals catalogueTotals();
    // The bytes of every file directly in the database directory, hidden ones included: what the
    // catalogue takes on disk, with whatever else the user keeps there.
    std::int64_t databaseDirectoryBytes() const;
    Totals volumeTotals(std::int64_t volume);
    // Files directly in the folder, and their bytes.
    Totals folderTotals(std::int64_t pathNum);

    // Sets the description of a file (an empty text is stored as such). False when there is no
    // such file, and then nothing is stored.
    bool setFileDescription(std::int64_t num, const QString &description);
    // False when there is no such volume.
    bool setVolumeDescription(std::int64_t volume, const QString &description);

    // The check of a name for a new volume (`exceptVolume` 0) or for renaming `exceptVolume`:
    // a name that this very volume already has is not taken.
    VolumeNameCheck checkVolumeName(const QString &name, std::int64_t exceptVolume = 0);
    // Renames the volume numbered `volume`; an empty name or one another volume has is refused
    // and nothing changes. Throws Error when there is no such volume.
    VolumeNameCheck renameVolume(std::int64_t volume, const QString &name);

    // A number that changes whenever another connection (a worker thread, another process such as
    // the command-line tool) has committed a change to the catalogue since it was last asked; this
    // connection's own writes leave it as it is. Reads no page of the file: cheap enough for a timer.
    std::int64_t dataVersion();

    // Whether ImageCo has its four MD5 columns (a catalogue made before them lacks them).
    bool hasMd5Columns();

private:
    friend class FolderListing;

    db::Connection &m_connection;
    QString m_databaseDirectory;
};

// The contents of one folder in one order, handed out a page at a time. Between two pages no
// statement stays open: each page runs its query again from the last row handed out, so rows
// added meanwhile after that row appear in their place and no row comes twice.
class FolderListing final
{
public:
    FolderListing(CatalogueBrowser &browser, std::int64_t pathNum, ListingOrder order);
    // A folder that has no row of its own (a sub-folder listed with the number 0): its
    // sub-folders, and no files, since none can be recorded in it.
    FolderListing(CatalogueBrowser &browser, std::int64_t volume, const QString &path, ListingOrder order);

    // Appends up to `max` further rows; false once the listing has reached its end.
    bool fetch(int max, std::vector<ListingRow> &rows);
    bool atEnd() const { return m_phase == Phase::Done; }

private:
    enum class Phase { Folders, Files, Done };
    FolderListing(CatalogueBrowser &browser, std::optional<FolderInfo> folder, ListingOrder order);
    // The next rows of the current phase after the last key, up to `max`: number, name, size, and
    // for a sub-folder the first PathNum below it.
    db::Statement foldersQuery(int max);
    db::Statement filesQuery(int max);
    void nextPhase();

    db::Connection &m_connection;
    ListingOrder m_order;
    std::optional<FolderInfo> m_folder;
    Phase m_phase;
    // The last row handed out in the current phase: name and size, and Num of a file or the
    // first PathNum below a sub-folder.
    bool m_started = false;
    QString m_lastText;
    std::int64_t m_lastSize = 0;
    std::int64_t m_lastNum = 0;
};

// Every SQL text the browser and the listings run, for the test that asks SQLite how it runs each.
std::vector<QByteArray> CatalogueBrowserQueries();

} // namespace cdk
