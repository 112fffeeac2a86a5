#include "quenor/rt/cmdline.hpp"

namespace quenor::rt {

void append_quoted_argument(std::u16string& command_line, std::u16string_view arg) {
    if (!command_line.empty()) {
        command_line += u' ';
    }
    bool quote = arg.empty() || arg.find_first_of(u" \t") != std::u16string_view::npos;
    if (quote) {
        command_line += u'"';
    }
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
        } else {
            if (c == u'"') {
                command_line.append(backslashes + 1, u'\\');
            }
            backslashes = 0;
        }
        command_line += c;
    }
    if (quote) {
        command_line.append(backslashes, u'\\');
        command_line += u'"';
    }
}

} // namespace quenor::rt
