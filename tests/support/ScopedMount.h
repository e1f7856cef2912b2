#pragma once

#include "support/Waiting.h"

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <sys/mount.h>

namespace cdk::test {

// A mount made by a test and undone when the object goes. Tests run as root; where mounting is
// not allowed (a container without the right), mounted() is false and the test skips.
class ScopedMount final
{
public:
    // A tmpfs of `options` (such as "size=64k") on `target`.
    static ScopedMount tmpfs(const QString &target, const char *options)
    {
        return ScopedMount(target,
                           mount("cdkorv-test", target.toUtf8().constData(), "tmpfs", 0, options) == 0);
    }
    // `source` bound onto `target`: the same file system seen through a second mount.
    static ScopedMount bind(const QString &source, const QString &target)
    {
        return ScopedMount(target, mount(source.toUtf8().constData(), target.toUtf8().constData(), nullptr,
                                         MS_BIND, nullptr) == 0);
    }
    // `source` bound onto `target` read-only, as a disc or another user's files are: root ignores
    // permission bits, a read-only mount it cannot write through.
    static ScopedMount readOnlyBind(const QString &source, const QString &target)
    {
        ScopedMount bound = bind(source, target);
        if (bound.mounted() && mount(nullptr, bound.target().constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                     nullptr) != 0)
            return ScopedMount(target, false); // `bound` is undone as it goes
        return bound;
    }

    // The file system image `image` mounted on `target` through a loop device.
    static ScopedMount loop(const QString &image, const QString &target)
    {
        QProcess mounting;
        mounting.start(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, target});
        // A mount that does not come back within the bound counts as not allowed; it is not waited for.
        if (!mounting.waitForFinished(int(kWaitBound.count()))) {
            mounting.kill();
            mounting.waitForFinished(1000);
            return ScopedMount(target, false);
        }
        return ScopedMount(target, mounting.exitStatus() == QProcess::NormalExit && mounting.exitCode() == 0);
    }

    ScopedMount(ScopedMount &&other) noexcept : m_target(other.m_target), m_mounted(other.m_mounted)
    {
        other.m_mounted = false;
    }
    ScopedMount(const ScopedMount &) = delete;
    ScopedMount &operator=(const ScopedMount &) = delete;
    ~ScopedMount()
    {
        if (m_mounted)
            umount2(m_target.constData(), MNT_DETACH);
    }

    bool mounted() const { return m_mounted; }
    const QByteArray &target() const { return m_target; }

private:
    ScopedMount(const QString &target, bool mounted) : m_target(target.toUtf8()), m_mounted(mounted) {}

    QByteArray m_target;
    bool m_mounted;
};

} // namespace cdk::test
