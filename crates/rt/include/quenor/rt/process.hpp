#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"

namespace quenor::rt {

// A change to the environment that a child inherits: `value` set, or the variable removed.
struct EnvChange {
    std::u16string name;
    std::optional<std::u16string> value;
};

struct ChildSpec {
    std::u16string program;                 // the executable's path, not searched for
    std::u16string command_line;            // the whole line, the program's own name first (see cmdline.hpp)
    std::vector<EnvChange> env;             // none: the caller's environment as it is
    std::optional<std::string> stdin_bytes; // none: the null device
};

struct ChildOutput {
    std::string out;
    std::string err;
    std::uint32_t exit_code = 0;
};

// Starts the child with pipes for its standard output and standard error, feeds it its input,
// drains both pipes to their ends on the calling thread, waits for it without a time-out and
// returns what it wrote and its exit status. The current directory and the console are inherited.
// A failure to start or to await it is the error; a failure reading its pipes is the fatal end.
// Windows only.
tl::expected<ChildOutput, IoError> run_process(const ChildSpec& job);

} // namespace quenor::rt
