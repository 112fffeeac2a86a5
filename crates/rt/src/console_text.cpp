#include "console_text.hpp"

#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::rt::detail {

void console_utf16(std::string& carry, std::string_view utf8, std::u16string& out) {
    std::string text = std::move(carry);
    text.append(utf8);
    std::size_t keep = utf8_incomplete_tail(text);
    carry.assign(text, text.size() - keep, keep);
    text.resize(text.size() - keep);
    out += utf16_from_wtf8(wtf8_lossy(text));
}

} // namespace quenor::rt::detail
