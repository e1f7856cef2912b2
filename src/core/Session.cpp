/*
 * Holds the desktop program's settings and catalogue for its run, and logs failures beside the
 * program file. The constructor catches only Error, so other exceptions still escape it.
 */
#include "core/Session.h"

#include "core/Error.h"
#include "store/Catalogue.h"

#include <QFile>
#include <QFileInfo>

namespace cdk {

void AppendExceptionLog(const QString &programFilePath, const QString &message)
{
    const QFileInfo program(programFilePath);
    // Example: "/opt/cdk/cdk.bin" logs to "/opt/cdk/cdk.log"; the last suffix is dropped.
    QFile log(program.path() + QLatin1Char('/') + program.completeBaseName() + QStringLiteral(".log"));
    // When the log cannot be opened, the entry is dropped without any report.
    if (log.open(QIODevice::Append))
        log.write((QStringLiteral("<Exception>") + message + QStringLiteral("</Exception>")).toUtf8());
}

Session::Session(const QString &programFilePath)
    : m_programFilePath(programFilePath),
      m_settingsFile(SettingsFilePath(QFileInfo(programFilePath).completeBaseName()))
{
    // Settings load first because the catalogue's path comes from them; a throw skips the later
    // steps and leaves catalogue() null.
    try {
        m_settings = LoadSettings(m_settingsFile);
        WriteInstallPath(programFilePath);
        m_catalogue = std::make_unique<Catalogue>(m_settings.databasePath);
    } catch (const Error &e) {
        // The window opens all the same; the user sees why the catalogue is missing.
        m_startError = e.message();
        AppendExceptionLog(programFilePath, m_startError);
    }
}

Session::~Session() = default;

bool Session::save() const
{
    try {
        SaveSettings(m_settings, m_settingsFile);
        return true;
    } catch (const Error &e) {
        AppendExceptionLog(m_programFilePath, e.message());
        return false;
    }
}

} // namespace cdk
