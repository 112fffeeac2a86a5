#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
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

} // namespace quenor::rt::detail
