#include "cli/Cli.h"

#include "cli/Command.h"
#include "cli/CommandLine.h"
#include "core/NativeName.h"
#include "platform/Process.h"

#include <QStringList>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cdk::cli {

namespace {

using Runner = int (*)(Context &);

// The code behind each command of the command line's table.
Runner RunnerOf(std::string_view command)
{
    static constexpr std::pair<std::string_view, Runner> kRunners[] = {
        {"info", RunInfo},       {"add", RunAdd},       {"update", RunUpdate},
        {"volumes", RunVolumes}, {"dupes", RunDupes},   {"missing", RunMissing},
        {"history", RunHistory}, {"undo", RunUndo},     {"search", RunSearch},
        {"export", RunExport},   {"import", RunImport}, {"delete-volume", RunDeleteVolume},
        {"verify", RunVerify},   {"report", RunReport}, {"check", RunCheck},
        {"clear", RunClear},
    };
    for (const auto &[name, runner] : kRunners) {
        if (name == command)
            return runner;
    }
    return nullptr;
}

bool Lists(std::initializer_list<std::string_view> options, const QString &arg)
{
    return std::any_of(options.begin(), options.end(), [&arg](std::string_view option) {
        return arg == QLatin1StringView(option.data(), qsizetype(option.size()));
    });
}

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

std::optional<QString> ReadLine(std::FILE *from)
{
    // The C library's stream, not std::cin: the C++ streams would be set up at every start of the
    // tool, for the rare command that asks a question.
    std::string line;
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, from)) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            return QString::fromStdString(line);
        }
    }
    // The last line may end without a line break; nothing at all is the end of the input.
    if (line.empty())
        return std::nullopt;
    return QString::fromStdString(line);
}

Streams Streams::standard()
{
    Streams s;
    // File names go out with their own bytes, also those that are not UTF-8, so that a script can
    // hand a printed path back to the system; a terminal shows its own replacement for them.
    // Results are not flushed line by line: a search that prints a million names would make a million
    // system calls. The C library flushes a terminal at each line anyway; a pipe or file is flushed
    // when full, before a question is read and at the end (main checks that last write).
    s.out = [](const QString &text) {
        const QByteArray bytes = ToNativeName(text);
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
    };
    s.outBytes = [](QByteArrayView bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != std::size_t(bytes.size()) ||
            std::fflush(stdout) != 0)
            throw IoError(QStringLiteral("Cannot write to standard output: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
    };
    s.err = [](const QString &text) {
        const QByteArray bytes = ToNativeName(text);
        std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    };
    s.readLine = []() -> std::optional<QString> {
        std::fflush(stdout);
        return ReadLine(stdin);
    };
    s.stdinIsTerminal = platform::IsTerminal(platform::StandardStream::Input);
    s.stderrIsTerminal = platform::IsTerminal(platform::StandardStream::Error);
    return s;
}

int Run(const QStringList &args, Streams &io, const std::function<void()> &beforeCommand)
{
    Context context{io, {}, {}, {}, false, false, {}};
    bool commandKnown = false;
    try {
        // Read as the bytes they were given, as the tool's launcher reads them.
        std::vector<QByteArray> bytes;
        bytes.reserve(std::size_t(args.size()));
        for (const QString &arg : args)
            bytes.push_back(ToNativeName(arg));
        const std::vector<std::string_view> views(bytes.begin(), bytes.end());
        const CommandLine line = ReadCommandLine(views);
        if (line.command) {
            context.command = Text(line.command->name);
            commandKnown = true;
        }
        switch (line.outcome) {
        case CommandLine::Outcome::Version:
            io.out(Text(VersionText()));
            return 0;
        case CommandLine::Outcome::ToolHelp:
            io.out(Text(ToolHelp()));
            return 0;
        case CommandLine::Outcome::CommandHelp:
            io.out(Text(CommandHelp(*line.command)));
            return 0;
        case CommandLine::Outcome::DatabaseNeedsFolder:
            throw UsageError(QStringLiteral("--db needs a folder"));
        case CommandLine::Outcome::UnknownCommand:
            throw UsageError(QStringLiteral("unknown command '%1'").arg(args[line.problemAt]));
        case CommandLine::Outcome::NoCommand:
            throw UsageError(QStringLiteral("no command given"));
        case CommandLine::Outcome::UnknownOption:
            throw UsageError(QStringLiteral("unknown option '%1'").arg(args[line.problemAt]));
        case CommandLine::Outcome::RunCommand:
            break;
        }
        const CommandSpec &command = *line.command;
        const Runner run = RunnerOf(command.name);
        if (!run)
            throw Error(QStringLiteral("the command has no code behind it"));
        if (line.databaseAt >= 0)
            context.databaseOption = args[line.databaseAt];
        for (std::size_t i = 0; i < line.rest.size(); ++i) {
            const QString &arg = args[line.rest[i]];
            if (arg == QLatin1String("--")) {
                for (std::size_t j = i + 1; j < line.rest.size(); ++j)
                    context.args << args[line.rest[j]];
                break;
            }
            if (arg.startsWith(QLatin1String("--"))) {
                if (Lists(command.valueOptions, arg)) {
                    if (++i == line.rest.size())
                        throw UsageError(QStringLiteral("%1 needs a value").arg(arg));
                    context.options.insert(arg, args[line.rest[i]]);
                } else if (arg == QLatin1String("--json") || Lists(command.flags, arg)) {
                    context.options.insert(arg, QString());
                } else {
                    throw UsageError(QStringLiteral("unknown option '%1'").arg(arg));
                }
            } else {
                context.args << arg;
            }
        }
        context.json = context.has("--json");
        context.yes = context.has("--yes");
        if (context.args.size() < command.minArgs)
            throw UsageError(QStringLiteral("missing argument: %1").arg(Text(command.usage)));
        if (context.args.size() > command.maxArgs)
            throw UsageError(QStringLiteral("too many arguments: %1")
                                 .arg(context.args.mid(command.maxArgs).join(QLatin1Char(' '))));
        if (beforeCommand)
            beforeCommand();
        return run(context);
    } catch (const UsageError &e) {
        io.err(QStringLiteral("cdkorv-cli: %1\nTry 'cdkorv-cli %2--help'.\n")
                   .arg(e.message(), commandKnown ? context.command + QLatin1Char(' ') : QString()));
        return 2;
    } catch (const Error &e) {
        io.err(QStringLiteral("cdkorv-cli: %1: %2\n").arg(context.command, e.message()));
        return 1;
    } catch (const std::exception &e) {
        io.err(QStringLiteral("cdkorv-cli: %1: %2\n").arg(context.command, QString::fromLocal8Bit(e.what())));
        return 1;
    }
}

} // namespace cdk::cli
