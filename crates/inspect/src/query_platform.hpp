#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/inspect/queries.hpp"
#include "quenor/rt/io_error.hpp"

namespace quenor::inspect {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
inline constexpr std::uint64_t FILETIME_UNIX_EPOCH = 116444736000000000;

// Whole seconds since 1970 from a wall-clock reading in 100-nanosecond units since 1601; a
// reading before 1970 gives 0.
constexpr std::uint64_t unix_seconds_from_filetime(std::uint64_t filetime) {
    return filetime < FILETIME_UNIX_EPOCH ? 0 : (filetime - FILETIME_UNIX_EPOCH) / 10000000;
}

namespace platform {

// The value of SystemRoot exactly as stored (WTF-8), or nothing when it is not set.
std::optional<std::string> system_root();

// The wall clock in whole seconds since 1970, 0 before that.
std::uint64_t unix_now();

// Starts `program` with `command_line` and the null device as its input, drains both output
// pipes and waits for it, within `limits`, keeping at most MAX_ERROR_BYTES of its standard error.
tl::expected<rt::ChildOutput, rt::IoError>
run_child(const std::u16string& program, const std::u16string& command_line, const QueryLimits& limits);

} // namespace platform
} // namespace quenor::inspect
