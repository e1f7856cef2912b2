/*
 * Installs and removes a desktop entry that lets file managers start the program on a chosen
 * folder. The Exec value is built in two layers: quotedExecArgument quotes the program path by the
 * Exec rules, then escapedValue applies the general string escapes over the whole line, so one
 * backslash in the path ends up as four in the file. SyncMenuCommand compares the wanted state
 * with whether the file exists, and installs or removes only when they differ.
 */
#include "app/MenuCommand.h"

#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace cdk {

namespace {

QString dataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share.
    return QDir::isAbsolutePath(configured) ? configured : QDir::homePath() + QLatin1String("/.local/share");
}

// One argument of an Exec key: quoted, with the characters a quoted argument reserves escaped, and
// '%' doubled so that a file manager does not take part of the path for a field code.
QString quotedExecArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        // For example, /data/100%/app becomes "/data/100%%/app".
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    return quoted + u'"';
}

// The escapes of a string value in a desktop entry, applied over the Exec quoting.
QString escapedValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QLatin1String("\\\\");
            break;
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

QString MenuCommandFile()
{
    return dataHome() + QLatin1String("/applications/cdkorv-scan-folder.desktop");
}

bool IsMenuCommandInstalled()
{
    return QFileInfo::exists(MenuCommandFile());
}

void InstallMenuCommand(const QString &programFilePath)
{
    const QString file = MenuCommandFile();
    // %f is the field code that the file manager replaces with the path of the chosen folder.
    const QString exec = quotedExecArgument(programFilePath) + QLatin1String(" %f");
    const QString entry = QLatin1String("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Scan for dupicates...\n"
                                        "Icon=cdkorv\n"
                                        "Exec=") +
                          escapedValue(exec) +
                          QLatin1String("\n"
                                        "MimeType=inode/directory;\n"
                                        "NoDisplay=true\n"
                                        "Terminal=false\n");
    QDir().mkpath(QFileInfo(file).path());
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(entry.toUtf8()) < 0 || !out.commit())
        throw IoError(QStringLiteral("Cannot write the folder command %1: %2").arg(file, out.errorString()));
}

void RemoveMenuCommand() noexcept
{
    QFile::remove(MenuCommandFile());
}

void SyncMenuCommand(bool wanted, const QString &programFilePath)
{
    const bool installed = IsMenuCommandInstalled();
    if (wanted && !installed)
        InstallMenuCommand(programFilePath);
    else if (!wanted && installed)
        RemoveMenuCommand();
}

} // namespace cdk
