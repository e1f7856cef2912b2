/*
 * Works out where a program's exception log goes and appends entries to it. AppendExceptionLog
 * looks the path up through ExceptionLogPath on every call, so whether the program folder is
 * writable at that moment decides where each entry lands.
 */
#include "app/ExceptionLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace cdk {

namespace {

QString stateFolder()
{
    const QString configured = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative value is no valid base directory; it would put the log wherever the program started.
    const QString base = QDir::isAbsolutePath(configured) ? configured
                                                          : QDir::homePath() + QLatin1String("/.local/state");
    return base + QLatin1String("/cdkorv");
}

} // namespace

QString ExceptionLogPath(const QString &programFilePath)
{
    const QFileInfo program(programFilePath);
    // completeBaseName drops only the last suffix, so /opt/x/cdkorv.bin gives cdkorv.log.
    const QString name = program.completeBaseName() + QLatin1String(".log");
    const QFileInfo folder(program.path());
    if (folder.isDir() && folder.isWritable())
        return program.path() + QLatin1Char('/') + name;
    return stateFolder() + QLatin1Char('/') + name;
}

void AppendExceptionLog(const QString &programFilePath, const QString &message)
{
    const QString path = ExceptionLogPath(programFilePath);
    // The state folder may not exist yet; if mkpath fails, the open below fails too and the entry
    // is dropped.
    QDir().mkpath(QFileInfo(path).path());
    QFile log(path);
    if (log.open(QIODevice::Append))
        log.write((QLatin1String("<Exception>") + message + QLatin1String("</Exception>")).toUtf8());
}

} // namespace cdk
