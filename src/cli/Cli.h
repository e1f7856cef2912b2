#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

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

// Runs one command line (without the program name); returns the exit status 0, 1 or 2.
int Run(const QStringList &args, Streams &io);

} // namespace cdk::cli
