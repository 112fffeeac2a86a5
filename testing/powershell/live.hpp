#pragma once

#include <string>
#include <string_view>

namespace quenor::testing {

// UTF-8, with U+FFFD for unpaired surrogates.
std::string utf8_from_wide(std::wstring_view text);

// What the category's real query prints on this machine: the compact JSON of one object or of an
// array of them, nothing when there are none.
std::string live_output(std::string_view category);

} // namespace quenor::testing
