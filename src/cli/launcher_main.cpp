// cdkorv-cli as the user starts it. Its version and help need none of the tool's libraries and are
// answered here, at the cost of a small program's start: loading Qt Core and ICU alone takes longer
// than the sqlite3 shell's whole run. Every other command line goes, unchanged, to the program that
// runs the commands, which reads it again from the start.

#include "cli/CommandLine.h"
#include "platform/ProgramStart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if !defined(CDK_COMMANDS_PROGRAM) || !defined(CDK_MODULE_DIR)
#error "the build names the program that runs the commands and the folder it is installed in"
#endif

int main(int argc, char **argv)
{
    using cdk::cli::CommandLine;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const CommandLine line = cdk::cli::ReadCommandLine(args);
    std::string answer;
    if (line.outcome == CommandLine::Outcome::Version)
        answer = cdk::cli::VersionText();
    else if (line.outcome == CommandLine::Outcome::ToolHelp)
        answer = cdk::cli::ToolHelp();
    else if (line.outcome == CommandLine::Outcome::CommandHelp)
        answer = cdk::cli::CommandHelp(*line.command);
    if (!answer.empty()) {
        if (std::fwrite(answer.data(), 1, answer.size(), stdout) != answer.size() ||
            std::fflush(stdout) != 0) {
            std::fprintf(stderr, "cdkorv-cli: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    cdk::platform::StartInstead(CDK_COMMANDS_PROGRAM, CDK_MODULE_DIR, argv);
    std::fprintf(stderr, "cdkorv-cli: cannot start %s: %s\n", CDK_COMMANDS_PROGRAM, std::strerror(errno));
    return 1;
}
