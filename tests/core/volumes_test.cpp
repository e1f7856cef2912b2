/*
 * Checks how volumes are named and read from a mount table. VolumeNameFromPath is tried on plain
 * folders, and the running system's mounts are checked for consistency. FakeSystem then builds a
 * temporary tree that stands in for /dev: device nodes, udev's by-label and by-uuid links, and a
 * mountinfo text. It hands all of these to a VolumeTable, whose listing and per-path label, serial
 * and name lookups the fixture tests compare with fixed expectations.
 */
#include "platform/Volumes.h"
#include "support/TempDir.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace cdk {
namespace {

using platform::MountedVolume;
using test::TempDir;

// gtest would print a QString as a list of bytes.
std::string str(const QString &text) { return text.toStdString(); }

// With or without a trailing slash, the path "Work/Docs" gives the same name, "Docs"; a name with
// a space is kept whole.
TEST(VolumeNameFromPath, FolderIsNamedAfterItsLastComponent)
{
    const TempDir dir;
    EXPECT_EQ(str(VolumeNameFromPath(dir.file(QStringLiteral("Work/Docs")))), "Docs");
    EXPECT_EQ(str(VolumeNameFromPath(dir.file(QStringLiteral("Work/Docs")) + QLatin1Char('/'))), "Docs");
    EXPECT_EQ(str(VolumeNameFromPath(dir.mkdir(QStringLiteral("My Photos")))), "My Photos");
}

#ifndef Q_OS_WIN

TEST(Volumes, RunningSystem)
{
    // The temporary folder is an ordinary folder on some volume, so it must not count as a mount
    // point and must have no serial or label of its own.
    const TempDir dir;
    EXPECT_TRUE(platform::IsMountPoint(QStringLiteral("/")));
    EXPECT_FALSE(platform::IsMountPoint(dir.path()));
    EXPECT_EQ(platform::VolumeSerial(dir.path()), 0u);
    EXPECT_TRUE(platform::VolumeLabel(dir.path()).isEmpty());
    // "/" is a mount point, so it is named by its label, never by a folder name.
    EXPECT_EQ(str(VolumeNameFromPath(QStringLiteral("/"))), str(platform::VolumeLabel(QStringLiteral("/"))));

    // Pseudo file system types that must never show up among the listed volumes; every listed
    // mount point must also pass IsMountPoint.
    const QStringList pseudo{QStringLiteral("proc"), QStringLiteral("sysfs"), QStringLiteral("tmpfs"),
                             QStringLiteral("devtmpfs"), QStringLiteral("cgroup"), QStringLiteral("cgroup2")};
    for (const MountedVolume &volume : platform::MountedVolumes()) {
        EXPECT_TRUE(platform::IsMountPoint(volume.mountPoint)) << volume.mountPoint.toStdString();
        EXPECT_FALSE(pseudo.contains(volume.fileSystem)) << volume.mountPoint.toStdString();
    }
}

// A made-up system: device nodes are plain files under dev/, udev's folders hold relative
// links to them as udev makes them, and the mount table names the nodes by full path.
class FakeSystem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Plain files stand in for device nodes; only their paths matter to the links and the
        // mount table.
        for (const char *node : {"sdb1", "sdc1", "sdf1", "dm-0", "sr0"})
            m_dir.write(QStringLiteral("dev/") + QLatin1String(node));
        m_dir.mkdir(QStringLiteral("dev/mapper"));
        // The vault mount names /dev/mapper/vault, so its device is reached through this link to
        // dm-0.
        link(QStringLiteral("../dm-0"), QStringLiteral("dev/mapper/vault"));

        label(QStringLiteral("HOLIDAY"), "sdb1");
        // Escaped as udev writes names: \x20 and \x2f stand for a space and a slash, so the
        // expected label is "My Photos/2003".
        label(QStringLiteral("My\\x20Photos\\x2f2003"), "sdc1");
        label(QStringLiteral("vault-data"), "dm-0");
        // A non-ASCII UTF-8 label with an escaped space; the expected label is `ete` below.
        label(QString::fromUtf8("\xc3\x89t\xc3\xa9\\x202003"), "sr0");
        // No sdz9 node exists, so this link dangles and must be ignored.
        label(QStringLiteral("GONE"), "sdz9"); // a link left behind by a removed disk

        // Each expected serial is derived from these ids, as the cases show: "1A2B-3C4D" gives
        // 0x1A2B3C4D, the 16-digit NTFS id its low half 0x89ABCDEF, a UUID its first eight digits,
        // and the ISO date 0x20230517.
        uuid(QStringLiteral("1A2B-3C4D"), "sdb1");
        uuid(QStringLiteral("0123456789ABCDEF"), "sdc1");
        uuid(QStringLiteral("3f2a9c1e-5b7d-4e21-9a3c-0d1e2f3a4b5c"), "dm-0");
        // sdf1 has a UUID but no label, so its name must come from its mount folder.
        uuid(QStringLiteral("c0ffee00-1111-2222-3333-444455556666"), "sdf1");
        uuid(QStringLiteral("2023-05-17-10-22-33-00"), "sr0");

