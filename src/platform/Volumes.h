#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace cdk::platform {

// One mounted file system as the drive menu offers it.
struct MountedVolume
{
    QString mountPoint; // the volume's root folder, e.g. /media/user/HOLIDAY
    QString label;      // file system label, empty when it has none
    QString device;     // where the system says the files come from: a device node or a share
    QString fileSystem; // file system type as the system names it, e.g. vfat, ext4, nfs4
    quint32 serial = 0; // see VolumeSerial
};

// The volumes a user would pick to catalogue: disks, optical media and network shares,
// never the pseudo file systems the system mounts for itself. Sorted by mount point.
QList<MountedVolume> MountedVolumes();

bool IsMountPoint(const QString &path);

// Whether a catalogued volume is there now, where it was walked: its root is a folder; a root that
// was a file system with a serial is a mount point with that serial (or one that cannot be read)
// again; and a root that held files is not empty, since an empty folder is where a disk that is
// away would be mounted.
bool VolumeIsPresent(const QString &root, quint32 serial, bool heldFiles);

// Empty when the volume has no label or `mountPoint` is not a mount point.
QString VolumeLabel(const QString &mountPoint);

// The 32-bit serial of the volume whose root is `path`: the volume id of FAT and exFAT,
// the low half of the NTFS serial, the first 32 bits of the file system UUID elsewhere.
// 0 when the file system has none or `path` is not the root of a volume, so a folder
// added as a volume never borrows the serial of the disk it lives on.
quint32 VolumeSerial(const QString &path);

// What the file system that holds a folder is and holds; the folder may be its root or any folder on it.
struct FileSystemFacts
{
    std::int64_t size = 0; // bytes
    std::int64_t free = 0; // bytes the user may still write (what df shows as available)
    QString type;          // as the mount table names it (ext4, vfat, nfs4); empty when it is not there
    std::int64_t usedBytes = 0; // bytes in use, the file system's own bookkeeping included
    // Files, folders and links in use; 0 where the file system keeps no such count (btrfs, FAT).
    std::int64_t usedFiles = 0;
};
// nullopt when the system cannot tell, the folder being gone or unreachable.
std::optional<FileSystemFacts> FileSystemOf(const QString &folder);

#ifndef Q_OS_WIN
// What the functions above know, built from the mount table and udev's link folders.
// The public functions use the running system's; tests hand it made-up ones.
class VolumeTable final
{
public:
    // `mountInfo` is text in the form of /proc/self/mountinfo; `byLabelDir` and `byUuidDir`
    // hold links named as in /dev/disk/by-label and /dev/disk/by-uuid.
    VolumeTable(const QByteArray &mountInfo, const QString &byLabelDir, const QString &byUuidDir);

    static VolumeTable current();

    QList<MountedVolume> volumes() const;
    bool isMountPoint(const QString &path) const;
    QString label(const QString &mountPoint) const;
    quint32 serial(const QString &path) const;
    QString volumeName(const QString &path) const;
    // The type of the file system mounted nearest above `path` (or on it).
    QString fileSystemType(const QString &path) const;

private:
    struct Mount
    {
        MountedVolume volume;
        bool offered = false; // whether a user would pick it (see MountedVolumes)
    };

    const Mount *find(const QString &path) const;

    QMap<QString, Mount> m_mounts; // by mount point; the last mount on a point hides the others
};
#endif

} // namespace cdk::platform

namespace cdk {

// The name a new volume gets unless the user types another: a mount point's label, else
// the mount point's folder name as the desktop shows it; for any other folder its own name.
// Empty for a root without label, so the caller has to ask for one.
QString VolumeNameFromPath(const QString &path);

} // namespace cdk
