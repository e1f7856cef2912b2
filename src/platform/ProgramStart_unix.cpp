#include "platform/ProgramStart.h"

#include <cerrno>
#include <climits>
#include <string>

#include <unistd.h>

namespace cdk::platform {

std::string OwnFolder()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
    if (length <= 0 || std::size_t(length) == sizeof self) {
        if (length > 0)
            errno = ENAMETOOLONG;
        return {};
    }
    const std::string own(self, std::size_t(length));
    return own.substr(0, own.rfind('/') + 1);
}

void StartInstead(const char *program, const char *folder, char *const argv[])
{
    const std::string programFolder = OwnFolder();
    if (programFolder.empty())
        return;
    for (const std::string &candidate : {programFolder + program, programFolder + folder + '/' + program}) {
        ::execv(candidate.c_str(), argv);
        // Only a program that is not there sends the search on; one that is there but cannot
        // start says so.
        if (errno != ENOENT)
            return;
    }
}

} // namespace cdk::platform
