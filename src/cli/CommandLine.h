#pragma once

// The tool's command line as plain data: its commands, their options and help texts, and the first
// reading of a line. Free of Qt, so that the tool's version and help are answered before any of its
// libraries are loaded (see cli/main.cpp).

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cdk::cli {

struct CommandSpec
{
    std::string_view name;
    std::string_view usage; // what follows the command's name
    std::string_view summary;
    std::initializer_list<std::string_view> valueOptions; // options that take a value
    std::initializer_list<std::string_view> flags;        // besides --json, which every command takes
    int minArgs;
    int maxArgs;
    std::string_view details;
};

std::span<const CommandSpec> Commands();
const CommandSpec *FindCommand(std::string_view name);

std::string VersionText();
std::string ToolHelp();
std::string CommandHelp(const CommandSpec &command);

// What a command line asks for, read up to its command: the parts the tool answers by itself and
// where the rest lies. Positions are indexes into the arguments read.
struct CommandLine
{
    enum class Outcome {
        RunCommand,
        Version,
        ToolHelp,
        CommandHelp,
        DatabaseNeedsFolder, // --db without a folder
        UnknownCommand,      // at `problemAt`
        NoCommand,
        UnknownOption, // at `problemAt`
    };
    Outcome outcome = Outcome::NoCommand;
    const CommandSpec *command = nullptr;
    std::ptrdiff_t databaseAt = -1; // the value of --db, when given
    std::ptrdiff_t problemAt = -1;
    std::vector<std::ptrdiff_t> rest; // the command's own arguments and options, in their order
};

// Reads a command line (without the program name).
CommandLine ReadCommandLine(std::span<const std::string_view> args);

} // namespace cdk::cli
