#include "platform/Volumes.h"

#include "platform/Directory.h"
#include "core/NativeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <dirent.h>
#include <sys/statvfs.h>

namespace cdk::platform {

namespace {

const QString kMountInfo = QStringLiteral("/proc/self/mountinfo");
const QString kByLabel = QStringLiteral("/dev/disk/by-label");
const QString kByUuid = QStringLiteral("/dev/disk/by-uuid");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The byte of a mountinfo escape "\ooo": the kernel writes blanks, tabs, newlines and
// backslashes so, since blanks separate the fields. -1 when `p` is no such escape.
int octalEscape(const char *p)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7' ? c - '0' : -1; };
    if (octal(p[0]) < 0 || octal(p[1]) < 0 || octal(p[2]) < 0)
        return -1;
    const int byte = octal(p[0]) << 6 | octal(p[1]) << 3 | octal(p[2]);
    return byte <= 0xff ? byte : -1;
}

// The byte of a udev escape "\xHH": udev names its links after the label and writes every
// byte it will not put in a file name ("/" and blanks among them) so.
int udevEscape(const char *p)
{
    if (p[0] != 'x' || hexValue(p[1]) < 0 || hexValue(p[2]) < 0)
        return -1;
    return hexValue(p[1]) << 4 | hexValue(p[2]);
}

// Replaces each backslash followed by three characters that `escape` turns into a byte.
QByteArray unescape(const QByteArray &text, int (*escape)(const char *))
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = text[i] == '\\' && i + 3 < text.size() ? escape(text.constData() + i + 1) : -1;
        if (byte < 0) {
            out += text[i];
        } else {
            out += char(byte);
            i += 3;
        }
    }
    return out;
}

QString mountInfoField(const QByteArray &field) { return QFile::decodeName(unescape(field, octalEscape)); }

// The file system's 32-bit serial from the id udev shows for it. FAT and exFAT show their
// volume id as "1A2B-3C4D"; NTFS shows its 64-bit serial as 16 digits and Windows reports
// the low half of it; other file systems give the first 32 bits of their UUID.
quint32 serialFromUuid(const QString &uuid)
{
    QString digits = uuid;
    digits.remove(QLatin1Char('-'));
    const bool allHex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
        return c.unicode() < 0x80 && hexValue(char(c.unicode())) >= 0;
    });
    if (digits.isEmpty() || !allHex)
        return 0;
    const bool ntfs = digits.size() == 16 && digits.size() == uuid.size();
    return (ntfs ? digits.right(8) : digits.left(8)).toUInt(nullptr, 16);
}

// The device node a path names, with every link followed; so /dev/mapper/vault and the
// /dev/dm-0 that a udev link points to compare equal.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// Device node -> decoded link name, for each link of `dir` that leads to an existing node.
QMap<QString, QString> linksByDevice(const QString &dir)
{
    QMap<QString, QString> byDevice;
    const QFileInfoList links =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        const QString device = link.canonicalFilePath();
        // Two links to one device: the first by name wins, so the answer does not change
        // with the order the folder happens to list them in.
        if (!device.isEmpty() && !byDevice.contains(device))
            byDevice.insert(device, QString::fromUtf8(unescape(QFile::encodeName(link.fileName()), udevEscape)));
    }
    return byDevice;
}

bool isNetworkShare(const QString &fileSystem)
{
    static const QSet<QString> shares{
        QStringLiteral("nfs"),   QStringLiteral("nfs4"),  QStringLiteral("cifs"),       QStringLiteral("smb3"),
        QStringLiteral("smbfs"), QStringLiteral("9p"),    QStringLiteral("fuse.sshfs"), QStringLiteral("ceph"),
        QStringLiteral("afs"),   QStringLiteral("davfs"), QStringLiteral("fuse.glusterfs"),
    };
    return shares.contains(fileSystem);
}

// File systems the system mounts for its own use, refused whatever their source says: some
// name a device (the squashfs of a snap comes from a loop device) and some name anything.
bool isPseudo(const QString &fileSystem)
{
    static const QSet<QString> pseudo{
        QStringLiteral("proc"),        QStringLiteral("sysfs"),      QStringLiteral("tmpfs"),
        QStringLiteral("ramfs"),       QStringLiteral("devtmpfs"),   QStringLiteral("devpts"),
        QStringLiteral("cgroup"),      QStringLiteral("cgroup2"),    QStringLiteral("overlay"),
        QStringLiteral("squashfs"),    QStringLiteral("autofs"),     QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),     QStringLiteral("securityfs"), QStringLiteral("pstore"),
        QStringLiteral("bpf"),         QStringLiteral("configfs"),   QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),      QStringLiteral("hugetlbfs"),  QStringLiteral("binfmt_misc"),
        QStringLiteral("efivarfs"),    QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("selinuxfs"),   QStringLiteral("nfsd"),       QStringLiteral("fuse.gvfsd-fuse"),
        QStringLiteral("fuse.portal"), QStringLiteral("fuse.lxcfs"), QStringLiteral("fuse.snapfuse"),
    };
    return pseudo.contains(fileSystem);
}

// Whether a user would pick the mount as a volume: a network share, or a whole disk file
// system, which names its device node as its source. A mount of one folder of a file
// system (a bind mount such as a container's /etc/hosts) is a folder, not a volume,
// except a btrfs subvolume, which is how btrfs mounts its parts.
bool isOffered(const QString &root, const QString &fileSystem, const QString &source, const QString &superOptions)
{
    if (isNetworkShare(fileSystem))
        return true;
    if (isPseudo(fileSystem) || !source.startsWith(QLatin1Char('/')))
        return false;
    return root == QLatin1String("/")
        || superOptions.split(QLatin1Char(',')).contains(QStringLiteral("subvol=") + root);
}

} // namespace

