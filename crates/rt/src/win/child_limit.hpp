#pragma once

#include <windows.h>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/process.hpp"

namespace quenor::rt::detail {

// The exit code of a child ended at its time limit, and of what it left running.
inline constexpr UINT ENDED_AT_TIME_LIMIT = ERROR_TIMEOUT;
// The exit code of a child ended for writing more output than it may, and of what it started.
inline constexpr UINT ENDED_PAST_OUTPUT_LIMIT = ERROR_FILE_TOO_LARGE;

// Ends a child that still runs with `code`: true. One that has ended by itself meanwhile cannot be
// ended, which is no failure: false. The error only when it still runs.
tl::expected<bool, IoError> end_child(HANDLE process, UINT code);

// Ends a child that was still running when its time limit passed: Killed. One that has ended by
// itself since then cannot be ended, which is no failure: it keeps its exit code and the end it
// reached, Finished when its pipes had ended (`drained`), OutputHeld when they had not. The
// error only when it still runs.
tl::expected<ChildEnd, IoError> end_at_limit(HANDLE process, bool drained);

} // namespace quenor::rt::detail
