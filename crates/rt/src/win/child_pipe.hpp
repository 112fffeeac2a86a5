#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/win/deadline.hpp"
#include "quenor/rt/win/handle.hpp"

namespace quenor::rt::detail {

// Names a child's pipe tries before its set-up gives up. A name is refused when another process
// holds it, and in a restricted or sandboxed process every name may be refused.
inline constexpr int CHILD_PIPE_ATTEMPTS = 8;

// A pipe for one of a child's streams. Anonymous pipes cannot be read overlapped, so each stream
// gets a named pipe of its own: our end is overlapped, the child's end is synchronous and
// inheritable.
struct PipePair {
    UniqueHandle ours;
    UniqueHandle childs;
};

// A pipe name of this process that no earlier call gave.
std::u16string unique_pipe_name();

// The pipe under the first name from `next_name` that the system grants, trying at most
// CHILD_PIPE_ATTEMPTS names; after that, or at any other failure, the system's error.
tl::expected<PipePair, IoError> make_child_pipe(bool child_writes,
                                                const std::function<std::u16string()>& next_name);

// How much of what a child writes to one pipe is kept.
struct KeepRule {
    std::size_t max = SIZE_MAX;       // bytes kept
    bool more_ends_run = false;       // more than `max` ends the run; otherwise it is read and dropped
    bool from_first_nonwhite = false; // white space is dropped until another character comes
};

// One end of a child's pipe, served with overlapped calls: a reader keeps in `data` what `rule`
// says of what it reads, a writer sends `data` from `offset` on. While a transfer is `pending` the
// system may still use `overlapped` and the bytes it was given.
struct PipeIo {
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED overlapped{};
    std::string data;
    std::size_t offset = 0;
    char buf[16384];
    KeepRule rule;
    bool writer = false;
    bool pending = false;
    bool done = false;
    bool overflowed = false; // a reader was given more than rule.max bytes
};

// How the serving of a child's pipes stopped.
enum class Drained : std::uint8_t {
    Ended,         // every pipe has ended
    TimeUp,        // the deadline passed
    TooMuchOutput, // a reader whose rule ends the run was given more than it keeps
};

// The pipes of one child, and the one owner of their transfers: whatever is still under way when
// it goes is cancelled and awaited first, so that on no way out of a run can the system write
// into a buffer that is gone. A failure of a transfer, other than the end of its pipe, is the
// fatal end.
class ChildPipes {
  public:
    ChildPipes() = default;
    ChildPipes(const ChildPipes&) = delete;
    ChildPipes& operator=(const ChildPipes&) = delete;
    ~ChildPipes() { abandon_all(); }

    // Takes our end of a pipe that the child writes, read into its output as `rule` says.
    tl::expected<void, IoError> add_reader(UniqueHandle pipe, KeepRule rule);

    // Takes our end of a pipe that the child reads `input` from.
    tl::expected<void, IoError> add_writer(UniqueHandle pipe, std::string input);

    // Serves the pipes until each has ended, until a reader whose rule ends the run is given more
    // than it keeps, or until `deadline` passes, and then first takes what the pipes already hold.
    Drained drain(const Deadline& deadline);

    // Cancels the transfers under way, keeping what they had read.
    void abandon_all();

    // What the child wrote to the i-th pipe; only once every transfer has stopped.
    std::string take_output(std::size_t i) { return std::move(ios_[i].data); }

  private:
    static constexpr std::size_t MAX_PIPES = 3;

    tl::expected<PipeIo*, IoError> add(UniqueHandle pipe, bool writer, std::string data);
    bool too_much() const;

    PipeIo ios_[MAX_PIPES];
    std::size_t count_ = 0;
};

} // namespace quenor::rt::detail