VolumeTable::VolumeTable(const QByteArray &mountInfo, const QString &byLabelDir, const QString &byUuidDir)
{
    const QMap<QString, QString> labels = linksByDevice(byLabelDir);
    const QMap<QString, QString> uuids = linksByDevice(byUuidDir);
    // Each line: id parent major:minor root mount-point options [optional fields] - type source super-options
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        if (dash < 0 || dash + 2 >= fields.size())
            continue;
        const QString root = mountInfoField(fields[3]);
        const QString source = mountInfoField(fields[dash + 2]);
        const QString superOptions = dash + 3 < fields.size() ? mountInfoField(fields[dash + 3]) : QString();
        Mount mount;
        mount.volume.mountPoint = mountInfoField(fields[4]);
        mount.volume.device = source;
        mount.volume.fileSystem = QString::fromUtf8(fields[dash + 1]);
        // Only a path can name a device node; "proc" or "server:/export" must not be taken
        // for a file of the current folder.
        if (source.startsWith(QLatin1Char('/'))) {
            const QString device = resolved(source);
            mount.volume.label = labels.value(device);
            mount.volume.serial = serialFromUuid(uuids.value(device));
        }
        mount.offered = isOffered(root, mount.volume.fileSystem, source, superOptions);
        m_mounts.insert(mount.volume.mountPoint, mount);
    }
}

VolumeTable VolumeTable::current()
{
    QFile file(kMountInfo);
    // Without a mount table nothing counts as mounted: no volumes, labels or serials.
    const QByteArray mountInfo = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return VolumeTable(mountInfo, kByLabel, kByUuid);
}

const VolumeTable::Mount *VolumeTable::find(const QString &path) const
{
    const auto it = m_mounts.constFind(resolved(path));
    return it == m_mounts.cend() ? nullptr : &it.value();
}

QList<MountedVolume> VolumeTable::volumes() const
{
    QList<MountedVolume> offered;
    for (const Mount &mount : m_mounts) {
        if (mount.offered)
            offered.append(mount.volume);
    }
    return offered;
}

bool VolumeTable::isMountPoint(const QString &path) const { return find(path) != nullptr; }

QString VolumeTable::label(const QString &mountPoint) const
{
    const Mount *mount = find(mountPoint);
    return mount ? mount->volume.label : QString();
}

quint32 VolumeTable::serial(const QString &path) const
{
    const Mount *mount = find(path);
    return mount ? mount->volume.serial : 0;
}

QString VolumeTable::fileSystemType(const QString &path) const
{
    // The mount whose point is the longest leading part of the path is the one that holds it.
    for (QString folder = resolved(path);; folder = QFileInfo(folder).path()) {
        const auto it = m_mounts.constFind(folder);
        if (it != m_mounts.cend())
            return it->volume.fileSystem;
        if (folder == QLatin1String("/") || folder == QLatin1String("."))
            return QString();
    }
}

QString VolumeTable::volumeName(const QString &path) const
{
    if (const Mount *mount = find(path)) {
        // A desktop names an unlabelled disk after its mount point's folder (often the
        // UUID); "/" has no such name, and the caller then asks the user for one.
        return mount->volume.label.isEmpty() ? QFileInfo(mount->volume.mountPoint).fileName()
                                             : mount->volume.label;
    }
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

QList<MountedVolume> MountedVolumes() { return VolumeTable::current().volumes(); }

bool IsMountPoint(const QString &path) { return VolumeTable::current().isMountPoint(path); }

QString VolumeLabel(const QString &mountPoint) { return VolumeTable::current().label(mountPoint); }

quint32 VolumeSerial(const QString &path) { return VolumeTable::current().serial(path); }

std::optional<FileSystemFacts> FileSystemOf(const QString &folder)
{
    struct statvfs space;
    if (statvfs(ToNativeName(folder).constData(), &space) != 0)
        return std::nullopt;
    FileSystemFacts facts;
    facts.size = std::int64_t(space.f_blocks) * std::int64_t(space.f_frsize);
    facts.free = std::int64_t(space.f_bavail) * std::int64_t(space.f_frsize);
    facts.usedBytes = std::int64_t(space.f_blocks - space.f_bfree) * std::int64_t(space.f_frsize);
    facts.usedFiles = space.f_files >= space.f_ffree ? std::int64_t(space.f_files - space.f_ffree) : 0;
    facts.type = VolumeTable::current().fileSystemType(folder);
    return facts;
}

bool VolumeIsPresent(const QString &root, quint32 serial, bool heldFiles)
{
    if (KindOfPath(root) != PathKind::Folder)
        return false;
    if (serial != 0) {
        const VolumeTable table = VolumeTable::current();
        if (!table.isMountPoint(root))
            return false;
        const quint32 now = table.serial(root);
        if (now != 0 && now != serial)
            return false;
    }
    if (!heldFiles)
        return true;
    DIR *dir = ::opendir(ToNativeName(root).constData());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return !empty;
}

} // namespace cdk::platform

namespace cdk {

QString VolumeNameFromPath(const QString &path) { return platform::VolumeTable::current().volumeName(path); }

} // namespace cdk
