#pragma once

#include <chrono>
#include <cstddef>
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
    // How long the child may take from its start until both pipes have ended and it has exited;
    // none: as long as it takes.
    std::optional<std::chrono::milliseconds> time_limit;
    // Most bytes of standard output kept; a child that writes more is ended; none: all it writes.
    std::optional<std::size_t> max_out;
    // Most bytes of standard error kept, counted from its first character that is no white space
    // (the white space before it is dropped); the rest is read and dropped. None: all of it.
    std::optional<std::size_t> max_err;
};

// How a child's run ended.
enum class ChildEnd : std::uint8_t {
    Finished,      // both pipes ended and the child exited
    OutputHeld,    // the child had exited, but at its time limit a process it started held its pipes
    Killed,        // the child was still running at its time limit, and was ended
    TooMuchOutput, // the child wrote more than max_out to its standard output, and was ended
};

struct ChildOutput {
    std::string out; // all it wrote, or what had arrived by the time limit, at most max_out bytes
    std::string err; // as max_err says
    std::uint32_t exit_code = 0;
    ChildEnd end = ChildEnd::Finished;
};

// Starts the child with pipes for its standard output and standard error, feeds it its input,
// drains both pipes to their ends on the calling thread, waits for it and returns what it wrote
// and its exit status. The environment, the current directory and the console are inherited; of
// the caller's handles the child inherits its three standard ones only.
//
// With a time limit, draining stops when it passes, after one last read of what is already in
// the pipes. A child still running then is ended and awaited (Killed); one that has exited while a
// process it started still holds its pipes is taken as it ended, with what it wrote so far
// (OutputHeld), and so is one that ends by itself right as it is to be ended. With a bound on
// standard output, draining stops as soon as more arrives, and the child and all it started are
// ended (TooMuchOutput). Whatever the child started and left running is ended when the run is over.
//
// A failure to start or to await it is the error; a failure reading its pipes is the fatal end.
// Windows only.
tl::expected<ChildOutput, IoError> run_process(const ChildSpec& description);

} // namespace quenor::rt
