#include "quenor/rt/wtf8.hpp"

#include "quenor/rt/utf8.hpp"

namespace quenor::rt {

namespace {

void append_code_point(std::string& out, std::uint32_t cp) {
    char buf[4];
    out.append(buf, encode_utf8(buf, cp));
}

// Calls `each` with every sequence of `text` and its bytes. With `surrogates` an encoded
// surrogate is decoded whole, so that where it stands for U+FFFD it becomes one and not three.
template <typename Each> void for_each_sequence(std::string_view text, bool surrogates, Each each) {
    while (!text.empty()) {
        const Utf8Decoded d = decode_utf8(text, surrogates);
        each(d, text.substr(0, d.length));
        text.remove_prefix(d.length);
    }
}

// `bytes` as valid UTF-8: one U+FFFD for each maximal invalid subpart, where with `surrogates`
// an encoded surrogate counts as one.
std::string lossy(std::string_view bytes, bool surrogates) {
    std::string out;
    out.reserve(bytes.size());
    for_each_sequence(bytes, surrogates, [&](const Utf8Decoded& d, std::string_view sequence) {
        if (!d.valid || is_high_surrogate(d.scalar) || is_low_surrogate(d.scalar)) {
            out += "\xEF\xBF\xBD";
        } else {
            out += sequence;
        }
    });
    return out;
}

} // namespace

std::string wtf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_code_point(out, scalar_from_surrogates(unit, text[++i]));
        } else {
            append_code_point(out, unit);
        }
    }
    return out;
}

// A sequence that is not WTF-8 at all stands for one U+FFFD, as in wtf8_lossy.
std::u16string utf16_from_wtf8(std::string_view wtf8) {
    std::u16string out;
    out.reserve(wtf8.size());
    for_each_sequence(wtf8, true, [&](const Utf8Decoded& d, std::string_view) {
        if (!d.valid) {
            out += u'\uFFFD';
        } else if (d.scalar >= 0x10000) {
            out += static_cast<char16_t>(high_surrogate_of(d.scalar));
            out += static_cast<char16_t>(low_surrogate_of(d.scalar));
        } else {
            out += static_cast<char16_t>(d.scalar);
        }
    });
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    return lossy(bytes, false);
}

std::string wtf8_lossy(std::string_view wtf8) {
    return lossy(wtf8, true);
}

} // namespace quenor::rt
