#include "cli/Cli.h"
#include "cli/CommandLine.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using cdk::test::kWaitBound;
using cdk::test::TempDir;

namespace {

struct Answer
{
    int status = -1;
    QString out;
    QString err;
};

// The tool as a user starts it: the program `program` with `args`.
Answer Started(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    Answer answer;
    if (!process.waitForFinished(int(kWaitBound.count())))
        return answer;
    answer.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    answer.out = QString::fromUtf8(process.readAllStandardOutput());
    answer.err = QString::fromUtf8(process.readAllStandardError());
    return answer;
}

// The tool run in this process, as the program that runs the commands runs it.
Answer InProcess(const QStringList &args)
{
    Answer answer;
    cdk::cli::Streams io;
    io.out = [&answer](const QString &text) { answer.out += text; };
    io.outBytes = [](QByteArrayView) {};
    io.err = [&answer](const QString &text) { answer.err += text; };
    io.readLine = [] { return std::optional<QString>(); };
    answer.status = cdk::cli::Run(args, io);
    return answer;
}

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A copy of a built program in `folder`, as an installation would put it there.
QString CopyProgram(const QString &program, const QString &folder)
{
    QDir().mkpath(folder);
    const QString copy = QDir(folder).filePath(QFileInfo(program).fileName());
    if (!QFile::copy(program, copy))
        return {};
    QFile::setPermissions(copy, QFile::permissions(program));
    return copy;
}

} // namespace

// What the launcher answers itself (version, help) and what it hands on are the same as what the
// tool says when it reads the whole line: same exit status, same output, same messages.
TEST(Launcher, AnswersEveryLineAsTheToolItself)
{
    TempDir empty;
    const QString missing = empty.path() + QStringLiteral("/none");
    std::vector<QStringList> lines{
        {QStringLiteral("--version")},
        {QStringLiteral("--help")},
        {QStringLiteral("-h")},
        {QStringLiteral("--db"), missing, QStringLiteral("--help")},
        {QStringLiteral("--help"), QStringLiteral("--version")},
        {QStringLiteral("search"), QStringLiteral("--help"), QStringLiteral("--no-such-option")},
        {QStringLiteral("--db"), QStringLiteral("--version")},
        {},
        {QStringLiteral("--db")},
        {QStringLiteral("--db"), QString(), QStringLiteral("info")},
        {QStringLiteral("--help"), QStringLiteral("frobnicate")},
        {QStringLiteral("search"), QStringLiteral("--version")},
        {QStringLiteral("--bogus")},
        {QStringLiteral("--db"), missing, QStringLiteral("info")},
        {QStringLiteral("--db"), missing, QStringLiteral("search"), QStringLiteral("--"),
         QStringLiteral("--help-me")},
    };
    for (const cdk::cli::CommandSpec &command : cdk::cli::Commands())
        lines.push_back({Text(command.name), QStringLiteral("--help")});
    for (const QStringList &line : lines) {
        const Answer started = Started(QStringLiteral(CDK_CLI_BINARY), line);
        const Answer inProcess = InProcess(line);
        const std::string what = line.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(started.status, inProcess.status) << what << ": " << started.err.toStdString();
        EXPECT_EQ(started.out, inProcess.out) << what;
        EXPECT_EQ(started.err, inProcess.err) << what;
    }
}

// Each command of the table has code behind it: its own options are read, not refused as a
// command the tool cannot run.
TEST(Launcher, EveryCommandOfTheTableRuns)
{
    for (const cdk::cli::CommandSpec &command : cdk::cli::Commands()) {
        const Answer answer = InProcess({Text(command.name), QStringLiteral("--no-such-option")});
        EXPECT_EQ(answer.status, 2) << command.name;
        EXPECT_TRUE(answer.err.contains(QStringLiteral("unknown option '--no-such-option'")))
            << answer.err.toStdString();
    }
}

// The version and the help need nothing but the launcher; every command needs the program that
// runs the commands, beside the launcher or where an installation puts it, and says so when it is
// not there.
TEST(Launcher, FindsTheCommandsBesideItOrInTheProgramsFolderAndSaysWhenTheyAreMissing)
{
    TempDir install;
    const QString launcher =
        CopyProgram(QStringLiteral(CDK_CLI_BINARY), install.path() + QStringLiteral("/bin"));
    ASSERT_FALSE(launcher.isEmpty());
    const QStringList info{QStringLiteral("--db"), install.path(), QStringLiteral("info")};

    const Answer version = Started(launcher, {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, Text(cdk::cli::VersionText()));
    const Answer help = Started(launcher, {QStringLiteral("dupes"), QStringLiteral("--help")});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("FOLDER [--trash | --move DIR | --copy DIR]")));

    const Answer alone = Started(launcher, info);
    EXPECT_EQ(alone.status, 1);
    EXPECT_TRUE(alone.out.isEmpty());
    EXPECT_TRUE(alone.err.startsWith(QStringLiteral("cdkorv-cli: cannot start cdkorv-cli-commands: ")))
        << alone.err.toStdString();

    const QString programsFolder =
        QDir::cleanPath(install.path() + QStringLiteral("/bin/") + QStringLiteral(CDK_MODULE_DIR));
    ASSERT_NE(programsFolder, QFileInfo(launcher).path());
    ASSERT_FALSE(CopyProgram(QStringLiteral(CDK_CLI_COMMANDS_BINARY), programsFolder).isEmpty());
    const Answer installed = Started(launcher, info);
    EXPECT_EQ(installed.status, 1);
    EXPECT_EQ(installed.err,
              QStringLiteral("cdkorv-cli: info: there is no catalogue in %1 (add a volume first)\n")
                  .arg(install.path()));

    // A program of that name that cannot be started is no reason to look further.
    ASSERT_TRUE(QFile::setPermissions(QDir(programsFolder).filePath(QStringLiteral("cdkorv-cli-commands")),
                                      QFile::ReadOwner));
    const Answer unstartable = Started(launcher, info);
    EXPECT_EQ(unstartable.status, 1);
    EXPECT_TRUE(unstartable.err.startsWith(QStringLiteral("cdkorv-cli: cannot start cdkorv-cli-commands: ")))
        << unstartable.err.toStdString();
}