        // encodeName gives the bytes the file system uses, so the device paths in the table match
        // the created nodes.
        const QByteArray dev = QFile::encodeName(m_dir.file(QStringLiteral("dev")));
        // Mountinfo lines: mount point in field five, then the file system type and source after "
        // - ". Octal escapes \040, \011 and \134 stand for space, tab and backslash. The table
        // also holds entries that must be left out: the loop-mounted squashfs, an overlay, a
        // single bind-mounted file, and a sdb1 mount covered by a later tmpfs on the same folder.
        const QByteArray mountInfo =
            "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
            "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
            "23 27 0:6 / /dev rw,relatime - devtmpfs udev rw,mode=755\n"
            "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
            "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "31 22 0:28 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
            "33 22 0:30 / /sys/kernel/debug rw - debugfs debugfs rw\n"
            "34 22 0:31 / /sys/kernel/tracing rw - tracefs tracefs rw\n"
            "35 21 0:32 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw,fd=29\n"
            // one we have never heard of: it names no device, so it is no disk
            "36 23 0:33 / /dev/binderfs rw - binder binder rw\n"
            "40 27 7:3 / /snap/core22/1234 ro,nodev shared:9 - squashfs /dev/loop3 ro\n"
            "41 27 0:40 / /var/lib/docker/overlay2/ab12/merged rw - overlay overlay rw,lowerdir=/l,upperdir=/u\n"
            "42 27 8:1 /var/lib/docker/containers/ab12/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
            "43 27 0:52 /@home /home rw shared:3 - btrfs /dev/sdg2 rw,ssd,subvol=/@home\n"
            "50 27 8:17 / /media/user/HOLIDAY rw,nosuid shared:5 master:1 - vfat " + dev + "/sdb1 rw,fmask=0022\n"
            "51 27 8:33 / /media/user/My\\040Photos rw - ntfs3 " + dev + "/sdc1 rw\n"
            "52 27 253:0 / /home/user/vault rw - ext4 " + dev + "/mapper/vault rw\n"
            "53 27 8:81 / /media/user/c0ffee00-1111-2222-3333-444455556666 rw - ext4 " + dev + "/sdf1 rw\n"
            "54 27 11:0 / /media/user/CDROM ro - iso9660 " + dev + "/sr0 ro\n"
            "60 27 0:60 / /mnt/nas rw - nfs4 nas:/export rw,addr=10.0.0.2\n"
            "61 27 0:61 / /mnt/share rw - cifs //server/share rw\n"
            "62 27 0:62 / /mnt/tab\\011and\\134back rw - fuse.sshfs me@host: rw\n"
            // A disk mounted, then hidden under a tmpfs on the same folder.
            "70 27 8:17 / /mnt/stack rw - vfat " + dev + "/sdb1 rw\n"
            "71 70 0:70 / /mnt/stack rw - tmpfs tmpfs rw\n";
        // Built in SetUp, after the links exist, which is why it is held in an optional.
        m_table.emplace(mountInfo, m_dir.file(QStringLiteral("dev/disk/by-label")),
                        m_dir.file(QStringLiteral("dev/disk/by-uuid")));
    }

    // Valid only after SetUp has filled m_table.
    const platform::VolumeTable &table() const { return *m_table; }

private:
    void link(const QString &target, const QString &relative) const
    {
        // An ASSERT in a void helper returns only from the helper, so SetUp goes on after a failed
        // link.
        ASSERT_TRUE(QFile::link(target, m_dir.file(relative))) << relative.toStdString();
    }
    void label(const QString &name, const char *node) const { linkTo(QStringLiteral("by-label/") + name, node); }
    void uuid(const QString &name, const char *node) const { linkTo(QStringLiteral("by-uuid/") + name, node); }
    void linkTo(const QString &relative, const char *node) const
    {
        // The section before the first slash is "by-label" or "by-uuid"; that folder is made on
        // every call.
        m_dir.mkdir(QStringLiteral("dev/disk/") + relative.section(QLatin1Char('/'), 0, 0));
        // The link lives two folders below dev/, so "../../" plus the node names the fake device
        // relatively.
        link(QStringLiteral("../../") + QLatin1String(node), QStringLiteral("dev/disk/") + relative);
    }

    TempDir m_dir;
    std::optional<platform::VolumeTable> m_table;
};

