#include <windows.h>

#include <quenor/rt/wtf8.hpp>

#include "quenor/inspect/cli.hpp"

namespace quenor::inspect {

std::vector<std::string> command_line_words() {
    const wchar_t* line = GetCommandLineW();
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::u16string_view text(reinterpret_cast<const char16_t*>(line),
                             std::char_traits<wchar_t>::length(line));
    std::vector<std::string> words;
    for (const std::u16string& word : split_command_line(text)) {
        words.push_back(rt::wtf8_from_utf16(word));
    }
    return words;
}

} // namespace quenor::inspect
