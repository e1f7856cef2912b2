#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

namespace cdk::cli {

// The tool's connection to the outside world, replaceable so tests run commands in-process.
struct Streams
{
    std::function<void(const QString &)> out;         // results
    std::function<void(QByteArrayView)> outBytes;     // results that are bytes, not text; throws IoError
    std::function<void(const QString &)> err;         // messages and progress
    std::function<std::optional<QString>()> readLine; // an answer typed on standard input
    bool stdinIsTerminal = false;
    bool stderrIsTerminal = false;

    static Streams standard();
};

// One line read from `from`, without its line break; nothing once the input has ended.
std::optional<QString> ReadLine(std::FILE *from);

// Runs one command line (without the program name); returns the exit status 0, 1 or 2.
// `beforeCommand` runs once the line is understood and a command is about to run, and not for the
// tool's help, its version or a line it cannot make sense of: what only commands need is set up
// there.
int Run(const QStringList &args, Streams &io, const std::function<void()> &beforeCommand = {});

} // namespace cdk::cli
