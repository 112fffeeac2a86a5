#pragma once

// The tokenizer's steps, inline so that the pull tokenizer, its readers and the document tree's
// loop take the fast paths without a call. A step that fails records its error in the state and
// returns false; error() makes the Error of it. Not for use beside the tokenizer: read through
// Tokenizer or parse.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quenor/json/json.hpp"
#include "quenor/rt/fatal.hpp"
#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::json {

enum class Token : std::uint8_t { Null, True, False, UInt, Int, Float, String, ArrayBegin, ObjectBegin };

namespace detail {

// Where reading stands and what the last token held. The steps that read on are the inline
// functions below, shared by the tokenizer and the document tree.
struct LexState {
    explicit LexState(std::string_view input) noexcept
        : begin(input.data()), p(input.data()), end(input.data() + input.size()) {}

    const char* begin;
    const char* p;
    const char* end;

    std::size_t token_begin = 0;
    std::size_t token_end = 0;
    std::string_view string;
    bool escaped = false; // string lives in scratch (its size is room, not the text's length)
    union {
        std::uint64_t u;
        std::int64_t i;
        double f;
    } number{0};
    std::string scratch;

    Syntax error_code = Syntax::ExpectedValue;
    std::size_t error_offset = 0;
};

} // namespace detail

} // namespace quenor::json

namespace quenor::json::lex {

using State = detail::LexState;

inline bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The character of each one-letter escape, by its letter; 0 for every other byte.
inline constexpr std::array<char, 256> ONE_LETTER_ESCAPE = [] {
    std::array<char, 256> table{};
    table['"'] = '"';
    table['\\'] = '\\';
    table['/'] = '/';
    table['b'] = '\b';
    table['f'] = '\f';
    table['n'] = '\n';
    table['r'] = '\r';
    table['t'] = '\t';
    return table;
}();

// Bytes that end the plain run of a string: the quotation mark, the backslash, control
// characters and non-ASCII bytes, whose sequences held strings check.
inline bool plain_byte(unsigned char c) noexcept {
    return c >= 0x20 && c != '"' && c != '\\' && c < 0x80;
}

inline std::uint64_t load8(const char* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// True when one of the eight bytes is not plain.
inline bool has_special(std::uint64_t v) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t below_space = (v - ones * 0x20) & ~v;
    std::uint64_t quote = v ^ (ones * '"');
    std::uint64_t backslash = v ^ (ones * '\\');
    std::uint64_t is_quote = (quote - ones) & ~quote;
    std::uint64_t is_backslash = (backslash - ones) & ~backslash;
    return ((below_space | is_quote | is_backslash | v) & highs) != 0;
}

// The first byte at or after p that is not plain, or end.
inline const char* skip_plain(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
        __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
        // As signed bytes, control characters and non-ASCII bytes are the ones below 0x20.
        __m128i control_or_high = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control_or_high));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (end - p >= 8 && !has_special(load8(p))) {
        p += 8;
    }
    while (p != end && plain_byte(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

inline std::size_t offset(const State& s, const char* at) noexcept {
    return static_cast<std::size_t>(at - s.begin);
}

inline std::string_view input(const State& s) noexcept {
    return {s.begin, static_cast<std::size_t>(s.end - s.begin)};
}

// The error that the failed step recorded. Out of line, so that the steps' callers stay small.
Error error(const State& s);

// Records the error at `at` (at most the end of the input) and returns false.
inline bool fail(State& s, Syntax code, const char* at) noexcept {
    s.error_code = code;
    s.error_offset = offset(s, at < s.end ? at : s.end);
    return false;
}

inline int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

inline bool hex(State& s, std::uint16_t& unit) {
    if (s.end - s.p < 4) {
        // The input ends within the escape, unless a byte before its end is already no hex digit.
        const char* bad = std::find_if(s.p, s.end, [](char c) { return hex_digit(c) < 0; });
        return bad == s.end ? fail(s, Syntax::EofWhileParsingString, s.end)
                            : fail(s, Syntax::InvalidEscape, bad + 1);
    }
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
        int d = hex_digit(*s.p++);
        if (d < 0) {
            return fail(s, Syntax::InvalidEscape, s.p);
        }
        value = value * 16 + static_cast<unsigned>(d);
    }
    unit = static_cast<std::uint16_t>(value);
    return true;
}

// s.p just after the backslash of an escape that is not a one-letter one: \uXXXX (a pair of them
// for characters beyond the BMP) or an error. Held strings get the character's bytes in `out`
// (at most four) and must form valid characters; others need only a well-formed escape. Kept out
// of string()'s loop, as these escapes are rare, yet defined here, where the compiler sees the
// registers it uses.
[[gnu::noinline]] inline bool unicode_escape(State& s, bool held, char* out, std::size_t& n) {
    if (s.p == s.end) {
        return fail(s, Syntax::EofWhileParsingString, s.p);
    }
    if (*s.p++ != 'u') {
        return fail(s, Syntax::InvalidEscape, s.p);
    }
    std::uint16_t unit = 0;
    if (!hex(s, unit)) {
        return false;
    }
    if (!held) {
        return true;
    }
    if (rt::is_low_surrogate(unit)) {
        return fail(s, Syntax::LoneLeadingSurrogate, s.p);
    }
    if (!rt::is_high_surrogate(unit)) {
        n = rt::encode_utf8(out, unit);
        return true;
    }
    for (char want : {'\\', 'u'}) {
        if (s.p == s.end) {
            return fail(s, Syntax::EofWhileParsingString, s.p);
        }
        if (*s.p++ != want) {
            return fail(s, Syntax::UnexpectedEndOfHexEscape, s.p);
        }
    }
    std::uint16_t low = 0;
    if (!hex(s, low)) {
        return false;
    }
    if (!rt::is_low_surrogate(low)) {
        return fail(s, Syntax::LoneLeadingSurrogate, s.p);
    }
    n = rt::encode_utf8(out, rt::scalar_from_surrogates(unit, low));
    return true;
}

// scratch grows to hold at least `need` bytes of unescaped text; it never shrinks, so the
// unescaped runs are plain copies into it. Out of the loop, as unicode_escape.
[[gnu::noinline]] inline void grow_scratch(State& s, std::size_t need) {
    s.scratch.resize(std::max(2 * s.scratch.size(), need));
}

inline bool skip_whitespace(State& s) noexcept { // false at the end of the input
    constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020;
    while (s.p != s.end) {
        char c = *s.p;
        // Indentation goes eight spaces at a time.
        if (c == ' ' && s.end - s.p >= 8 && load8(s.p) == EIGHT_SPACES) {
            s.p += 8;
            continue;
        }
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return true;
        }
        ++s.p;
    }
    return false;
}

