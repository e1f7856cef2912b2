// The file-manager entry and the exception log, on real files in temporary folders.

#include "app/ExceptionLog.h"
#include "app/MenuCommand.h"
#include "core/Error.h"
#include "support/TempDir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using cdk::test::ReadFile;
using cdk::test::ScopedEnv;
using cdk::test::TempDir;

namespace {

// The value of a key of the entry, with the string escapes of a desktop entry undone.
QString entryValue(const QString &file, const QString &key)
{
    // Reads the whole file and takes the first line starting with the key followed by '=', so
    // "Name" matches neither "GenericName=" nor "Name[xx]="; an absent key gives an empty string.
    const QStringList lines = QString::fromUtf8(ReadFile(file)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        const QString raw = line.mid(key.size() + 1);
        QString value;
        // Backslash-n, -t and -r become the control characters; any other escaped character is
        // kept without its backslash, and a backslash at the very end is kept as it is. For
        // example, a\tb gives a, a tab, then b.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                value += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next == u'r' ? QChar(u'\r') : next;
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return {};
}

// Splits an Exec value into arguments the way a file manager does: quoted arguments with their
// backslash escapes, "%%" for a percent sign, field codes kept as they are.
QStringList execArguments(const QString &exec)
{
    // Example: "/opt/cd korvanite/bin/cdkorv" %f splits into the unquoted path and %f.
    QStringList arguments;
    QString current;
    bool quoted = false;
    // Marks that an argument has begun, so a pair of empty quotes still yields an empty argument
    // while runs of spaces yield none.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // Backslash escapes count only inside quotes; outside them a backslash is an ordinary
            // character.
            if (c == u'\\' && i + 1 < exec.size())
                current += exec[++i];
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u' ') {
            if (any)
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments << current;
    // %% is undone after splitting and on every argument, so a path containing 100% written as
    // 100%% compares equal to the original.
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

class MenuCommandTest : public ::testing::Test
{
protected:
    TempDir home;
    // Declared after home, so it is built after it; it points XDG_DATA_HOME at home/data, where
    // the entry is expected under applications.
    ScopedEnv dataHome{"XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8()};
};

TEST_F(MenuCommandTest, InstalledEntryIsValidAndStartsTheProgramWithTheFolderAsOneArgument)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Fails rather than skips when the validator is not installed.
    ASSERT_FALSE(validator.isEmpty()) << "desktop-file-utils is one of the test packages";
    // Program paths a file manager must not split or expand.
    const QStringList programs = {
        QStringLiteral("/opt/cd korvanite/bin/cdkorv"),
        QStringLiteral("/home/o'neil/\"quoted\" $HOME `cmd` 100%/back\\slash/cdkorv"),
        QStringLiteral("/usr/bin/cdkorv"),
    };
    // Each path is installed over the previous entry. The entry must pass desktop-file-validate,
    // and its Exec must split back into exactly the path and %f.
    for (const QString &program : programs) {
        SCOPED_TRACE(program.toStdString());
        cdk::InstallMenuCommand(program);
        ASSERT_TRUE(cdk::IsMenuCommandInstalled());
        EXPECT_EQ(cdk::MenuCommandFile(), home.file(QStringLiteral("data/applications/cdkorv-scan-folder.desktop")));

        QProcess validate;
        validate.start(validator, {cdk::MenuCommandFile()});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                          << validate.readAllStandardError().toStdString();

        EXPECT_EQ(entryValue(cdk::MenuCommandFile(), QStringLiteral("Name")), QStringLiteral("Scan for dupicates..."));
        EXPECT_EQ(entryValue(cdk::MenuCommandFile(), QStringLiteral("MimeType")), QStringLiteral("inode/directory;"));
        EXPECT_EQ(execArguments(entryValue(cdk::MenuCommandFile(), QStringLiteral("Exec"))),
                  (QStringList{program, QStringLiteral("%f")}));
    }
    cdk::RemoveMenuCommand();
    EXPECT_FALSE(cdk::IsMenuCommandInstalled());
    EXPECT_FALSE(QFile::exists(cdk::MenuCommandFile()));
}

TEST_F(MenuCommandTest, SyncInstallsOrRemovesOnlyWhenTheSettingDiffers)
{
    struct Case
    {
        bool wanted;
        bool installedBefore;
    };
    const QByteArray ownEntry = "[Desktop Entry]\nType=Application\nName=Scan for dupicates...\nExec=/old/place/cdkorv %f\n";
    // Covers all four combinations of wanted and already installed, and each case starts from a
    // removed entry.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << ", installed before " << c.installedBefore);
        cdk::RemoveMenuCommand();
        if (c.installedBefore)
            home.write(QStringLiteral("data/applications/cdkorv-scan-folder.desktop"), ownEntry);
        cdk::SyncMenuCommand(c.wanted, QStringLiteral("/new/place/cdkorv"));
        EXPECT_EQ(cdk::IsMenuCommandInstalled(), c.wanted);
        // An entry already there counts as installed whatever program it names: it is left alone.
        if (c.wanted && c.installedBefore) {
            EXPECT_EQ(ReadFile(cdk::MenuCommandFile()), ownEntry);
        }
        if (c.wanted && !c.installedBefore) {
            EXPECT_TRUE(ReadFile(cdk::MenuCommandFile()).contains("/new/place/cdkorv"));
        }
    }
}

TEST_F(MenuCommandTest, AnEntryThatCannotBeWrittenIsAnError)
{
    // A plain file where the applications folder belongs makes the entry impossible to write, so
    // the install throws IoError and nothing counts as installed.
    home.write(QStringLiteral("data/applications"), "a file where the folder should be");
    EXPECT_THROW(cdk::InstallMenuCommand(QStringLiteral("/usr/bin/cdkorv")), cdk::IoError);
    EXPECT_FALSE(cdk::IsMenuCommandInstalled());
}

TEST(ExceptionLogTest, EntriesFollowEachOtherWithoutSeparatorsBesideAWritableProgram)
{
    TempDir dir;
    const QString program = dir.mkdir(QStringLiteral("bin")) + QStringLiteral("/cdkorv");
    // Three appends beside the program: the log is the program path plus .log, and each entry is
    // wrapped in Exception tags and joined with no separator. A newline inside a message is kept.
    for (const char *message : {"first", "second\nline", "third"})
        cdk::AppendExceptionLog(program, QString::fromUtf8(message));
    EXPECT_EQ(cdk::ExceptionLogPath(program), dir.file(QStringLiteral("bin/cdkorv.log")));
    EXPECT_EQ(ReadFile(dir.file(QStringLiteral("bin/cdkorv.log"))),
              QByteArray("<Exception>first</Exception><Exception>second\nline</Exception><Exception>third</Exception>"));
}

TEST(ExceptionLogTest, AProgramFolderThatCannotBeWrittenLogsIntoTheUsersStateFolder)
{
    TempDir dir;
    // A folder the log cannot be put in, whoever runs the test: it is a file.
    dir.write(QStringLiteral("installed"), "not a folder");
    const QString program = dir.file(QStringLiteral("installed/cdkorv"));
    struct Case
    {
        QByteArray stateHome;
        QString expected;
    };
    // An absolute XDG_STATE_HOME is used as given, while an empty or relative one falls back to
    // HOME/.local/state; in both cases the log goes into a cdkorv folder there.
    const Case cases[] = {
        {dir.file(QStringLiteral("state")).toUtf8(), dir.file(QStringLiteral("state/cdkorv/cdkorv.log"))},
        {"", dir.file(QStringLiteral("home/.local/state/cdkorv/cdkorv.log"))},
        {"relative/state", dir.file(QStringLiteral("home/.local/state/cdkorv/cdkorv.log"))},
    };
    ScopedEnv home("HOME", dir.file(QStringLiteral("home")).toUtf8());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stateHome.toStdString());
        ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        // The empty and relative cases share one path, so the log is removed first and the read
        // must find only this case's entry.
        QFile::remove(c.expected);
        cdk::AppendExceptionLog(program, QStringLiteral("disk full"));
        EXPECT_EQ(cdk::ExceptionLogPath(program), c.expected);
        EXPECT_EQ(ReadFile(c.expected), QByteArray("<Exception>disk full</Exception>"));
    }
}

} // namespace
