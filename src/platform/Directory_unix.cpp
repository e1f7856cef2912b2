#include "platform/Directory.h"

#include "core/Error.h"
#include "platform/NativeName.h"


#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::platform {

namespace {

[[noreturn]] void failOn(const QString &folder, int error)
{
    throw IoError(QStringLiteral("Cannot read the folder %1: %2")
                      .arg(folder, QString::fromLocal8Bit(std::strerror(error))));
}

// Owns the directory stream, and with it the descriptor the entries are looked up through.
struct DirCloser
{
    DIR *dir;
    ~DirCloser() { closedir(dir); }
};

void describeFile(DirEntry &entry, const struct stat &st)
{
    entry.kind = EntryKind::File;
    entry.size = st.st_size;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    entry.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

} // namespace

std::vector<DirEntry> ListDirectory(const QString &folder)
{
    const int fd = open(ToNativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        failOn(folder, errno);
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int error = errno;
        close(fd);
        failOn(folder, error);
    }
    DirCloser closer{dir};

    struct stat own;
    if (fstat(fd, &own) != 0)
        failOn(folder, errno);

    std::vector<DirEntry> entries;
    for (;;) {
        errno = 0;
        const dirent *raw = readdir(dir);
        if (!raw) {
            if (errno != 0)
                failOn(folder, errno);
            break;
        }
        const char *name = raw->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;

        DirEntry entry;
        entry.name = FromNativeName(name);
        struct stat st;
        // Look at the entry itself first: a link must not turn into the folder it points to.
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entries.push_back(std::move(entry)); // vanished meanwhile: Other, never opened
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            if (fstatat(fd, name, &target, 0) == 0 && S_ISREG(target.st_mode))
                describeFile(entry, target);
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = EntryKind::Folder;
            entry.sameFileSystem = st.st_dev == own.st_dev;
        } else if (S_ISREG(st.st_mode)) {
            describeFile(entry, st);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString JoinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace cdk::platform
