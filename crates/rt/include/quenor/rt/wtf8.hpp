#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quenor::rt {

// WTF-8: UTF-8 extended to unpaired surrogates, so that every UTF-16 string (a Windows command
// line, a path) converts to bytes and back without loss. Valid UTF-16 gives plain UTF-8.
std::string wtf8_from_utf16(std::u16string_view text);
std::u16string utf16_from_wtf8(std::string_view wtf8);

// Bytes meant as UTF-8 (a child's output) as valid UTF-8: each maximal invalid subpart becomes
// one U+FFFD, so an encoded surrogate (ED A0 80) gives three.
std::string utf8_lossy(std::string_view bytes);

// A WTF-8 text (a path, a command-line word, a system message) for display: each encoded
// surrogate becomes one U+FFFD, and so does each maximal subpart that is not WTF-8.
std::string wtf8_lossy(std::string_view wtf8);

constexpr bool is_high_surrogate(std::uint32_t unit) noexcept {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool is_low_surrogate(std::uint32_t unit) noexcept {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The character that a high and a low surrogate stand for together.
constexpr std::uint32_t scalar_from_surrogates(std::uint32_t high, std::uint32_t low) noexcept {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The high and the low surrogate that stand for a character above U+FFFF.
constexpr std::uint32_t high_surrogate_of(std::uint32_t scalar) noexcept {
    return 0xD800 + ((scalar - 0x10000) >> 10);
}
constexpr std::uint32_t low_surrogate_of(std::uint32_t scalar) noexcept {
    return 0xDC00 + ((scalar - 0x10000) & 0x3FF);
}

} // namespace quenor::rt
