#include "cli/Cli.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    cdk::cli::Streams streams = cdk::cli::Streams::standard();
    return cdk::cli::Run(args, streams);
}
