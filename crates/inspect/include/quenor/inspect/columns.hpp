#pragma once

#include <cstddef>

namespace quenor::inspect {

// Category names are padded to this many columns in the snapshot summary and in the text report,
// never cut.
inline constexpr std::size_t SUMMARY_WIDTH = 12;

} // namespace quenor::inspect