// Errors found at a byte stand just after it; at the end of the input, at the end.
inline bool ident(State& s, const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (s.p == s.end || *s.p++ != *rest) {
            return fail(s, Syntax::ExpectedIdent, s.p);
        }
    }
    return true;
}

// s.p at the n, t or f of null, true or false.
inline bool literal(State& s, Token& token) {
    char c = *s.p++;
    token = c == 'n' ? Token::Null : c == 't' ? Token::True : Token::False;
    return ident(s, c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
}

// s.p just after the opening quotation mark. Sets s.string (held strings only) and leaves s.p
// after the closing one. Invalid UTF-8 is reported at the end of the string, after the syntax.
inline bool string(State& s, bool held) {
    const char* run = s.p;
    bool bad_utf8 = false;
    s.escaped = false;
    std::size_t used = 0; // bytes of scratch that hold the unescaped text
    for (;;) {
        s.p = skip_plain(s.p, s.end);
        if (s.p == s.end) {
            return fail(s, Syntax::EofWhileParsingString, s.p);
        }
        unsigned char c = static_cast<unsigned char>(*s.p);
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            const char* backslash = s.p++;
            char decoded[4];
            std::size_t n = 1;
            // Paths are full of escaped backslashes: the one-letter escapes are decoded here.
            if (s.p != s.end && ONE_LETTER_ESCAPE[static_cast<unsigned char>(*s.p)] != 0) {
                decoded[0] = ONE_LETTER_ESCAPE[static_cast<unsigned char>(*s.p++)];
            } else if (!unicode_escape(s, held, decoded, n)) {
                return false;
            }
            if (held) {
                auto plain = static_cast<std::size_t>(backslash - run);
                if (s.scratch.size() - used < plain + n) {
                    grow_scratch(s, used + plain + n);
                }
                char* out = s.scratch.data() + used;
                std::memcpy(out, run, plain);
                std::memcpy(out + plain, decoded, n);
                used += plain + n;
                s.escaped = true;
            }
            run = s.p;
        } else if (c < 0x20) {
            return fail(s, Syntax::ControlCharacterInString, s.p + 1);
        } else {
            std::size_t n = rt::valid_utf8_sequence(reinterpret_cast<const std::uint8_t*>(s.p),
                                                    static_cast<std::size_t>(s.end - s.p));
            if (n == 0) {
                bad_utf8 = true;
                n = 1;
            }
            s.p += n;
        }
    }
    if (held) {
        if (s.escaped) {
            auto plain = static_cast<std::size_t>(s.p - run);
            if (s.scratch.size() - used < plain) {
                grow_scratch(s, used + plain);
            }
            std::memcpy(s.scratch.data() + used, run, plain);
            used += plain;
            s.string = std::string_view(s.scratch.data(), used);
        } else {
            s.string = std::string_view(run, static_cast<std::size_t>(s.p - run));
        }
    }
    ++s.p;
    if (held && bad_utf8) {
        return fail(s, Syntax::InvalidUnicodeCodePoint, s.p);
    }
    return true;
}

