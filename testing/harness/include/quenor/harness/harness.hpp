#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenor::harness {

// What a finished program left behind. `status` is its full 32-bit exit status.
struct RunResult {
    std::string out;
    std::string err;
    std::uint32_t status = 0;
};

struct RunOptions {
    // Variables set (a value) or removed (none) for the program; the rest is inherited.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // Bytes on its standard input, which is otherwise the null device.
    std::optional<std::string> stdin_bytes;
    // A program, or what it started, still holding its pipes after this is ended and fails the
    // test: a hang is a failure, not a suite that never ends.
    std::chrono::seconds time_limit{120};
};

// Runs `program` (a Windows path, UTF-8) with `args`, each quoted by the Windows rules, and waits
// for it. A program that cannot be started is a test failure, and its result has the status
// UINT32_MAX and the reason in `err`. One ended at its time limit is a test failure too.
RunResult run(std::string_view program, const std::vector<std::string>& args, const RunOptions& options = {});

// The Windows path of a program that quenor_e2e_test was given under PROGRAMS, by its target name
// ("quenor_nmhost"). A missing one is a test failure and gives an empty path.
std::string program_path(std::string_view target);

// The Windows path of a path of the host: "/a/b" is "Z:\a\b"; Windows paths are kept.
std::string windows_path(std::string_view path);

// A variable of the test's own environment (UTF-8), if it is set.
std::optional<std::string> env_var(std::string_view name);

// Whether the tests run under Wine, for the few behaviours where it differs from Windows.
bool under_wine();

// The lines of a text, each without its line feed; a last line without one is left out.
std::vector<std::string> lines_of(const std::string& text);

} // namespace quenor::harness
