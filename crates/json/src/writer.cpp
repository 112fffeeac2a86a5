#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "quenor/json/json.hpp"
#include "quenor/rt/fatal.hpp"
#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

inline bool needs_escape(unsigned char c) noexcept {
    return c < 0x20 || c == '"' || c == '\\';
}

// The letter of JSON's short escape of a character, or 0 where it has none.
constexpr char short_escape(char32_t c) noexcept {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
    }
}

void append_hex_escape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    out += HEX[(unit >> 12) & 0xF];
    out += HEX[(unit >> 8) & 0xF];
    out += HEX[(unit >> 4) & 0xF];
    out += HEX[unit & 0xF];
}

// The escape of a character that is not written as it stands: the short forms of JSON where it
// has one, else \uXXXX in lower case, and above U+FFFF the escapes of its surrogate pair.
void append_escape(std::string& out, char32_t c) {
    if (const char letter = short_escape(c)) {
        out += '\\';
        out += letter;
    } else if (c > 0xFFFF) {
        append_hex_escape(out, rt::high_surrogate_of(c));
        append_hex_escape(out, rt::low_surrogate_of(c));
    } else {
        append_hex_escape(out, c);
    }
}

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Above U+007F, what a terminal or a viewer acts on instead of showing it, or shows as nothing
// beside other text: the C1 controls, the line and paragraph separators and every format
// character of Unicode 15.0 (zero-width characters, bidirectional controls, tags and the like).
constexpr CodePointRange ACTED_ON[] = {
    {0x0080, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
    {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// The search below needs the ranges in order and apart.
static_assert([] {
    for (std::size_t i = 0; i < std::size(ACTED_ON); ++i) {
        if (ACTED_ON[i].first > ACTED_ON[i].last || (i > 0 && ACTED_ON[i - 1].last >= ACTED_ON[i].first)) {
            return false;
        }
    }
    return true;
}());

// The C0 controls and DEL, then the ranges above.
constexpr bool is_acted_on(char32_t c) noexcept {
    if (c < 0x80) {
        return c < 0x20 || c == 0x7F;
    }
    const auto* after = std::upper_bound(std::begin(ACTED_ON), std::end(ACTED_ON), c,
                                         [](char32_t v, const CodePointRange& r) { return v < r.first; });
    return after != std::begin(ACTED_ON) && c <= (after - 1)->last;
}

} // namespace

void write_string(std::string& out, std::string_view utf8) {
    out += '"';
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    const char* run = p;
    for (; p != end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (!needs_escape(c)) {
            continue;
        }
        out.append(run, p);
        run = p + 1;
        append_escape(out, c);
    }
    out.append(run, end);
    out += '"';
}

std::size_t string_size(std::string_view utf8) noexcept {
    std::size_t size = utf8.size() + 2;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_escape(byte)) {
            size += short_escape(byte) != 0 ? 1 : 5;
        }
    }
    return size;
}

void write_shown_text(std::string& out, std::string_view utf8) {
    std::size_t run = 0;
    std::size_t i = 0;
    auto escape = [&](char32_t c, std::size_t length) {
        out.append(utf8, run, i - run);
        append_escape(out, c);
        i += length;
        run = i;
    };
    while (i < utf8.size()) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            if (is_acted_on(byte)) {
                escape(byte, 1);
            } else {
                ++i;
            }
            continue;
        }
        const rt::Utf8Decoded decoded = rt::decode_utf8(utf8.substr(i));
        if (decoded.valid) {
            if (is_acted_on(decoded.scalar)) {
                escape(decoded.scalar, decoded.length);
            } else {
                i += decoded.length;
            }
        } else if (byte <= 0x9F) {
            // A stray byte that a terminal reading single bytes takes for a C1 control.
            escape(byte, 1);
        } else {
            ++i;
        }
    }
    out.append(utf8, run);
}

void write_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void write_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

// The shortest round-trip digits, laid out without exponent when the first significant digit
// stands at 10^-5 to 10^15, else as d.ddde±x.
void write_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        // Not representable in JSON; never produced by the reader.
        out += "null";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    // Significant digits without the point.
    char digits[24];
    std::size_t n = 0;
    for (char c : mantissa) {
        if (c != '.') {
            digits[n++] = c;
        }
    }
    if (exponent >= -5 && exponent <= 15) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, n);
        } else {
            auto whole = static_cast<std::size_t>(exponent) + 1;
            if (n <= whole) {
                out.append(digits, n);
                out.append(whole - n, '0');
                out += ".0";
            } else {
                out.append(digits, whole);
                out += '.';
                out.append(digits + whole, n - whole);
            }
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    write_uint(out, static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
}

void write_compact(std::string& out, const Value& value) {
    Writer(out, Layout::Compact).value(value);
}

void write_pretty(std::string& out, const Value& value) {
    Writer(out, Layout::Pretty).value(value);
}

void Writer::newline(std::size_t level) {
    out_ += '\n';
    out_.append(2 * level, ' ');
}

// Separates a value from what stands before it in its container.
void Writer::element() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) {
        return;
    }
    if (filled_.back()) {
        out_ += ',';
    }
    filled_.back() = true;
    if (layout_ == Layout::Pretty) {
        newline(filled_.size());
    }
}

void Writer::open(char bracket) {
    element();
    out_ += bracket;
    filled_.push_back(false);
}

void Writer::close(char bracket) {
    if (filled_.empty()) {
        rt::fatal("JSON writer: close without open");
    }
    bool filled = filled_.back();
    filled_.pop_back();
    if (filled && layout_ == Layout::Pretty) {
        newline(filled_.size());
    }
    out_ += bracket;
}

void Writer::key(std::string_view name) {
    element();
    write_string(out_, name);
    out_ += layout_ == Layout::Pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::null() {
    element();
    out_ += "null";
}

void Writer::boolean(bool value) {
    element();
    out_ += value ? "true" : "false";
}

void Writer::uint(std::uint64_t value) {
    element();
    write_uint(out_, value);
}

void Writer::sint(std::int64_t value) {
    element();
    write_int(out_, value);
}

void Writer::number(double value) {
    element();
    write_float(out_, value);
}

void Writer::string(std::string_view utf8) {
    element();
    write_string(out_, utf8);
}

// Trees from the reader nest at most MAX_DEPTH levels, which bounds the recursion.
void Writer::value(const Value& v) {
    switch (v.kind()) {
    case Kind::Null: null(); return;
    case Kind::Bool: boolean(v.as_bool()); return;
    case Kind::UInt: uint(v.as_uint()); return;
    case Kind::Int: sint(v.as_int()); return;
    case Kind::Float: number(v.as_float()); return;
    case Kind::String: string(v.as_string()); return;
    case Kind::Array:
        begin_array();
        for (std::size_t i = 0; i < v.size(); ++i) {
            value(v.at(i));
        }
        end_array();
        return;
    case Kind::Object:
        begin_object();
        for (std::size_t i = 0; i < v.size(); ++i) {
            key(v.member_name(i));
            value(v.member_value(i));
        }
        end_object();
        return;
    }
}

} // namespace quenor::json
