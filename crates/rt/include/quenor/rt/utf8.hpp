#pragma once

// UTF-8 as every component reads it: shortest forms only, nothing above U+10FFFF, and no
// surrogate code points unless a caller that reads WTF-8 lets them through. The primitives are
// inline for the readers' fast paths (the JSON tokenizer, the protobuf wire reader).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quenor::rt {

// What a lead byte says: the length of its sequence (1 for ASCII, 0 for a byte that begins none:
// a continuation byte, C0, C1, F5 to FF) and the range its second byte may take.
struct Utf8Lead {
    std::uint8_t length;
    std::uint8_t low;
    std::uint8_t high;
};

// `surrogates` lets ED A0 to ED BF through, the encoded surrogates of WTF-8.
constexpr Utf8Lead utf8_lead(std::uint8_t lead, bool surrogates = false) noexcept {
    if (lead < 0x80) {
        return {1, 0x80, 0xBF};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {2, 0x80, 0xBF};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return {3, static_cast<std::uint8_t>(lead == 0xE0 ? 0xA0 : 0x80),
                static_cast<std::uint8_t>(lead == 0xED && !surrogates ? 0x9F : 0xBF)};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return {4, static_cast<std::uint8_t>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<std::uint8_t>(lead == 0xF4 ? 0x8F : 0xBF)};
    }
    return {0, 0x80, 0xBF};
}

constexpr bool is_utf8_continuation(std::uint8_t byte) noexcept {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid sequence of two to four bytes at the start of the `left` bytes at p
// (p[0] at least 0x80), or 0.
inline std::size_t valid_utf8_sequence(const std::uint8_t* p, std::size_t left) noexcept {
    const Utf8Lead lead = utf8_lead(p[0]);
    if (lead.length < 2 || left < lead.length || p[1] < lead.low || p[1] > lead.high) {
        return 0;
    }
    for (std::size_t k = 2; k < lead.length; ++k) {
        if (!is_utf8_continuation(p[k])) {
            return 0;
        }
    }
    return lead.length;
}

// True when all `n` bytes at p are valid UTF-8.
inline bool is_valid_utf8(const std::uint8_t* p, std::size_t n) noexcept {
    // Names, paths and texts are mostly ASCII: sweep 16 bytes at a time, then 8, until the first
    // byte above 0x7F, and walk sequences only from there.
    constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
    const std::uint8_t* const end = p + n;
    auto ascii8 = [](const std::uint8_t* at) {
        std::uint64_t v = 0;
        std::memcpy(&v, at, 8);
        return (v & HIGH) == 0;
    };
    while (end - p >= 16 && ascii8(p) && ascii8(p + 8)) {
        p += 16;
    }
    if (end - p >= 8 && ascii8(p)) {
        p += 8;
    }
    while (p != end) {
        if (*p < 0x80) [[likely]] {
            ++p;
            continue;
        }
        const std::size_t used = valid_utf8_sequence(p, static_cast<std::size_t>(end - p));
        if (used == 0) {
            return false;
        }
        p += used;
    }
    return true;
}

struct Utf8Decoded {
    char32_t scalar; // when valid
    std::size_t length;
    bool valid;
};

// The sequence at the start of `bytes` (not empty). An ill-formed one covers its longest valid
// beginning, at least one byte, which stands for one U+FFFD.
inline Utf8Decoded decode_utf8(std::string_view bytes, bool surrogates = false) noexcept {
    const auto b0 = static_cast<std::uint8_t>(bytes[0]);
    const Utf8Lead lead = utf8_lead(b0, surrogates);
    if (lead.length <= 1) {
        return {b0, 1, lead.length == 1};
    }
    char32_t scalar = b0 & (0x7F >> lead.length);
    std::uint8_t low = lead.low;
    std::uint8_t high = lead.high;
    for (std::size_t i = 1; i < lead.length; ++i) {
        if (i >= bytes.size()) {
            return {0, i, false};
        }
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b < low || b > high) {
            return {0, i, false};
        }
        low = 0x80;
        high = 0xBF;
        scalar = (scalar << 6) | (b & 0x3F);
    }
    return {scalar, lead.length, true};
}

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

// The number of characters of valid UTF-8; of other bytes, each that is no continuation byte
// counts as one.
inline std::size_t utf8_count(std::string_view text) noexcept {
    std::size_t count = 0;
    for (char c : text) {
        count += !is_utf8_continuation(static_cast<std::uint8_t>(c));
    }
    return count;
}

// The first `count` characters of valid UTF-8 `text`: cut before a lead byte, never within a
// character.
inline std::string_view utf8_prefix(std::string_view text, std::size_t count) noexcept {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_utf8_continuation(static_cast<std::uint8_t>(text[i])) && chars++ == count) {
            return text.substr(0, i);
        }
    }
    return text;
}

// How many bytes at the end of `text` begin a character whose remaining bytes are still to come.
std::size_t utf8_incomplete_tail(std::string_view text) noexcept;

// `text` without the characters of the Unicode White_Space property at either end; a byte that
// is not valid UTF-8 is no white space.
std::string_view trim_white_space(std::string_view text) noexcept;

// `text` without those characters at its start only.
std::string_view trim_leading_white_space(std::string_view text) noexcept;

} // namespace quenor::rt