TEST_F(FakeSystem, OffersDisksAndSharesButNoPseudoFileSystemsOrFolders)
{
    QStringList points;
    // Each entry is flattened to "mount point type" and joined with '|', so a mismatch prints as
    // readable text.
    for (const MountedVolume &volume : table().volumes())
        points << volume.mountPoint + QLatin1Char(' ') + volume.fileSystem;
    // Sorted by mount point, not in table order: the vault mount comes before the /media mounts,
    // and CDROM before HOLIDAY. /home is kept though /dev/sdg2 does not exist, as are the network
    // and FUSE shares; the covered /mnt/stack is dropped.
    EXPECT_EQ(str(points.join(QLatin1Char('|'))), str(QStringList{
                          QStringLiteral("/ ext4"),
                          QStringLiteral("/home btrfs"),
                          QStringLiteral("/home/user/vault ext4"),
                          QStringLiteral("/media/user/CDROM iso9660"),
                          QStringLiteral("/media/user/HOLIDAY vfat"),
                          QStringLiteral("/media/user/My Photos ntfs3"),
                          QStringLiteral("/media/user/c0ffee00-1111-2222-3333-444455556666 ext4"),
                          QStringLiteral("/mnt/nas nfs4"),
                          QStringLiteral("/mnt/share cifs"),
                          QStringLiteral("/mnt/tab\tand\\back fuse.sshfs"),
                      }.join(QLatin1Char('|'))));
}

TEST_F(FakeSystem, ListedVolumesCarryTheirDeviceLabelAndSerial)
{
    const QList<MountedVolume> volumes = table().volumes();
    const auto holiday = std::find_if(volumes.cbegin(), volumes.cend(), [](const MountedVolume &v) {
        return v.mountPoint == QLatin1String("/media/user/HOLIDAY");
    });
    ASSERT_NE(holiday, volumes.cend());
    // The device is the full path inside the temporary folder, so only its end is compared.
    EXPECT_TRUE(holiday->device.endsWith(QLatin1String("/dev/sdb1"))) << str(holiday->device);
    EXPECT_EQ(str(holiday->label), "HOLIDAY");
    // The serial comes from the by-uuid link that points at the same node as the mounted device.
    EXPECT_EQ(holiday->serial, 0x1A2B3C4Du);
}

TEST_F(FakeSystem, LabelSerialAndNameOfEachPath)
{
    struct Case
    {
        const char *path;
        bool mountPoint;
        QString label;
        quint32 serial;
        QString name;
    };
    // Same as the CDROM's label link, with the escaped space resolved.
    const QString ete = QString::fromUtf8("\xc3\x89t\xc3\xa9 2003");
    const Case cases[] = {
        // FAT: the volume id as it is
        {"/media/user/HOLIDAY", true, QStringLiteral("HOLIDAY"), 0x1A2B3C4D, QStringLiteral("HOLIDAY")},
        {"/media/user/HOLIDAY/", true, QStringLiteral("HOLIDAY"), 0x1A2B3C4D, QStringLiteral("HOLIDAY")},
        // NTFS: the low half of the 64-bit serial; escapes in the mount point and in the label
        {"/media/user/My Photos", true, QStringLiteral("My Photos/2003"), 0x89ABCDEF, QStringLiteral("My Photos/2003")},
        // reached through /dev/mapper, a link on the mount's side too
        {"/home/user/vault", true, QStringLiteral("vault-data"), 0x3F2A9C1E, QStringLiteral("vault-data")},
        // no label: named after the mount point's folder
        {"/media/user/c0ffee00-1111-2222-3333-444455556666", true, QString(), 0xC0FFEE00,
         QStringLiteral("c0ffee00-1111-2222-3333-444455556666")},
        // an ISO 9660 id is a date, whose first digits still make its serial
        {"/media/user/CDROM", true, ete, 0x20230517, ete},
        {"/mnt/nas", true, QString(), 0, QStringLiteral("nas")},
        {"/mnt/share/", true, QString(), 0, QStringLiteral("share")},
        {"/mnt/stack", true, QString(), 0, QStringLiteral("stack")},
        {"/proc", true, QString(), 0, QStringLiteral("proc")},
        // a root without label has no name: the user has to give one
        {"/", true, QString(), 0, QString()},
        // folders on a volume are not volumes
        {"/media/user/HOLIDAY/2003", false, QString(), 0, QStringLiteral("2003")},
        {"/media/user", false, QString(), 0, QStringLiteral("user")},
        {"/etc", false, QString(), 0, QStringLiteral("etc")},
    };
    for (const Case &c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // Tags each failure with the path of its case, since the checks run in one loop.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(table().isMountPoint(path), c.mountPoint);
        EXPECT_EQ(str(table().label(path)), str(c.label));
        EXPECT_EQ(table().serial(path), c.serial);
        EXPECT_EQ(str(table().volumeName(path)), str(c.name));
    }
}

TEST(VolumeTable, NoMountTableMeansNothingIsMounted)
{
    const TempDir dir;
    // Empty mount table text and link folders that do not exist.
    const platform::VolumeTable table({}, dir.file(QStringLiteral("missing")), dir.file(QStringLiteral("missing")));
    EXPECT_TRUE(table.volumes().isEmpty());
    EXPECT_FALSE(table.isMountPoint(QStringLiteral("/")));
    // With nothing mounted, the name falls back to the last component of the path.
    EXPECT_EQ(str(table.volumeName(QStringLiteral("/media/user/HOLIDAY"))), "HOLIDAY");
}

#endif

} // namespace
} // namespace cdk
