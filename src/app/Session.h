#pragma once

#include "core/Settings.h"

#include <QString>

#include <functional>
#include <memory>

namespace cdk {

class Catalogue;

// What the desktop program holds from start to end: its settings and the open catalogue.
class Session final
{
public:
    // Opens the catalogue of a database directory, creating it when missing.
    using CatalogueOpener = std::function<std::unique_ptr<Catalogue>(const QString &databaseDirectory)>;

    // Loads the settings named after the program file, records the install path, brings the
    // folder entry of file managers in line with [Other] AddToMenu and opens the catalogue, through
    // `open` when given (which may show an upgrade). A failure does not stop the start: it is logged
    // and kept in startError() or startNotice().
    explicit Session(const QString &programFilePath, const CatalogueOpener &open = {});
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }
    Catalogue *catalogue() const { return m_catalogue.get(); }
    const QString &programFilePath() const { return m_programFilePath; }
    // Why the settings or the catalogue could not be had; empty after a good start.
    const QString &startError() const { return m_startError; }
    // A start step that failed without touching settings or catalogue (the file-manager entry).
    const QString &startNotice() const { return m_startNotice; }
    QString settingsFile() const { return m_settingsFile; }

    // Makes the catalogue in `databaseDirectory` the session's: the one there, or a new, empty one
    // (the folder is made when missing). It becomes [Database] Path, and the settings file is written
    // at once so that the command-line tool follows without waiting for the end. The new one is opened
    // before the old is let go, so every command works in one place: when it cannot be opened or the
    // settings not written, nothing changes and Error is thrown.
    // Returns the old catalogue, still open, for the caller to close once everything that held it
    // (the main window's tree and list) has let it go.
    std::unique_ptr<Catalogue> switchCatalogue(const QString &databaseDirectory);

    // Writes every setting back; at a normal end only. After a failed start nothing is written,
    // since the values in memory may be defaults standing in for the user's own. A failure goes to
    // the exception log; both give false.
    bool save() const;

private:
    QString m_programFilePath;
    QString m_settingsFile;
    Settings m_settings;
    std::unique_ptr<Catalogue> m_catalogue;
    QString m_startError;
    QString m_startNotice;
    bool m_settingsLoaded = false;
};

} // namespace cdk
