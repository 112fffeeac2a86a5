#pragma once

#include <string_view>

namespace quenor::rt::detail {

// Writes straight to the standard error handle: no allocation, no conversion, failures ignored.
// Safe on the fatal path and in the stack-overflow handler.
void write_raw_stderr(std::string_view text) noexcept;

} // namespace quenor::rt::detail
