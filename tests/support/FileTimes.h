#pragma once

#include "support/TempDir.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace cdk::test {

inline timespec ModifiedTime(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        throw std::runtime_error("cannot stat " + path.toStdString());
    return st.st_mtim;
}

inline void SetModifiedTime(const QString &path, timespec when)
{
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path.toStdString());
}

// Rewrites a file and puts its modification time back to the nanosecond, as `touch -r` does: what a
// decaying disk shows, a file whose bytes changed while nobody wrote to it.
inline void RewriteKeepingTime(const TempDir &disk, const QString &name, const QByteArray &content)
{
    const timespec before = ModifiedTime(disk.file(name));
    disk.write(name, content);
    SetModifiedTime(disk.file(name), before);
}

} // namespace cdk::test
