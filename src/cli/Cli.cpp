#include "cli/Cli.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace cdk::cli {

Streams Streams::standard()
{
    Streams s;
    s.out = [](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    };
    s.err = [](const QString &text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    };
    s.readLine = []() -> std::optional<QString> {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        return QString::fromStdString(line);
    };
    s.stdinIsTerminal = isatty(STDIN_FILENO) == 1;
    s.stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    return s;
}

int Run(const QStringList &args, Streams &io)
{
    Q_UNUSED(args);
    io.err(QStringLiteral("cdkorv-cli: no command\n"));
    return 2;
}

} // namespace cdk::cli
