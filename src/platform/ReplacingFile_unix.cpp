/*
 * Writes a hidden temporary file beside the target and renames it over the target only in commit,
 * after fsync and close. The destructor closes an open descriptor and removes the temporary file
 * unless commit succeeded.
 */
#include "platform/ReplacingFile.h"

#include "core/Error.h"
#include "core/NativeName.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {

ReplacingFile::ReplacingFile(const QString &target) : m_target(target)
{
    const QFileInfo info(target);
    // "/d/a.txt" gets names like "/d/.a.txt.00001f3a"; O_EXCL refuses a taken one, and only EEXIST
    // retries, up to 101 tries.
    for (int attempt = 0; m_fd < 0; ++attempt) {
        m_temp = ToNativeName(QStringLiteral("%1/.%2.%3")
                                  .arg(info.path(), info.fileName())
                                  .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        m_fd = ::open(m_temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && (errno != EEXIST || attempt == 100))
            fail(errno);
    }
    struct stat existing
    {
    };
    // stat follows links, so the mode of what the target points to is copied; a missing target
    // leaves 0666 less the umask.
    if (::stat(ToNativeName(target).constData(), &existing) == 0)
        ::fchmod(m_fd, existing.st_mode & 07777);
}

ReplacingFile::~ReplacingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_temp.constData());
}

void ReplacingFile::write(QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(m_fd, data, std::size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is reported as ENOSPC so the loop cannot spin.
        if (done <= 0)
            fail(done == 0 ? ENOSPC : errno);
        data += done;
        left -= done;
    }
}

void ReplacingFile::commit()
{
    if (::fsync(m_fd) != 0)
        fail(errno);
    // m_fd is -1 before close, so the destructor never closes it again, even when close fails.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        fail(errno);
    if (::rename(m_temp.constData(), ToNativeName(m_target).constData()) != 0)
        fail(errno);
    // Set only after the rename; until then the destructor removes the temporary file.
    m_committed = true;
}

void ReplacingFile::fail(int error) const
{
    throw IoError(QStringLiteral("Cannot write %1: %2")
                      .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace cdk::platform
