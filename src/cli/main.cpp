#include "cli/Cli.h"
#include "core/NativeName.h"

#include <QtGlobal>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace {

// Qt's own chatter (such as a trash folder it could not use before it found another) would only
// confuse a terminal user; every failure that matters reaches the user through the tool's messages.
void QuietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "cdkorv-cli: %s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(QuietQtMessages);
    // A path given on the command line is bytes like any file name: taken as they are, not
    // decoded (and perhaps changed) as text.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << cdk::FromNativeName(argv[i]);
    cdk::cli::Streams streams = cdk::cli::Streams::standard();
    // The commands take the user's locale (the system's messages in the user's language). None of
    // them needs an application object: its event dispatcher alone would cost more than a search.
    const int status = cdk::cli::Run(args, streams, [] { std::setlocale(LC_ALL, ""); });
    // Results still buffered go out now; a full disk or a closed pipe is a failure, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        fprintf(stderr, "cdkorv-cli: cannot write to standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
