#include "duplicates/CheckedFileGuard.h"

#include "core/NativeName.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cdk {

namespace {

QString systemReason()
{
    return qt_error_string(errno);
}

} // namespace

CheckedFileGuard::CheckedFileGuard(QString checkedFolder, std::vector<CheckedFile> files)
    : m_folder(std::move(checkedFolder)), m_files(std::move(files))
{
}

std::optional<QString> CheckedFileGuard::changed(std::size_t index, const QString &path)
{
    const QString below = m_folder.endsWith(QLatin1Char('/')) ? m_folder : m_folder + QLatin1Char('/');
    if (index >= m_files.size() || !path.startsWith(below))
        return QStringLiteral("%1 was not among the checked files").arg(path);
    const CheckedFile &checked = m_files[index];

    // The checked folder is taken as the user named it; every folder below it must be a real one.
    platform::UniqueFd folder(
        ::open(ToNativeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return QStringLiteral("%1 cannot be reached any more: %2").arg(m_folder, systemReason());
    const QStringList parts = path.mid(below.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("%1 was not among the checked files").arg(path);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        platform::UniqueFd next(::openat(folder.get(), ToNativeName(parts[i]).constData(),
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            const bool link = errno == ELOOP || errno == ENOTDIR;
            return link ? QStringLiteral(
                              "%1 changed since the check: the folder %2 is no longer a real folder")
                              .arg(path, parts.mid(0, i + 1).join(QLatin1Char('/')))
                        : QStringLiteral("%1 cannot be reached any more: %2").arg(path, systemReason());
        }
        folder = std::move(next);
    }

    struct stat st;
    if (::fstatat(folder.get(), ToNativeName(parts.last()).constData(), &st, AT_SYMLINK_NOFOLLOW) !=
        0)
        return QStringLiteral("%1 is gone since the check").arg(path);
    const bool kindKept = checked.isLink ? S_ISLNK(st.st_mode) : S_ISREG(st.st_mode);
    const std::int64_t modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (!kindKept || std::uint64_t(st.st_dev) != checked.device || std::uint64_t(st.st_ino) != checked.inode)
        return QStringLiteral("%1 changed since the check: it was replaced by another file").arg(path);
    if ((!checked.isLink && st.st_size != checked.size) || modifiedNs != checked.modifiedNs)
        return QStringLiteral("%1 changed since the check: it was written to").arg(path);
    return std::nullopt;
}

} // namespace cdk
