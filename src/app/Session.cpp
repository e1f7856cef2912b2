#include "app/Session.h"

#include "app/ExceptionLog.h"
#include "app/MenuCommand.h"
#include "core/Error.h"
#include "store/Catalogue.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace cdk {

Session::Session(const QString &programFilePath, const CatalogueOpener &open)
    : m_programFilePath(programFilePath),
      m_settingsFile(SettingsFilePath(QFileInfo(programFilePath).completeBaseName()))
{
    try {
        m_settings = LoadSettings(m_settingsFile);
        m_settingsLoaded = true;
        WriteInstallPath(programFilePath);
    } catch (const Error &e) {
        m_startError = e.message();
        AppendExceptionLog(programFilePath, m_startError);
        return;
    }
    try {
        SyncMenuCommand(m_settings.addToMenu, programFilePath);
    } catch (const Error &e) {
        // The entry is a convenience of the file manager; the catalogue is still worth opening.
        m_startNotice = e.message();
        AppendExceptionLog(programFilePath, m_startNotice);
    }
    try {
        m_catalogue = open ? open(m_settings.databasePath) : std::make_unique<Catalogue>(m_settings.databasePath);
    } catch (const Error &e) {
        // The window opens all the same; the user sees why the catalogue is missing.
        m_startError = e.message();
        AppendExceptionLog(programFilePath, m_startError);
    }
}

Session::~Session() = default;

std::unique_ptr<Catalogue> Session::switchCatalogue(const QString &databaseDirectory)
{
    if (databaseDirectory.trimmed().isEmpty())
        throw IoError(QStringLiteral("No folder was given for the database"));
    // Settings that failed to load are defaults standing in for the user's own, and must not be
    // written over them.
    if (!m_settingsLoaded)
        throw IoError(QStringLiteral("The settings file %1 could not be read at start, so no other place of the"
                                     " catalogue can be recorded in it")
                          .arg(m_settingsFile));
    if (!QDir().mkpath(databaseDirectory))
        throw IoError(QStringLiteral("The folder %1 cannot be created").arg(databaseDirectory));
    auto opened = std::make_unique<Catalogue>(databaseDirectory);
    Settings switched = m_settings;
    switched.databasePath = databaseDirectory;
    SaveSettings(switched, m_settingsFile);
    m_settings.databasePath = databaseDirectory;
    // A catalogue that failed at start is there now.
    m_startError.clear();
    return std::exchange(m_catalogue, std::move(opened));
}

bool Session::save() const
{
    if (!m_startError.isEmpty())
        return false;
    try {
        SaveSettings(m_settings, m_settingsFile);
        return true;
    } catch (const Error &e) {
        AppendExceptionLog(m_programFilePath, e.message());
        return false;
    }
}

} // namespace cdk
