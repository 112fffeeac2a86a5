#pragma once

#include <cstdint>
#include <string_view>

namespace quenor::rt {

// Exit status of every fatal end (a broken invariant, an overflowing size, exhausted memory).
inline constexpr std::uint32_t FATAL_EXIT_STATUS = 0xC0000409;

// Writes `diagnostic` and a line feed to standard error and ends the process at once with
// FATAL_EXIT_STATUS, without any clean-up. Natively the status is its low byte.
[[noreturn]] void fatal(std::string_view diagnostic) noexcept;

// a + b, or the fatal end when the sum does not fit.
inline std::uint64_t checked_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        fatal("size overflow");
    }
    return sum;
}

} // namespace quenor::rt