// What the steps of a number learn on the way, for its conversion.
struct NumberText {
    const char* start;
    bool negative;
    std::uint64_t whole = 0; // the integer part, unless it overflowed
    bool overflow = false;
    bool nonzero = false; // a digit other than 0 was seen
    // Power of ten of the first significant digit, before the exponent.
    std::int64_t magnitude = 0;
    bool fraction = false;
    bool exponent = false;
    std::int64_t exp = 0; // at most the largest 32-bit value
};

// s.p at the first digit, after any minus sign.
inline bool integer_part(State& s, NumberText& n) {
    if (s.p == s.end) {
        return fail(s, Syntax::InvalidNumber, s.p);
    }
    char c = *s.p++;
    if (c == '0') {
        if (s.p != s.end && is_digit(*s.p)) {
            return fail(s, Syntax::InvalidNumber, s.p + 1);
        }
    } else if (c >= '1' && c <= '9') {
        n.nonzero = true;
        n.whole = static_cast<std::uint64_t>(c - '0');
        while (s.p != s.end && is_digit(*s.p)) {
            auto d = static_cast<std::uint64_t>(*s.p - '0');
            if (n.whole > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                n.overflow = true;
            }
            n.whole = n.whole * 10 + d;
            ++s.p;
        }
    } else {
        return fail(s, Syntax::InvalidNumber, s.p);
    }
    n.magnitude = static_cast<std::int64_t>(s.p - n.start) - (n.negative ? 2 : 1);
    return true;
}

// A fraction, if one follows.
inline bool fraction(State& s, NumberText& n) {
    if (s.p == s.end || *s.p != '.') {
        return true;
    }
    n.fraction = true;
    ++s.p;
    const char* digits = s.p;
    while (s.p != s.end && is_digit(*s.p)) {
        if (!n.nonzero && *s.p != '0') {
            n.nonzero = true;
            n.magnitude = -(s.p - digits + 1);
        }
        ++s.p;
    }
    if (s.p == digits) {
        return fail(s, Syntax::InvalidNumber, s.p == s.end ? s.p : s.p + 1);
    }
    return true;
}

// An exponent, if one follows. `convert` reports the exponent too large for any number (of a
// nonzero value) at once; without it the exponent is only clamped.
inline bool exponent(State& s, bool convert, NumberText& n) {
    if (s.p == s.end || (*s.p != 'e' && *s.p != 'E')) {
        return true;
    }
    n.exponent = true;
    ++s.p;
    bool negative = false;
    if (s.p != s.end && (*s.p == '+' || *s.p == '-')) {
        negative = *s.p == '-';
        ++s.p;
    }
    if (s.p == s.end) {
        return fail(s, Syntax::InvalidNumber, s.p);
    }
    if (!is_digit(*s.p)) {
        return fail(s, Syntax::InvalidNumber, s.p + 1);
    }
    while (s.p != s.end && is_digit(*s.p)) {
        n.exp = n.exp * 10 + (*s.p - '0');
        ++s.p;
        if (n.exp > std::numeric_limits<std::int32_t>::max()) {
            if (convert && n.nonzero && !negative) {
                return fail(s, Syntax::NumberOutOfRange, s.p);
            }
            n.exp = std::numeric_limits<std::int32_t>::max();
        }
    }
    if (negative) {
        n.exp = -n.exp;
    }
    return true;
}

