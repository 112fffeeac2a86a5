#include "quenor/rt/utf8.hpp"

namespace quenor::rt {

namespace {

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

} // namespace

std::size_t utf8_incomplete_tail(std::string_view text) noexcept {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto b = static_cast<std::uint8_t>(text[text.size() - back]);
        if (is_utf8_continuation(b)) {
            continue;
        }
        return utf8_lead(b).length > back ? back : 0;
    }
    return 0;
}

std::string_view trim_leading_white_space(std::string_view text) noexcept {
    while (!text.empty()) {
        const Utf8Decoded c = decode_utf8(text);
        if (!c.valid || !is_white_space(c.scalar)) {
            break;
        }
        text.remove_prefix(c.length);
    }
    return text;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    text = trim_leading_white_space(text);
    while (!text.empty()) {
        // The last character: its lead byte and at most three continuation bytes.
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               is_utf8_continuation(static_cast<std::uint8_t>(text[start]))) {
            --start;
        }
        const Utf8Decoded c = decode_utf8(text.substr(start));
        if (!c.valid || c.length != text.size() - start || !is_white_space(c.scalar)) {
            break;
        }
        text.remove_suffix(text.size() - start);
    }
    return text;
}

} // namespace quenor::rt
