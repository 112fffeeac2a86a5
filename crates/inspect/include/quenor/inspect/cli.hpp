#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <quenor/rt/stdio.hpp>
#include <quenor/version.hpp>

namespace CLI {
class App;
} // namespace CLI

namespace quenor::inspect {

// Paths are WTF-8, exactly as typed: any Windows path survives, also one that is not Unicode.
struct SnapshotCommand {
    std::string out;
    friend bool operator==(const SnapshotCommand&, const SnapshotCommand&) = default;
};

struct DiffCommand {
    std::string old_path;
    std::string new_path;
    bool json = false;
    friend bool operator==(const DiffCommand&, const DiffCommand&) = default;
};

// The parsed command line: exactly one command.
using Cli = std::variant<SnapshotCommand, DiffCommand>;

// The parser's own end: help or version (status 0), or a command-line error (status 2).
struct CliExit {
    int status = 0;
    rt::StdStream stream = rt::StdStream::Out;
    std::string text;
};

// The version flag prints this name and the project's VERSION (quenor/version.hpp).
inline constexpr std::string_view COMMAND_NAME = "quenor-inspect";

// The definition of the command, its subcommands and their arguments.
std::unique_ptr<CLI::App> cli_command();

// Matches the words (the first names the program; WTF-8) against the definition.
tl::expected<Cli, CliExit> parse_cli(std::span<const std::string> words);

// The program name shown in usage lines: the file-name part of the first word as typed.
std::string program_name(std::string_view first_word);

// The Windows rules for splitting a command line into words (spaces, tabs, double quotes and
// backslashes; the first word, the program, takes quotes but no escapes).
std::vector<std::u16string> split_command_line(std::u16string_view line);

// The process's command line as WTF-8 words.
std::vector<std::string> command_line_words();

// Parses the command line, runs the command and gives the exit status.
int inspect_main(std::span<const std::string> words);
int inspect_main();

} // namespace quenor::inspect
