#include "platform/Process.h"

#include <cerrno>
#include <signal.h>

namespace cdk::platform {

bool ProcessIsGone(qint64 pid)
{
    // Signal 0 is only a question: may this process be signalled, that is, does it exist.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace cdk::platform
