#include "platform/Process.h"

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace cdk::platform {

bool ProcessIsGone(qint64 pid)
{
    // Signal 0 is only a question: may this process be signalled, that is, does it exist.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

quint32 CurrentUserId()
{
    return quint32(::getuid());
}

bool IsTerminal(StandardStream stream)
{
    return ::isatty(stream == StandardStream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

} // namespace cdk::platform
