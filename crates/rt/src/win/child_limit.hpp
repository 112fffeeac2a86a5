#pragma once

#include <windows.h>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/process.hpp"

namespace quenor::rt::detail {

// The exit code of a child ended at its time limit, and of what it left running.
inline constexpr UINT ENDED_AT_TIME_LIMIT = ERROR_TIMEOUT;

// Ends a child that was still running when its time limit passed: Killed. One that has ended by
// itself since then cannot be ended, which is no failure: it keeps its exit code and the end it
// reached, Finished when its pipes had ended (`drained`), OutputHeld when they had not. The
// error only when it still runs.
tl::expected<ChildEnd, IoError> end_at_limit(HANDLE process, bool drained);

} // namespace quenor::rt::detail