// Whole numbers become UInt or Int tokens in their ranges, all others (and -0) Float.
inline bool convert_number(State& s, const NumberText& n, Token& token) {
    if (!n.fraction && !n.exponent && !n.overflow) {
        if (!n.negative) {
            s.number.u = n.whole;
            token = Token::UInt;
            return true;
        }
        if (n.whole != 0 && n.whole <= (std::uint64_t{1} << 63)) {
            s.number.i = static_cast<std::int64_t>(0 - n.whole);
            token = Token::Int;
            return true;
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(n.start, s.p, value);
    if (ec == std::errc::result_out_of_range) {
        if (n.nonzero && n.magnitude + n.exp > 0) {
            return fail(s, Syntax::NumberOutOfRange, s.p);
        }
        value = n.negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != s.p) {
        rt::fatal("number text not taken whole");
    }
    s.number.f = value;
    token = Token::Float;
    return true;
}

// s.p at the minus sign or the first digit; `convert` false only checks the grammar.
inline bool number(State& s, bool convert, Token& token) {
    NumberText n{s.p, *s.p == '-'};
    if (n.negative) {
        ++s.p;
    }
    if (!integer_part(s, n) || !fraction(s, n) || !exponent(s, convert, n)) {
        return false;
    }
    s.token_end = offset(s, s.p);
    return !convert || convert_number(s, n, token);
}

// s.p at the first byte of a value: a scalar whole, an array or an object by its opening bracket.
// `convert` false reads strings and numbers for their grammar only.
inline bool token_at(State& s, bool convert, Token& token) {
    switch (*s.p) {
    case 'n':
    case 't':
    case 'f':
        if (!literal(s, token)) {
            return false;
        }
        break;
    case '"':
        ++s.p;
        token = Token::String;
        if (!string(s, convert)) {
            return false;
        }
        break;
    case '[':
        ++s.p;
        token = Token::ArrayBegin;
        break;
    case '{':
        ++s.p;
        token = Token::ObjectBegin;
        break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (!number(s, convert, token)) {
            return false;
        }
        break;
    default: return fail(s, Syntax::ExpectedValue, s.p + 1);
    }
    return true;
}

inline bool value(State& s, Token& token) {
    if (!skip_whitespace(s)) {
        return fail(s, Syntax::EofWhileParsingValue, s.p);
    }
    s.token_begin = offset(s, s.p);
    if (!token_at(s, true, token)) {
        return false;
    }
    s.token_end = offset(s, s.p);
    return true;
}

// Inside an array, before an element: false in `more` when the closing bracket was consumed.
inline bool next_element(State& s, bool first, bool& more) {
    if (!skip_whitespace(s)) {
        return fail(s, Syntax::EofWhileParsingList, s.p);
    }
    char c = *s.p;
    if (c == ']') {
        ++s.p;
        more = false;
        return true;
    }
    more = true;
    if (first) {
        return true;
    }
    if (c != ',') {
        return fail(s, Syntax::ExpectedListCommaOrEnd, s.p + 1);
    }
    ++s.p;
    if (!skip_whitespace(s)) {
        return fail(s, Syntax::EofWhileParsingValue, s.p);
    }
    if (*s.p == ']') {
        return fail(s, Syntax::TrailingComma, s.p + 1);
    }
    return true;
}

// Before a member: false in `more` when the closing brace was consumed, else s.p stands just
// after the opening quotation mark of the name.
inline bool member_start(State& s, bool first, bool& more) {
    if (!skip_whitespace(s)) {
        return fail(s, Syntax::EofWhileParsingObject, s.p);
    }
    char c = *s.p;
    if (c == '}') {
        ++s.p;
        more = false;
        return true;
    }
    if (!first) {
        if (c != ',') {
            return fail(s, Syntax::ExpectedObjectCommaOrEnd, s.p + 1);
        }
        ++s.p;
        if (!skip_whitespace(s)) {
            return fail(s, Syntax::EofWhileParsingObject, s.p);
        }
        c = *s.p;
        if (c == '}') {
            return fail(s, Syntax::TrailingComma, s.p + 1);
        }
    }
    if (c != '"') {
        return fail(s, Syntax::KeyMustBeAString, s.p + 1);
    }
    s.token_begin = offset(s, s.p);
    ++s.p;
    more = true;
    return true;
}

// Member names are held strings; s.string holds the name. The colon is left for colon().
inline bool next_member(State& s, bool first, bool& more) {
    if (!member_start(s, first, more)) {
        return false;
    }
    if (more) {
        if (!string(s, true)) {
            return false;
        }
        s.token_end = offset(s, s.p);
    }
    return true;
}

inline bool colon(State& s) {
    if (!skip_whitespace(s)) {
        return fail(s, Syntax::EofWhileParsingObject, s.p);
    }
    if (*s.p != ':') {
        return fail(s, Syntax::ExpectedColon, s.p + 1);
    }
    ++s.p;
    return true;
}

} // namespace quenor::json::lex
