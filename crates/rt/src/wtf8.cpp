#include "quenor/rt/wtf8.hpp"

#include <cstdint>

namespace quenor::rt {

namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
    char buf[4];
    out.append(buf, encode_utf8(buf, cp));
}

bool is_high_surrogate(std::uint32_t cp) {
    return cp >= 0xD800 && cp <= 0xDBFF;
}
bool is_low_surrogate(std::uint32_t cp) {
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

struct Decoded {
    std::uint32_t cp;
    std::size_t len;
    bool ok;
};

// Decodes one generalized UTF-8 sequence at the start of `s`: shortest form only, at most
// U+10FFFF, surrogate code points allowed (the caller decides whether they are). A sequence that
// is not well formed covers its longest valid beginning (at least one byte), which then stands
// for one U+FFFD.
Decoded decode_one(std::string_view s) {
    auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, lo = b0 == 0xE0 ? 0xA0 : 0x80;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 1, false};
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= s.size()) {
            return {0, i, false};
        }
        auto b = static_cast<std::uint8_t>(s[i]);
        if (b < lo || b > hi) {
            return {0, i, false};
        }
        lo = 0x80, hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

} // namespace

std::string wtf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            std::uint32_t low = text[++i];
            append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            append_code_point(out, unit);
        }
    }
    return out;
}

std::u16string utf16_from_wtf8(std::string_view wtf8) {
    std::u16string out;
    out.reserve(wtf8.size());
    while (!wtf8.empty()) {
        Decoded d = decode_one(wtf8);
        if (!d.ok) {
            // Not WTF-8 at all: as in utf8_lossy.
            out += u'\uFFFD';
            wtf8.remove_prefix(d.len);
            continue;
        }
        if (d.cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((d.cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((d.cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.cp);
        }
        wtf8.remove_prefix(d.len);
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        Decoded d = decode_one(bytes);
        if (!d.ok || is_high_surrogate(d.cp) || is_low_surrogate(d.cp)) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(d.len);
            continue;
        }
        out.append(bytes.substr(0, d.len));
        bytes.remove_prefix(d.len);
    }
    return out;
}

} // namespace quenor::rt
