/*
 * Backs the test helpers. TempDir's constructors throw when QTemporaryDir could not make its
 * folder. write and mkdir resolve paths through file() and throw on failure. ReadFile returns
 * "<missing>" in place of an error. ScopedEnv records a variable's earlier state so its destructor
 * can restore it.
 */
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace cdk::test {

TempDir::TempDir()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
}

TempDir::TempDir(const QString &parent) : m_dir(parent + QStringLiteral("/cdkorv-test-XXXXXX"))
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder in " + parent.toStdString());
}

QString TempDir::write(const QString &relative, const QByteArray &content) const
{
    const QString full = file(relative);
    // The parent folders are made first so nested relative paths work; if that fails, the open
    // below fails and throws.
    QDir().mkpath(QFileInfo(full).path());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error("cannot write " + full.toStdString());
    return full;
}

QString TempDir::mkdir(const QString &relative) const
{
    const QString full = file(relative);
    if (!QDir().mkpath(full))
        throw std::runtime_error("cannot create " + full.toStdString());
    return full;
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// m_hadOld tells an unset variable from one set to empty, so the destructor unsets it instead of
// leaving it empty.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : m_name(name), m_old(qgetenv(name)), m_hadOld(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_hadOld)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

} // namespace cdk::test
