#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenor::rt {

// WTF-8: UTF-8 extended to unpaired surrogates, so that every UTF-16 string (a Windows command
// line, a path) converts to bytes and back without loss. Valid UTF-16 gives plain UTF-8.
std::string wtf8_from_utf16(std::u16string_view text);
std::u16string utf16_from_wtf8(std::string_view wtf8);

// The text for display: every unpaired surrogate (and every invalid sequence) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Writes the (generalized) UTF-8 form of `cp` (at most U+10FFFF, surrogates allowed) to `out`,
// which has room for 4 bytes, and returns its length.
inline std::size_t encode_utf8(char* out, std::uint32_t cp) noexcept {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace quenor::rt
