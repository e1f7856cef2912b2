#pragma once

#include "core/NativeName.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cdk::test {

// A small tmpfs of the test's own inside `folder`: another file system to move to, or a really full
// disk. Mounting needs root (CAP_SYS_ADMIN); check mounted() and skip otherwise.
class TmpfsMount final
{
public:
    TmpfsMount(const QString &folder, const char *size)
        : m_folder(ToNativeName(folder)),
          m_mounted(::mount("tmpfs", m_folder.constData(), "tmpfs", 0,
                            (QByteArray("size=") + size).constData()) == 0)
    {
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted;
};

// The names in `folder` exactly as the system keeps them, hidden ones too, sorted.
inline std::vector<QByteArray> RawEntries(const QString &folder)
{
    std::vector<QByteArray> names;
    if (DIR *dir = ::opendir(ToNativeName(folder).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Creates a file under a name given as the system's bytes (so names that are not UTF-8 can be made);
// returns its path as the program carries it.
inline QString WriteRaw(const QByteArray &folder, const QByteArray &name, const QByteArray &content)
{
    const QByteArray path = folder + "/" + name;
    const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
        return {};
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return written ? FromNativeName(path) : QString();
}

// ReadFile for a path in the system's bytes, which QFile would not keep.
inline QByteArray ReadRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    QByteArray content;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, got);
    ::close(fd);
    return content;
}

inline bool Exists(const QByteArray &path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

// A home of the test's own, so that nothing lands in the real trash.
struct TestHome
{
    explicit TestHome(const TempDir &dir)
        : home(dir.mkdir(QStringLiteral("home"))), homeVariable("HOME", ToNativeName(home)),
          dataVariable("XDG_DATA_HOME", ToNativeName(home + QStringLiteral("/.local/share"))),
          trash(home + QStringLiteral("/.local/share/Trash"))
    {
    }
    QString home;
    ScopedEnv homeVariable;
    ScopedEnv dataVariable;
    QString trash;
};

} // namespace cdk::test
