#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <quenor/json/json.hpp>
#include <quenor/rt/utf8.hpp>

namespace quenor::inspect {

// Category names are padded to this many columns in the snapshot summary and in the text report,
// never cut.
inline constexpr std::size_t SUMMARY_WIDTH = 12;

// `name` as shown (json::write_shown_text) padded in shown characters to SUMMARY_WIDTH, then the
// space before the next column.
inline void append_name_column(std::string& out, std::string_view name) {
    const std::size_t start = out.size();
    json::write_shown_text(out, name);
    const std::size_t chars = rt::utf8_count(std::string_view(out).substr(start));
    if (chars < SUMMARY_WIDTH) {
        out.append(SUMMARY_WIDTH - chars, ' ');
    }
    out += ' ';
}

} // namespace quenor::inspect
