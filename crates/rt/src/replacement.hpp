#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenor::rt::detail {

// Names that a replacement tries for its new file before it gives up; a name is taken when a file
// of that name is there already (one left behind by a run that was ended).
inline constexpr int REPLACEMENT_ATTEMPTS = 8;

// A path in the folder of `path` for the new file that replaces it, under a name of this process
// that no earlier call gave.
std::string replacement_path(std::string_view path, std::uint64_t process_id);

} // namespace quenor::rt::detail
