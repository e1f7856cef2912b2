#pragma once

#include "core/Settings.h"

#include <QString>

#include <memory>

namespace cdk {

class Catalogue;

// Appends one entry to the exception log beside the program file (its path with ".log"):
// "<Exception>", the message, "</Exception>", with nothing between entries. Never fails.
void AppendExceptionLog(const QString &programFilePath, const QString &message);

// What the desktop program holds from start to end: its settings and the open catalogue.
class Session final
{
public:
    // Loads the settings named after the program file, records the install path and opens the
    // catalogue. A failure does not stop the start: it is logged and kept in startError().
    explicit Session(const QString &programFilePath);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    Settings &settings() { return m_settings; }
    Catalogue *catalogue() const { return m_catalogue.get(); }
    const QString &startError() const { return m_startError; }
    QString settingsFile() const { return m_settingsFile; }

    // Writes every setting back; at a normal end only. A failure goes to the exception log and
    // gives false.
    bool save() const;

private:
    QString m_programFilePath;
    QString m_settingsFile;
    Settings m_settings;
    std::unique_ptr<Catalogue> m_catalogue;
    QString m_startError;
};

} // namespace cdk
