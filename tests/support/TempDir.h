#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace cdk::test {

// A temporary folder that the test fills with real files; removed with its contents.
class TempDir final
{
public:
    TempDir();
    // A temporary folder inside `parent` (for tests that need a given file system).
    explicit TempDir(const QString &parent);

    QString path() const { return m_dir.path(); }
    QString file(const QString &relative) const { return m_dir.filePath(relative); }

    // Writes `content` to `relative`, creating parent folders; returns the full path.
    QString write(const QString &relative, const QByteArray &content = {}) const;
    // Creates the folder `relative` with its parents; returns the full path.
    QString mkdir(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// The whole content of a file; "<missing>" when it cannot be read, so a comparison shows why it failed.
QByteArray ReadFile(const QString &path);

// Sets an environment variable for the lifetime of the object and restores it afterwards.
class ScopedEnv final
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_hadOld;
};

// A scratch user of the desktop program: home, settings, catalogue and desktop entries all in a
// temporary folder, with the program file's path the session is named after.
struct ScratchUser
{
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().toUtf8()};
    ScopedEnv config{"XDG_CONFIG_HOME", home.file(QStringLiteral("config")).toUtf8()};
    ScopedEnv data{"XDG_DATA_HOME", home.file(QStringLiteral("data")).toUtf8()};
    QString program = home.mkdir(QStringLiteral("bin")) + QStringLiteral("/cdkorv");
    QString ini = home.file(QStringLiteral("config/cdkorv.INI"));
};

} // namespace cdk::test
