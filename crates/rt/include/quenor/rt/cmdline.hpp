#pragma once

#include <string>
#include <string_view>

namespace quenor::rt {

// Appends `arg` to a Windows command line so that the usual argument splitting of a C runtime
// (and CommandLineToArgvW) gives it back unchanged; a blank separates it from what is already
// there. An argument that is empty or holds a space or a tab goes in double quotes; a double quote
// inside is preceded by a backslash, and backslashes before a double quote or before the closing
// quote are doubled; other backslashes are kept as they are.
void append_quoted_argument(std::u16string& command_line, std::u16string_view arg);

} // namespace quenor::rt
