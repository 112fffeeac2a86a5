#include "console_text.hpp"

#include <cstdint>

#include "quenor/rt/wtf8.hpp"

namespace quenor::rt::detail {

namespace {

std::size_t sequence_length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Bytes at the end of `s` that start a character whose remaining bytes are still to come.
std::size_t incomplete_tail(std::string_view s) {
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        auto b = static_cast<std::uint8_t>(s[s.size() - back]);
        if ((b & 0xC0) == 0x80) {
            continue;
        }
        std::size_t need = sequence_length(b);
        return need > back ? back : 0;
    }
    return 0;
}

} // namespace

void console_utf16(std::string& carry, std::string_view utf8, std::u16string& out) {
    std::string text = std::move(carry);
    text.append(utf8);
    std::size_t keep = incomplete_tail(text);
    carry.assign(text, text.size() - keep, keep);
    text.resize(text.size() - keep);
    out += utf16_from_wtf8(utf8_lossy(text));
}

} // namespace quenor::rt::detail
