/*
 * Exercises SystemTrash::moveToTrash on Linux, where a trashed file lands in a trash folder's
 * files/ subfolder and a matching info/<name>.trashinfo record holds its escaped original path and
 * the deletion date. TestHome points the home at a temporary folder. Each test builds the trash
 * state it needs with raw file calls, moves one or more files, then reads files/ and info/ back
 * byte for byte as a file manager would. The cases cover long and clashing names, where the home
 * trash lives, how paths are escaped, which trash is chosen on another mount, links, and a trash
 * that cannot be made. Tests that need a tmpfs mount skip themselves when mounting is not allowed.
 */
#include "core/NativeName.h"
#include "platform/Trash.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_LINUX

#include "support/FileSystem.h"

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using cdk::FromNativeName;
using cdk::ToNativeName;
using cdk::test::Exists;
using cdk::test::RawEntries;
using cdk::test::ReadRaw;
using cdk::test::ReadFile;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;
using cdk::test::TestHome;
using cdk::test::WriteRaw;

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Reads the permission bits through lstat, so a link reports its own mode and a missing path gives
// -1. The mask 07777 keeps the sticky and set-id bits, so a check for 0700 also rules out a sticky
// folder.
int Mode(const QString &path)
{
    struct stat status;
    return ::lstat(ToNativeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

struct Record
{
    QByteArray path; // Path= with its escapes undone: the original bytes
    // The Path= value as written, with its escapes still in.
    QByteArray escaped;
    // The DeletionDate= value as written.
    QByteArray date;
};

// The record for `name` in the info folder of `trash`, read as a file manager would.
Record ReadRecord(const QString &trash, const QByteArray &name)
{
    // The path is joined as bytes in the native encoding, so records for names that are not valid
    // UTF-8 can still be read.
    const QByteArray text = ReadRaw(ToNativeName(trash) + "/info/" + name + ".trashinfo");
    Record record;
    const QList<QByteArray> lines = text.split('\n');
    // A record must start with the [Trash Info] header line; the later lines are matched by their
    // key wherever they stand.
    EXPECT_EQ(lines.value(0), "[Trash Info]");
    for (const QByteArray &line : lines) {
        if (line.startsWith("Path="))
            record.escaped = line.mid(5);
        else if (line.startsWith("DeletionDate="))
            record.date = line.mid(13);
    }
    // Percent decoding turns the escaped value back into the original bytes, so with%20space.txt
    // becomes with space.txt.
    record.path = QByteArray::fromPercentEncoding(record.escaped);
    return record;
}

// A trash that holds exactly one file: its name in files/ and its record.
std::pair<QByteArray, Record> OnlyItem(const QString &trash)
{
    const std::vector<QByteArray> files = RawEntries(trash + Q("/files"));
    const std::vector<QByteArray> infos = RawEntries(trash + Q("/info"));
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(infos.size(), 1u);
    // After a wrong count the failures are already reported, and empty values are returned so that
    // callers fail on their comparisons instead of indexing out of range.
    if (files.size() != 1 || infos.size() != 1)
        return {};
    // The record's name is the stored name plus .trashinfo.
    EXPECT_EQ(infos[0], files[0] + ".trashinfo");
    return {files[0], ReadRecord(trash, files[0])};
}


TEST(Trash, ALongNameGoesToTheTrashUnderAShortenedUniqueNameWithTheWholePath)
{
    // The record adds .trashinfo, which is 10 bytes, to the stored name, so a stored name may be
    // at most NAME_MAX - 10 bytes long. With NAME_MAX at 255 that limit is 245, so a 245-byte name
    // just fits and names of 246, 250 and 255 bytes must be shortened.
    for (const int length : {20, 245, 246, 250, NAME_MAX}) {
        SCOPED_TRACE(length);
        TempDir dir;
        const TestHome home(dir);
        // length - 4 letters plus .txt make a name of exactly length bytes.
        const QByteArray name = QByteArray(length - 4, 'n') + ".txt";
        cdk::platform::SystemTrash trash;
        std::vector<QByteArray> originals;
        // The same name comes from three folders, so the second and third clash with the first and
        // each needs its own stored name.
        for (const char *folder : {"a", "b", "c"}) {
            // Each file's content is its folder's name, which later ties a stored file to its
            // record.
            const QString path = WriteRaw(ToNativeName(dir.mkdir(Q(folder))), name, folder);
            originals.push_back(ToNativeName(path));
            QString error;
            ASSERT_TRUE(trash.moveToTrash(path, &error)) << error.toStdString();
            EXPECT_FALSE(Exists(originals.back()));
        }

        const std::vector<QByteArray> files = RawEntries(home.trash + Q("/files"));
        ASSERT_EQ(files.size(), 3u);
        std::vector<QByteArray> paths;
        for (const QByteArray &file : files) {
            // Room must remain within NAME_MAX for the .trashinfo suffix.
            EXPECT_LE(file.size() + 10, NAME_MAX) << file.toStdString();
            EXPECT_TRUE(file.endsWith(".txt")) << file.toStdString();
            const Record record = ReadRecord(home.trash, file);
            paths.push_back(record.path);
            // Each record belongs to the file beside it: its content names the folder it came from.
            const QByteArray folder = ReadRaw(ToNativeName(home.trash) + "/files/" + file);
            EXPECT_TRUE(record.path.endsWith("/" + folder + "/" + name)) << record.path.toStdString();
        }
        std::sort(paths.begin(), paths.end());
        std::sort(originals.begin(), originals.end());
        // Once sorted, the recorded paths equal the originals, so each original path is recorded
        // exactly once.
        EXPECT_EQ(paths, originals);
    }
}

TEST(Trash, NamesAlreadyTakenInTheTrashAreNeverReused)
{
    struct Case
    {
        const char *name;
        int records;       // x.txt, x (2).txt ... already recorded in info/
        bool orphan;       // files/ holds a file of that name without a record
        const char *where; // the expected name; "" for any name that is new
    };
    // An orphan in files/ still blocks x.txt, so the new file becomes x (2).txt. With x.txt, x
    // (2).txt and x (3).txt recorded, it becomes x (4).txt. With names taken up to x (64).txt, any
    // new name passes.
    const Case cases[] = {
        {"a file in files/ without its record", 0, true, "x (2).txt"},
        {"three earlier x.txt", 3, false, "x (4).txt"},
        {"every numbered name taken", 64, false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TestHome home(dir);
        const QByteArray files = ToNativeName(dir.mkdir(Q("home/.local/share/Trash/files")));
        const QByteArray info = ToNativeName(dir.mkdir(Q("home/.local/share/Trash/info")));
        std::vector<QByteArray> before;
        for (int number = 1; number <= c.records; ++number) {
            const QByteArray name =
                number == 1 ? QByteArray("x.txt") : "x (" + QByteArray::number(number) + ").txt";
            WriteRaw(files, name, "earlier");
            WriteRaw(info, name + ".trashinfo", "[Trash Info]\n");
            before.push_back(name);
        }
        if (c.orphan) {
            WriteRaw(files, "x.txt", "orphan");
            before.push_back("x.txt");
        }
        const QString file = dir.write(Q("scan/x.txt"), "new");

        QString error;
        ASSERT_TRUE(cdk::platform::SystemTrash().moveToTrash(file, &error)) << error.toStdString();

        std::vector<QByteArray> added;
        for (const QByteArray &name : RawEntries(FromNativeName(files))) {
            if (std::find(before.begin(), before.end(), name) == before.end())
                added.push_back(name);
            else
                EXPECT_NE(ReadRaw(files + "/" + name), "new") << name.toStdString();
        }
        ASSERT_EQ(added.size(), 1u);
        if (c.where[0]) {
            EXPECT_EQ(added[0], c.where);
        }
        EXPECT_EQ(ReadRaw(files + "/" + added[0]), "new");
        // The home trash records the full original path.
        EXPECT_EQ(ReadRecord(home.trash, added[0]).path, ToNativeName(file));
    }
}

TEST(Trash, AMissingDataFolderIsCreatedAndNothingLandsInTheCurrentFolder)
{
    struct Case
    {
        const char *name;
        const char *dataHome; // nullptr: unset; relative values count as unset
        const char *expected; // the trash, below the temporary folder
    };
    const Case cases[] = {
        {"no XDG_DATA_HOME, no ~/.local/share", nullptr, "home/.local/share/Trash"},
        {"XDG_DATA_HOME that does not exist yet", "/data/deep", "data/deep/Trash"},
        {"relative XDG_DATA_HOME", "relative/data", "home/.local/share/Trash"},
        {"empty XDG_DATA_HOME", "", "home/.local/share/Trash"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const QString home = dir.mkdir(Q("home"));
        const ScopedEnv homeVariable("HOME", ToNativeName(home));
        // An absolute value is placed under the temporary folder, so /data/deep becomes
        // <temp>/data/deep; relative and empty values are passed on as given.
        const QByteArray dataHome = !c.dataHome            ? QByteArray()
                                    : c.dataHome[0] == '/' ? ToNativeName(dir.path()) + c.dataHome
                                                           : QByteArray(c.dataHome);
        const ScopedEnv dataVariable("XDG_DATA_HOME", dataHome);
        // For the unset case the variable is removed outright rather than set to an empty value.
        if (!c.dataHome)
            qunsetenv("XDG_DATA_HOME");
        const QString current = dir.mkdir(Q("current"));
        const QString before = QDir::currentPath();
        // The current folder is a fresh empty one, so a trash made at a relative path would show
        // up inside it.
        ASSERT_TRUE(QDir::setCurrent(current));
        const QString file = dir.write(Q("scan/unwanted.txt"), "bytes");

        QString error;
        const bool trashed = cdk::platform::SystemTrash().moveToTrash(file, &error);
        // The current folder is restored before any assertion can end the test early.
        QDir::setCurrent(before);

        ASSERT_TRUE(trashed) << error.toStdString();
        EXPECT_TRUE(RawEntries(current).empty());
        const QString trash = dir.file(Q(c.expected));
        EXPECT_EQ(ReadFile(trash + Q("/files/unwanted.txt")), "bytes");
        EXPECT_EQ(ReadRecord(trash, "unwanted.txt").path, ToNativeName(file));
        // The trash and its files and info folders are private to the user, with mode 0700.
        for (const char *folder : {"", "/files", "/info"})
            EXPECT_EQ(Mode(trash + Q(folder)), 0700) << folder;
    }
}

TEST(Trash, TheRecordKeepsThePathInEscapedBytesAndTheDeletionDate)
{
    struct Case
    {
        QByteArray name;
        QByteArray escaped;
    };
    // Letters, digits and -_.~ stay as they are, while space, %, #, ?, &, =, +, ; and , become
    // %XX. The bytes of valid and invalid UTF-8 alike are escaped one by one, and a line break
    // becomes %0A so that the record stays on one line.
    const Case cases[] = {
        {"plain-name_1.0~.txt", "plain-name_1.0~.txt"},
        {"with space.txt", "with%20space.txt"},
        {"100%#?&=+;,.txt", "100%25%23%3F%26%3D%2B%3B%2C.txt"},
        {"caf\xC3\xA9.txt", "caf%C3%A9.txt"},
        {"caf\xE9 \xFF.txt", "caf%E9%20%FF.txt"},
        {"line\nbreak", "line%0Abreak"},
    };
    // The date is a four-digit year, month and day, then T, then hours, minutes and seconds, with
    // nothing after.
    const QRegularExpression date(Q("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.escaped.toStdString());
        TempDir dir;
        const TestHome home(dir);
        const QByteArray folder = ToNativeName(dir.mkdir(Q("scan")));
        // The folder part of Path= is compared unescaped, which holds only while the temporary
        // path needs no escapes; / is left as it is.
        ASSERT_EQ(QUrl::toPercentEncoding(QString::fromLatin1(folder), "/"), folder)
            << "the temporary folder's own name needs no escapes";
        const QString path = WriteRaw(folder, c.name, "x");

        QString error;
        ASSERT_TRUE(cdk::platform::SystemTrash().moveToTrash(path, &error)) << error.toStdString();

        const auto [stored, record] = OnlyItem(home.trash);
        EXPECT_EQ(stored, c.name);
        EXPECT_EQ(ReadRaw(ToNativeName(home.trash) + "/files/" + stored), "x");
        EXPECT_EQ(record.escaped, folder + "/" + c.escaped);
        EXPECT_EQ(record.path, ToNativeName(path));
        EXPECT_TRUE(date.match(QString::fromLatin1(record.date)).hasMatch()) << record.date.toStdString();
    }
}

TEST(Trash, AFileOnAnotherMountGoesToTheTrashAtTheTopOfThatMount)
{
    // The expected trash names are completed with this user's numeric id.
    const QByteArray uid = QByteArray::number(::getuid());
    enum class Shared { None, Sticky, NotSticky, LinkToSticky };
    enum class Own { Free, BlockedByAFile };
    struct Case
    {
        const char *name;
        Shared shared;
        Own own;
        const char *expected; // below the mount; "home" for the home trash
    };
    // A shared .Trash counts only when it is a real folder with the sticky bit, and the trash then
    // sits in .Trash/<uid>. Otherwise the per-user .Trash-<uid> at the top of the mount is used,
    // and when a file holds that name the home trash takes the file.
    const Case cases[] = {
        {"nothing there yet", Shared::None, Own::Free, ".Trash-UID"},
        {"a sticky shared .Trash", Shared::Sticky, Own::Free, ".Trash/UID"},
        {"a shared .Trash without the sticky bit", Shared::NotSticky, Own::Free, ".Trash-UID"},
        {"a shared .Trash that is a link", Shared::LinkToSticky, Own::Free, ".Trash-UID"},
        {"no trash can be made on the mount", Shared::None, Own::BlockedByAFile, "home"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const TestHome home(dir);
        const QString mount = dir.mkdir(Q("mount"));
        // A 1 MB tmpfs gives the file its own mount; without the right to mount, the test is
        // skipped.
        const cdk::test::TmpfsMount tmpfs(mount, "1m");
        if (!tmpfs.mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        const QByteArray top = ToNativeName(mount);
        if (c.shared == Shared::Sticky || c.shared == Shared::NotSticky) {
            ASSERT_EQ(::mkdir((top + "/.Trash").constData(), 0777), 0);
            // chmod follows mkdir because the umask reduces mkdir's mode and could drop the sticky
            // bit or write access for others.
            ASSERT_EQ(::chmod((top + "/.Trash").constData(), c.shared == Shared::Sticky ? 01777 : 0777), 0);
        } else if (c.shared == Shared::LinkToSticky) {
            ASSERT_EQ(::mkdir((top + "/elsewhere").constData(), 01777), 0);
            ASSERT_EQ(::chmod((top + "/elsewhere").constData(), 01777), 0);
            // The link is relative and points at a sticky folder beside it.
            ASSERT_EQ(::symlink("elsewhere", (top + "/.Trash").constData()), 0);
        }
        if (c.own == Own::BlockedByAFile)
            WriteRaw(top, ".Trash-" + uid, "not a folder");
        const QString file = WriteRaw(ToNativeName(dir.mkdir(Q("mount/photos/2020"))), "beach.jpg", "sand");

        QString error;
        ASSERT_TRUE(cdk::platform::SystemTrash().moveToTrash(file, &error)) << error.toStdString();

        EXPECT_FALSE(Exists(ToNativeName(file)));
        const bool inHome = QByteArray(c.expected) == "home";
        const QString trash =
            inHome ? home.trash : FromNativeName(top + "/" + QByteArray(c.expected).replace("UID", uid));
        const auto [stored, record] = OnlyItem(trash);
        EXPECT_EQ(stored, "beach.jpg");
        EXPECT_EQ(ReadFile(trash + Q("/files/beach.jpg")), "sand");
        // Only the home trash needs the whole path: a mount's own trash says where below its top.
        EXPECT_EQ(record.path, inHome ? ToNativeName(file) : QByteArray("photos/2020/beach.jpg"));
        if (!inHome) {
            // A per-user trash on the mount is private, with mode 0700.
            EXPECT_EQ(Mode(trash), 0700);
        }
        if (c.shared == Shared::LinkToSticky) {
            // Nothing was put through the link into the folder it points to.
            EXPECT_TRUE(RawEntries(FromNativeName(top + "/elsewhere")).empty());
        }
        if (inHome) {
            // The file blocking .Trash-<uid> was left as it was.
            EXPECT_EQ(ReadFile(FromNativeName(top + "/.Trash-" + uid)), "not a folder");
        }
    }
}

TEST(Trash, ALinkGoesToTheTrashAsTheLinkAndItsFileStays)
{
    for (const bool otherMount : {false, true}) {
        SCOPED_TRACE(otherMount ? "copied from another mount" : "renamed on the home's file system");
        TempDir dir;
        const TestHome home(dir);
        const QString scan = dir.mkdir(Q("scan"));
        std::optional<cdk::test::TmpfsMount> tmpfs;
        // Putting scan on its own tmpfs forces a copy between file systems instead of a rename.
        if (otherMount)
            tmpfs.emplace(scan, "1m");
        if (tmpfs && !tmpfs->mounted())
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        const QByteArray folder = ToNativeName(scan);
        // Without a trash of its own on the mount, the link must be copied to the home trash.
        WriteRaw(folder, ".Trash-" + QByteArray::number(::getuid()), "not a folder");
        const QString real = WriteRaw(folder, "real.txt", "the file");
        ASSERT_EQ(::symlink("real.txt", (folder + "/link.txt").constData()), 0);

        QString error;
        ASSERT_TRUE(cdk::platform::SystemTrash().moveToTrash(FromNativeName(folder + "/link.txt"), &error))
            << error.toStdString();

        // The link is gone and its target is untouched.
        EXPECT_FALSE(Exists(folder + "/link.txt"));
        EXPECT_EQ(ReadRaw(ToNativeName(real)), "the file");
        const auto [stored, record] = OnlyItem(home.trash);
        EXPECT_EQ(stored, "link.txt");
        EXPECT_EQ(record.path, folder + "/link.txt");
        // readlink does not end its text with a NUL, so the buffer starts zeroed and one byte is
        // kept spare.
        char text[64] = {};
        // 8 is the length of real.txt, so the trash holds the link itself and not a copy of the
        // file it points to.
        EXPECT_EQ(
            ::readlink(ToNativeName(home.trash + Q("/files/link.txt")).constData(), text, sizeof text - 1),
            ssize_t(8));
        EXPECT_STREQ(text, "real.txt");
    }
}

TEST(Trash, AFileThatCannotBeTrashedIsAnErrorAndStaysWhereItIs)
{
    TempDir dir;
    const TestHome home(dir);
    // The home trash cannot be made: a file holds its place.
    dir.write(Q("home/.local/share/Trash"), "in the way");
    const QString file = dir.write(Q("scan/keep.txt"), "keep");
    QString error;

    // The move reports failure and leaves a non-empty error.
    EXPECT_FALSE(cdk::platform::SystemTrash().moveToTrash(file, &error));

    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFile(file), "keep");
    // home.trash names the blocked path, and the blocking file keeps its content.
    EXPECT_EQ(ReadFile(home.trash), "in the way");
}

} // namespace

#endif
