// Races of a file action with other processes: a file action runs in a process of its own
// (paced_file_action), which stops once its copy to another file system is under way; this test
// then swaps the file or a folder on its path, or kills the process, and lets it go on.
#include "platform/Trash.h"
#include "support/ScopedMount.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

namespace {

using cdk::test::ReadFile;
using cdk::test::ScopedMount;
using cdk::test::TempDir;

// Bytes that differ from block to block, so the copy takes several blocks and a mix-up shows.
QByteArray Content(char seed, qsizetype size = 1024 * 1024)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 4093);
    return bytes;
}

// Runs the paced action and waits, with a bound, until its copy is under way.
class PacedAction final
{
public:
    PacedAction(const QStringList &arguments, const QByteArray &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromUtf8(home));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromUtf8(home) + QStringLiteral("/data"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(CDK_PACED_FILE_ACTION), arguments);
    }
    ~PacedAction()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    bool copying()
    {
        while (!m_output.contains("copying\n")) {
            if (!m_process.waitForReadyRead(30000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // Lets it go on; what it said at the end.
    QByteArray finish()
    {
        m_process.write("go\n");
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
        return m_output + m_process.readAllStandardOutput();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// Where the source lies and where the copy goes: two file systems of which at least one is a tmpfs.
struct Layout
{
    const char *name;
    bool sourceOnTmpfs;
    bool targetOnTmpfs;
};

const Layout kLayouts[] = {
    {"tmpfs to disk", true, false},
    {"disk to tmpfs", false, true},
    {"tmpfs to another tmpfs", true, true},
};

// A folder of its own on the file system the layout asks for: a tmpfs of its own, or the disk that
// holds the temporary folders.
struct Place
{
    TempDir dir;
    std::optional<ScopedMount> mount;
    explicit Place(bool tmpfs)
    {
        if (tmpfs)
            mount.emplace(ScopedMount::tmpfs(dir.path(), "size=16m"));
    }
    bool ready() const { return !mount || mount->mounted(); }
    QString path() const { return dir.path(); }
};

// The outcome line the helper printed.
QByteArray Outcome(const QByteArray &said)
{
    const qsizetype at = said.indexOf("outcome ");
    return at < 0 ? QByteArray("<no outcome>: " + said) : said.mid(at + 8, said.indexOf('\n', at) - at - 8);
}

} // namespace

// The name of the file swapped, or its folder swapped for a link, while the file is copied to another
// file system for a move or a trash: the file swapped in is never removed, nor a file outside the
// checked folder; a copy made of a file that is no longer under its name is removed again.
TEST(FileActionRaces, ASwapDuringTheCopyNeverCostsAnotherFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    struct Case
    {
        const char *name;
        const char *action;
        bool swapFolder;        // else the file itself
        const char *outcome;    // what the action reports
        bool originalMoved;     // the checked file ends up in the target (or trash)
    };
    const Case cases[] = {
        {"move, file swapped", "move", false, "changed", false},
        {"move, folder swapped for a link", "move", true, "done", true},
        {"trash, file swapped", "trash", false, "changed", false},
        {"trash, folder swapped for a link", "trash", true, "done", true},
    };
    for (const Layout &layout : kLayouts) {
        for (const Case &c : cases) {
            const bool trash = QByteArray(c.action) == "trash";
            // A trash of a file on disk would go to the trash at the top of the disk: not the test's.
            if (trash && !layout.sourceOnTmpfs)
                continue;
            SCOPED_TRACE(std::string(layout.name) + ", " + c.name);
            Place source(layout.sourceOnTmpfs), target(layout.targetOnTmpfs);
            if (!source.ready() || !target.ready())
                GTEST_SKIP() << "cannot mount here";
            const TempDir outside;
            const QString checked = source.path() + QStringLiteral("/checked");
            ASSERT_TRUE(QDir().mkpath(checked + QStringLiteral("/Sub")));
            const QString file = checked + QStringLiteral("/Sub/a.bin");
            const QByteArray original = Content('o'), other = Content('x');
            {
                QFile out(file);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(original);
            }
            // The file at the end of the link that may be swapped in: it is never touched.
            const QString outsideFile = outside.write(QStringLiteral("Sub/a.bin"), other);
            // The trash of the source's own file system is unusable, so the file is copied to the
            // home trash, on the other file system.
            if (trash)
                QFile(source.path() + QStringLiteral("/.Trash-0")).open(QIODevice::WriteOnly);
            const QString home = target.path() + QStringLiteral("/home");
            const QString into = target.path() + QStringLiteral("/into");
            ASSERT_TRUE(QDir().mkpath(into));

            const QString verb = QString::fromLatin1(c.action);
            PacedAction action(trash ? QStringList{verb, checked, file} : QStringList{verb, checked, file, into},
                               home.toUtf8());
            ASSERT_TRUE(action.copying());
            const QString aside = checked + QStringLiteral("/Aside");
            if (c.swapFolder) {
                ASSERT_TRUE(QDir().rename(checked + QStringLiteral("/Sub"), aside));
                ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("Sub")), checked + QStringLiteral("/Sub")));
            } else {
                ASSERT_TRUE(QDir().mkpath(aside));
                ASSERT_TRUE(QFile::rename(file, aside + QStringLiteral("/a.bin")));
                QFile in(file);
                ASSERT_TRUE(in.open(QIODevice::WriteOnly));
                in.write(other);
            }
            const QByteArray said = action.finish();
            EXPECT_EQ(Outcome(said), QByteArray(c.outcome)) << said.toStdString();

            // Nothing outside the checked folder was touched, and a file swapped in stays.
            EXPECT_EQ(ReadFile(outsideFile), other);
            if (!c.swapFolder) {
                EXPECT_EQ(ReadFile(file), other);
            }
            const QString landed = trash ? home + QStringLiteral("/data/Trash/files/a.bin")
                                         : into + QStringLiteral("/a.bin");
            if (c.originalMoved) {
                EXPECT_EQ(ReadFile(landed), original);
                EXPECT_FALSE(QFile::exists(aside + QStringLiteral("/a.bin")));
            } else {
                EXPECT_EQ(ReadFile(aside + QStringLiteral("/a.bin")), original);
                EXPECT_FALSE(QFile::exists(landed));
                const QString empty = trash ? home + QStringLiteral("/data/Trash/info") : into;
                EXPECT_EQ(QDir(empty).entryList(QDir::Files | QDir::Hidden), QStringList{});
            }
        }
    }
}

// A trash killed while it copies a file to the home trash leaves the record that claimed the name
// without its file; the next trashing into that trash removes it, and no record of another program.
TEST(FileActionRaces, AKilledTrashLeavesNoHalfEntryAfterTheNextTrash)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    Place source(true);
    const TempDir home;
    if (!source.ready())
        GTEST_SKIP() << "cannot mount here";
    QFile(source.path() + QStringLiteral("/.Trash-0")).open(QIODevice::WriteOnly);
    const QString checked = source.path() + QStringLiteral("/checked");
    ASSERT_TRUE(QDir().mkpath(checked));
    const QString file = checked + QStringLiteral("/a.bin");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(Content('k'));
    }
    const QString info = home.file(QStringLiteral("data/Trash/info"));
    const QString files = home.file(QStringLiteral("data/Trash/files"));
    {
        PacedAction action({QStringLiteral("trash"), checked, file}, home.path().toUtf8());
        ASSERT_TRUE(action.copying());
        action.kill();
    }
    // The half entry the kill left, and one of another program's that is not this program's to judge.
    ASSERT_TRUE(QFile::exists(info + QStringLiteral("/a.bin.trashinfo")));
    ASSERT_FALSE(QFile::exists(files + QStringLiteral("/a.bin")));
    const QString foreign = home.write(QStringLiteral("data/Trash/info/foreign.txt.trashinfo"),
                                       "[Trash Info]\nPath=/elsewhere/foreign.txt\nDeletionDate=2020-01-01T00:00:00\n");
    EXPECT_EQ(ReadFile(file), Content('k'));

    const cdk::test::ScopedEnv homeEnv("HOME", home.path().toUtf8());
    const cdk::test::ScopedEnv dataEnv("XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8());
    const QString next = checked + QStringLiteral("/b.bin");
    {
        QFile out(next);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("next");
    }
    QString error;
    ASSERT_TRUE(cdk::platform::SystemTrash().moveToTrash(next, &error)) << error.toStdString();

    EXPECT_EQ(QDir(info).entryList(QDir::Files),
              (QStringList{QStringLiteral("b.bin.trashinfo"), QStringLiteral("foreign.txt.trashinfo")}));
    EXPECT_EQ(ReadFile(files + QStringLiteral("/b.bin")), "next");
    EXPECT_TRUE(QFile::exists(foreign));
    // Nothing of the killed run is left beside the trash's own folders.
    EXPECT_EQ(QDir(home.file(QStringLiteral("data/Trash"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("files"), QStringLiteral("info")}));
    EXPECT_EQ(ReadFile(file), Content('k'));
}
