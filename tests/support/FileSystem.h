#pragma once

#include "core/NativeName.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <sys/mount.h>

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

} // namespace cdk::test
