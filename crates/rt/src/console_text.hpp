#pragma once

#include <string>
#include <string_view>

namespace quenor::rt::detail {

// Text for a console that takes UTF-16: appends to `out` the characters of `carry` + `utf8` that
// are complete (invalid sequences as U+FFFD) and leaves a character still missing bytes at the end
// in `carry` for the next write, so that no character is ever cut in two.
void console_utf16(std::string& carry, std::string_view utf8, std::u16string& out);

} // namespace quenor::rt::detail
