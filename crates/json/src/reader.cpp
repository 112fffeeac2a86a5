// The tokenizer and the document tree share one translation unit so that the tree's loop
// inlines the tokenizer's fast paths.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quenor/json/json.hpp"
#include "quenor/json/tokenizer.hpp"
#include "quenor/rt/fatal.hpp"
#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::json {

std::string_view syntax_text(Syntax code) noexcept {
    switch (code) {
    case Syntax::EofWhileParsingValue: return "EOF while parsing a value";
    case Syntax::EofWhileParsingList: return "EOF while parsing a list";
    case Syntax::EofWhileParsingObject: return "EOF while parsing an object";
    case Syntax::EofWhileParsingString: return "EOF while parsing a string";
    case Syntax::ExpectedColon: return "expected `:`";
    case Syntax::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Syntax::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Syntax::ExpectedIdent: return "expected ident";
    case Syntax::ExpectedValue: return "expected value";
    case Syntax::KeyMustBeAString: return "key must be a string";
    case Syntax::TrailingComma: return "trailing comma";
    case Syntax::TrailingCharacters: return "trailing characters";
    case Syntax::InvalidEscape: return "invalid escape";
    case Syntax::InvalidNumber: return "invalid number";
    case Syntax::NumberOutOfRange: return "number out of range";
    case Syntax::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Syntax::ControlCharacterInString:
        return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Syntax::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Syntax::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    return "invalid JSON";
}

Error Error::at(std::string_view text, std::size_t offset, std::string description) {
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Error(std::move(description), line, offset - line_start);
}

std::string Error::text() const {
    std::string out = description_;
    out += " at line ";
    out += std::to_string(line_);
    out += " column ";
    out += std::to_string(column_);
    return out;
}

namespace {

inline bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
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

// The character of each one-letter escape, by its letter; 0 for every other byte.
constexpr std::array<char, 256> ONE_LETTER_ESCAPE = [] {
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
        // Unsigned "below 0x20" as a signed comparison of the bytes shifted by 0x80.
        __m128i control = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))),
                                         _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80)));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), _mm_or_si128(control, v)));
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

} // namespace

bool Tokenizer::fail(Syntax code, const char* at) noexcept {
    error_code_ = code;
    error_offset_ = static_cast<std::size_t>((at < end_ ? at : end_) - begin_);
    return false;
}

inline bool Tokenizer::skip_whitespace() noexcept {
    constexpr std::uint64_t EIGHT_SPACES = 0x2020202020202020;
    while (p_ != end_) {
        char c = *p_;
        // Indentation goes eight spaces at a time.
        if (c == ' ' && end_ - p_ >= 8 && load8(p_) == EIGHT_SPACES) {
            p_ += 8;
            continue;
        }
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
            return true;
        }
        ++p_;
    }
    return false;
}

// Errors found at a byte stand just after it; at the end of the input, at the end.
inline bool Tokenizer::lex_ident(const char* rest) {
    for (; *rest != '\0'; ++rest) {
        if (p_ == end_ || *p_++ != *rest) {
            return fail(Syntax::ExpectedIdent, p_);
        }
    }
    return true;
}

// p_ at the n, t or f of null, true or false.
inline bool Tokenizer::lex_literal(Token& token) {
    char c = *p_++;
    token = c == 'n' ? Token::Null : c == 't' ? Token::True : Token::False;
    return lex_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
}

inline bool Tokenizer::lex_hex(std::uint16_t& unit) {
    if (end_ - p_ < 4) {
        // The input ends within the escape, unless a byte before its end is already no hex digit.
        const char* bad = std::find_if(p_, end_, [](char c) { return hex_digit(c) < 0; });
        return bad == end_ ? fail(Syntax::EofWhileParsingString, end_) : fail(Syntax::InvalidEscape, bad + 1);
    }
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
        int d = hex_digit(*p_++);
        if (d < 0) {
            return fail(Syntax::InvalidEscape, p_);
        }
        value = value * 16 + static_cast<unsigned>(d);
    }
    unit = static_cast<std::uint16_t>(value);
    return true;
}

// p_ just after the backslash of an escape that is not a one-letter one: \uXXXX (a pair of them
// for characters beyond the BMP) or an error. Held strings get the character's bytes in `out`
// (at most four) and must form valid characters; others need only a well-formed escape.
bool Tokenizer::lex_unicode_escape(bool held, char* out, std::size_t& n) {
    if (p_ == end_) {
        return fail(Syntax::EofWhileParsingString, p_);
    }
    if (*p_++ != 'u') {
        return fail(Syntax::InvalidEscape, p_);
    }
    std::uint16_t unit = 0;
    if (!lex_hex(unit)) {
        return false;
    }
    if (!held) {
        return true;
    }
    if (rt::is_low_surrogate(unit)) {
        return fail(Syntax::LoneLeadingSurrogate, p_);
    }
    if (!rt::is_high_surrogate(unit)) {
        n = rt::encode_utf8(out, unit);
        return true;
    }
    for (char want : {'\\', 'u'}) {
        if (p_ == end_) {
            return fail(Syntax::EofWhileParsingString, p_);
        }
        if (*p_++ != want) {
            return fail(Syntax::UnexpectedEndOfHexEscape, p_);
        }
    }
    std::uint16_t low = 0;
    if (!lex_hex(low)) {
        return false;
    }
    if (!rt::is_low_surrogate(low)) {
        return fail(Syntax::LoneLeadingSurrogate, p_);
    }
    n = rt::encode_utf8(out, rt::scalar_from_surrogates(unit, low));
    return true;
}

// scratch_ grows to hold at least `need` bytes of unescaped text; it never shrinks, so the
// unescaped runs are plain copies into it.
void Tokenizer::grow_scratch(std::size_t need) {
    scratch_.resize(std::max(2 * scratch_.size(), need));
}

// p_ just after the opening quotation mark. Sets string_ (held strings only) and leaves p_
// after the closing one. Invalid UTF-8 is reported at the end of the string, after the syntax.
inline bool Tokenizer::lex_string(bool held) {
    const char* run = p_;
    bool bad_utf8 = false;
    escaped_ = false;
    std::size_t used = 0; // bytes of scratch_ that hold the unescaped text
    for (;;) {
        p_ = skip_plain(p_, end_);
        if (p_ == end_) {
            return fail(Syntax::EofWhileParsingString, p_);
        }
        unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            break;
        }
        if (c == '\\') {
            const char* backslash = p_++;
            char decoded[4];
            std::size_t n = 1;
            // Paths are full of escaped backslashes: the one-letter escapes are decoded here.
            if (p_ != end_ && ONE_LETTER_ESCAPE[static_cast<unsigned char>(*p_)] != 0) {
                decoded[0] = ONE_LETTER_ESCAPE[static_cast<unsigned char>(*p_++)];
            } else if (!lex_unicode_escape(held, decoded, n)) {
                return false;
            }
            if (held) {
                auto plain = static_cast<std::size_t>(backslash - run);
                if (scratch_.size() - used < plain + n) {
                    grow_scratch(used + plain + n);
                }
                char* out = scratch_.data() + used;
                std::memcpy(out, run, plain);
                std::memcpy(out + plain, decoded, n);
                used += plain + n;
                escaped_ = true;
            }
            run = p_;
        } else if (c < 0x20) {
            return fail(Syntax::ControlCharacterInString, p_ + 1);
        } else {
            std::size_t n = rt::valid_utf8_sequence(reinterpret_cast<const std::uint8_t*>(p_),
                                                    static_cast<std::size_t>(end_ - p_));
            if (n == 0) {
                bad_utf8 = true;
                n = 1;
            }
            p_ += n;
        }
    }
    if (held) {
        if (escaped_) {
            auto plain = static_cast<std::size_t>(p_ - run);
            if (scratch_.size() - used < plain) {
                grow_scratch(used + plain);
            }
            std::memcpy(scratch_.data() + used, run, plain);
            used += plain;
            string_ = std::string_view(scratch_.data(), used);
        } else {
            string_ = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
    }
    ++p_;
    if (held && bad_utf8) {
        return fail(Syntax::InvalidUnicodeCodePoint, p_);
    }
    return true;
}

// p_ at the minus sign or the first digit. Whole numbers become UInt or Int tokens in their
// ranges, all others (and -0) Float; `convert` false only checks the grammar.
inline bool Tokenizer::lex_number(bool convert, Token& token) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) {
        ++p_;
    }
    if (p_ == end_) {
        return fail(Syntax::InvalidNumber, p_);
    }
    std::uint64_t whole = 0;
    bool overflow = false;
    bool nonzero = false;
    char c = *p_++;
    if (c == '0') {
        if (p_ != end_ && is_digit(*p_)) {
            return fail(Syntax::InvalidNumber, p_ + 1);
        }
    } else if (c >= '1' && c <= '9') {
        nonzero = true;
        whole = static_cast<std::uint64_t>(c - '0');
        while (p_ != end_ && is_digit(*p_)) {
            auto d = static_cast<std::uint64_t>(*p_ - '0');
            if (whole > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
            }
            whole = whole * 10 + d;
            ++p_;
        }
    } else {
        return fail(Syntax::InvalidNumber, p_);
    }
    // Power of ten of the first significant digit, before the exponent.
    std::int64_t magnitude = static_cast<std::int64_t>(p_ - start) - (negative ? 2 : 1);
    bool fraction = false;
    bool exponent = false;
    if (p_ != end_ && *p_ == '.') {
        fraction = true;
        ++p_;
        const char* digits = p_;
        while (p_ != end_ && is_digit(*p_)) {
            if (!nonzero) {
                if (*p_ != '0') {
                    nonzero = true;
                    magnitude = -(p_ - digits + 1);
                }
            }
            ++p_;
        }
        if (p_ == digits) {
            return fail(Syntax::InvalidNumber, p_ == end_ ? p_ : p_ + 1);
        }
    }
    std::int64_t exp = 0;
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        exponent = true;
        ++p_;
        bool exp_negative = false;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
            exp_negative = *p_ == '-';
            ++p_;
        }
        if (p_ == end_) {
            return fail(Syntax::InvalidNumber, p_);
        }
        if (!is_digit(*p_)) {
            return fail(Syntax::InvalidNumber, p_ + 1);
        }
        while (p_ != end_ && is_digit(*p_)) {
            exp = exp * 10 + (*p_ - '0');
            ++p_;
            if (exp > std::numeric_limits<std::int32_t>::max()) {
                if (convert && nonzero && !exp_negative) {
                    return fail(Syntax::NumberOutOfRange, p_);
                }
                exp = std::numeric_limits<std::int32_t>::max();
            }
        }
        if (exp_negative) {
            exp = -exp;
        }
    }
    token_end_ = static_cast<std::size_t>(p_ - begin_);
    if (!convert) {
        return true;
    }
    if (!fraction && !exponent && !overflow) {
        if (!negative) {
            number_.u = whole;
            token = Token::UInt;
            return true;
        }
        if (whole != 0 && whole <= (std::uint64_t{1} << 63)) {
            number_.i = static_cast<std::int64_t>(0 - whole);
            token = Token::Int;
            return true;
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(start, p_, value);
    if (ec == std::errc::result_out_of_range) {
        if (nonzero && magnitude + exp > 0) {
            return fail(Syntax::NumberOutOfRange, p_);
        }
        value = negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != p_) {
        rt::fatal("number text not taken whole");
    }
    number_.f = value;
    token = Token::Float;
    return true;
}

inline bool Tokenizer::lex_value(Token& token) {
    if (!skip_whitespace()) {
        return fail(Syntax::EofWhileParsingValue, p_);
    }
    token_begin_ = static_cast<std::size_t>(p_ - begin_);
    switch (*p_) {
    case 'n':
    case 't':
    case 'f':
        if (!lex_literal(token)) {
            return false;
        }
        break;
    case '"':
        ++p_;
        token = Token::String;
        if (!lex_string(true)) {
            return false;
        }
        break;
    case '[':
        ++p_;
        token = Token::ArrayBegin;
        break;
    case '{':
        ++p_;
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
        if (!lex_number(true, token)) {
            return false;
        }
        break;
    default: return fail(Syntax::ExpectedValue, p_ + 1);
    }
    token_end_ = static_cast<std::size_t>(p_ - begin_);
    return true;
}

inline bool Tokenizer::lex_next_element(bool first, bool& more) {
    if (!skip_whitespace()) {
        return fail(Syntax::EofWhileParsingList, p_);
    }
    char c = *p_;
    if (c == ']') {
        ++p_;
        more = false;
        return true;
    }
    more = true;
    if (first) {
        return true;
    }
    if (c != ',') {
        return fail(Syntax::ExpectedListCommaOrEnd, p_ + 1);
    }
    ++p_;
    if (!skip_whitespace()) {
        return fail(Syntax::EofWhileParsingValue, p_);
    }
    if (*p_ == ']') {
        return fail(Syntax::TrailingComma, p_ + 1);
    }
    return true;
}

// Before a member: false in `more` when the closing brace was consumed, else p_ stands just
// after the opening quotation mark of the name.
inline bool Tokenizer::lex_member_start(bool first, bool& more) {
    if (!skip_whitespace()) {
        return fail(Syntax::EofWhileParsingObject, p_);
    }
    char c = *p_;
    if (c == '}') {
        ++p_;
        more = false;
        return true;
    }
    if (!first) {
        if (c != ',') {
            return fail(Syntax::ExpectedObjectCommaOrEnd, p_ + 1);
        }
        ++p_;
        if (!skip_whitespace()) {
            return fail(Syntax::EofWhileParsingObject, p_);
        }
        c = *p_;
        if (c == '}') {
            return fail(Syntax::TrailingComma, p_ + 1);
        }
    }
    if (c != '"') {
        return fail(Syntax::KeyMustBeAString, p_ + 1);
    }
    token_begin_ = static_cast<std::size_t>(p_ - begin_);
    ++p_;
    more = true;
    return true;
}

// Member names are held strings; string_ holds the name.
inline bool Tokenizer::lex_next_member(bool first, bool& more) {
    if (!lex_member_start(first, more)) {
        return false;
    }
    if (more) {
        if (!lex_string(true)) {
            return false;
        }
        token_end_ = static_cast<std::size_t>(p_ - begin_);
    }
    return true;
}

inline bool Tokenizer::lex_colon() {
    if (!skip_whitespace()) {
        return fail(Syntax::EofWhileParsingObject, p_);
    }
    if (*p_ != ':') {
        return fail(Syntax::ExpectedColon, p_ + 1);
    }
    ++p_;
    return true;
}

// Iterative, so that a skipped value may nest to any depth: one bit per open container.
bool Tokenizer::lex_skip() {
    std::vector<bool> objects;
    for (;;) {
        if (!skip_whitespace()) {
            return fail(Syntax::EofWhileParsingValue, p_);
        }
        bool opened = false;
        switch (*p_) {
        case 'n':
        case 't':
        case 'f': {
            Token ignored;
            if (!lex_literal(ignored)) {
                return false;
            }
            break;
        }
        case '"':
            ++p_;
            if (!lex_string(false)) {
                return false;
            }
            break;
        case '[':
        case '{':
            objects.push_back(*p_ == '{');
            ++p_;
            opened = true;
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
        case '9': {
            Token ignored;
            if (!lex_number(false, ignored)) {
                return false;
            }
            break;
        }
        default: return fail(Syntax::ExpectedValue, p_ + 1);
        }
        bool first = opened;
        for (;;) {
            if (objects.empty()) {
                return true;
            }
            bool more = false;
            if (objects.back()) {
                if (!skip_member_name(first, more)) {
                    return false;
                }
            } else if (!lex_next_element(first, more)) {
                return false;
            }
            if (more) {
                break;
            }
            objects.pop_back();
            first = false;
        }
    }
}

// A member name inside a skipped object: escapes checked, nothing kept.
inline bool Tokenizer::skip_member_name(bool first, bool& more) {
    if (!lex_member_start(first, more)) {
        return false;
    }
    return !more || (lex_string(false) && lex_colon());
}

tl::expected<Token, Error> Tokenizer::value() {
    Token token = Token::Null;
    if (!lex_value(token)) {
        return tl::unexpected(take_error());
    }
    return token;
}

tl::expected<bool, Error> Tokenizer::next_element(bool first) {
    bool more = false;
    if (!lex_next_element(first, more)) {
        return tl::unexpected(take_error());
    }
    return more;
}

tl::expected<std::optional<std::string_view>, Error> Tokenizer::next_member(bool first) {
    bool more = false;
    if (!lex_next_member(first, more)) {
        return tl::unexpected(take_error());
    }
    if (!more) {
        return std::optional<std::string_view>();
    }
    return std::optional<std::string_view>(string_);
}

tl::expected<void, Error> Tokenizer::colon() {
    if (!lex_colon()) {
        return tl::unexpected(take_error());
    }
    return {};
}

tl::expected<void, Error> Tokenizer::end_array() {
    if (!skip_whitespace()) {
        return tl::unexpected(error_at(offset(), Syntax::EofWhileParsingList));
    }
    if (*p_ == ']') {
        ++p_;
        return {};
    }
    if (*p_ == ',') {
        ++p_;
        if (skip_whitespace() && *p_ == ']') {
            return tl::unexpected(error_at(offset() + 1, Syntax::TrailingComma));
        }
    }
    return tl::unexpected(error_at(std::min(offset() + 1, input().size()), Syntax::TrailingCharacters));
}

tl::expected<void, Error> Tokenizer::skip_value() {
    if (!lex_skip()) {
        return tl::unexpected(take_error());
    }
    return {};
}

tl::expected<void, Error> Tokenizer::finish() {
    if (skip_whitespace()) {
        return tl::unexpected(error_at(offset() + 1, Syntax::TrailingCharacters));
    }
    return {};
}

namespace {

// "string " and the text quoted, with backslash escapes for quotation marks, backslashes and
// control characters.
std::string quoted_for_message(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case 0: out += "\\0"; continue;
        default: break;
        }
        std::uint32_t control = 0x100;
        if (c < 0x20 || c == 0x7F) {
            control = c;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            control = static_cast<unsigned char>(text[++i]);
        }
        if (control == 0x100) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\u{";
        if (control >= 0x10) {
            out += HEX[control >> 4];
        }
        out += HEX[control & 0xF];
        out += '}';
    }
    out += '"';
    return out;
}

} // namespace

std::string unexpected_text(const Tokenizer& tokenizer, Token token) {
    std::string out;
    switch (token) {
    case Token::Null: return "null";
    case Token::True: return "boolean `true`";
    case Token::False: return "boolean `false`";
    case Token::UInt:
        out = "integer `";
        write_uint(out, tokenizer.uint_value());
        break;
    case Token::Int:
        out = "integer `";
        write_int(out, tokenizer.int_value());
        break;
    case Token::Float:
        out = "floating point `";
        write_float(out, tokenizer.float_value());
        break;
    case Token::String: return "string " + quoted_for_message(tokenizer.string());
    case Token::ArrayBegin: return "sequence";
    case Token::ObjectBegin: return "map";
    }
    out += '`';
    return out;
}

// --- document tree ---

namespace {

[[noreturn]] void wrong_kind() {
    rt::fatal("JSON value of another kind");
}

} // namespace

bool Value::as_bool() const noexcept {
    if (kind_ != Kind::Bool) {
        wrong_kind();
    }
    return data_.b;
}

std::uint64_t Value::as_uint() const noexcept {
    if (kind_ != Kind::UInt) {
        wrong_kind();
    }
    return data_.u;
}

std::int64_t Value::as_int() const noexcept {
    if (kind_ != Kind::Int) {
        wrong_kind();
    }
    return data_.i;
}

double Value::as_float() const noexcept {
    if (kind_ != Kind::Float) {
        wrong_kind();
    }
    return data_.f;
}

std::string_view Value::as_string() const noexcept {
    if (kind_ != Kind::String) {
        wrong_kind();
    }
    return {data_.s, size_};
}

std::size_t Value::size() const noexcept {
    if (kind_ != Kind::Array && kind_ != Kind::Object) {
        wrong_kind();
    }
    return size_;
}

const Value& Value::at(std::size_t index) const noexcept {
    if (kind_ != Kind::Array) {
        wrong_kind();
    }
    if (index >= size_) {
        rt::fatal("JSON array index out of range");
    }
    return data_.items[index];
}

std::string_view Value::member_name(std::size_t index) const noexcept {
    if (kind_ != Kind::Object) {
        wrong_kind();
    }
    if (index >= size_) {
        rt::fatal("JSON member index out of range");
    }
    return data_.items[2 * index].as_string();
}

const Value& Value::member_value(std::size_t index) const noexcept {
    if (kind_ != Kind::Object) {
        wrong_kind();
    }
    if (index >= size_) {
        rt::fatal("JSON member index out of range");
    }
    return data_.items[2 * index + 1];
}

const Value* Value::find(std::string_view name) const noexcept {
    if (kind_ != Kind::Object) {
        wrong_kind();
    }
    for (std::size_t i = 0; i < size_; ++i) {
        const Value& n = data_.items[2 * i];
        if (std::string_view(n.data_.s, n.size_) == name) {
            return &data_.items[2 * i + 1];
        }
    }
    return nullptr;
}

// Builds the tree without native recursion: pending values wait on a stack and move, children
// contiguous, into the tree's memory when their container closes.
class DocumentBuilder {
  public:
    explicit DocumentBuilder(std::string_view text) : tokenizer_(text), text_(text) {}

    tl::expected<Document, Error> run();

  private:
    struct Frame {
        std::size_t base; // first pending value of the container
        bool object;
    };

    Value scalar(Token token);
    Value string_value();
    Value member_name();
    void close_container();
    void merge_repeated_names(std::size_t base);
    char* allocate(std::size_t bytes, std::size_t align);
    const Value* copy_values(std::size_t first, std::size_t count);

    // Tree memory comes in chunks that grow to MAX_CHUNK: small enough for the allocator to
    // reuse, few enough to cost little.
    static constexpr std::size_t MAX_CHUNK = 64 * 1024;
    static constexpr std::size_t RECENT_NAMES = 32;
    std::string_view recent_names_[RECENT_NAMES];
    std::size_t chunk_size_ = 512;
    char* cur_ = nullptr;
    std::size_t left_ = 0;

    static constexpr std::size_t SMALL_OBJECT = 16;

    Tokenizer tokenizer_;
    std::string_view text_;
    Document doc_;
    std::vector<Value> pending_;
    std::vector<Frame> frames_;
};

// Objects in one array mostly repeat their names in the same places: such a name shares the
// bytes of the one before it.
Value DocumentBuilder::member_name() {
    std::size_t place = (pending_.size() - frames_.back().base) / 2;
    if (place < RECENT_NAMES) {
        std::string_view s = tokenizer_.string_;
        std::string_view& recent = recent_names_[place];
        if (recent != s) {
            Value v = string_value();
            recent = std::string_view(v.data_.s, v.size_);
            return v;
        }
        Value v;
        v.kind_ = Kind::String;
        v.size_ = static_cast<std::uint32_t>(s.size());
        v.data_.s = recent.data();
        return v;
    }
    return string_value();
}

Value DocumentBuilder::string_value() {
    std::string_view s = tokenizer_.string_;
    Value v;
    v.kind_ = Kind::String;
    v.size_ = static_cast<std::uint32_t>(s.size());
    char* at = allocate(s.size(), 1);
    if (!s.empty()) {
        std::memcpy(at, s.data(), s.size());
    }
    v.data_.s = at;
    return v;
}

// `align` is a power of two.
inline char* DocumentBuilder::allocate(std::size_t bytes, std::size_t align) {
    std::size_t pad = (0 - reinterpret_cast<std::uintptr_t>(cur_)) & (align - 1);
    if (bytes + pad > left_) {
        if (bytes > MAX_CHUNK / 4) {
            // Large blocks get their own allocation, so that the current chunk stays in use.
            doc_.chunks_.push_back(std::make_unique_for_overwrite<char[]>(bytes));
            return doc_.chunks_.back().get();
        }
        chunk_size_ = std::min(std::max(chunk_size_ * 2, bytes), MAX_CHUNK);
        doc_.chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size_));
        cur_ = doc_.chunks_.back().get();
        left_ = chunk_size_;
        pad = 0;
    }
    char* at = cur_ + pad;
    cur_ = at + bytes;
    left_ -= bytes + pad;
    return at;
}

inline Value DocumentBuilder::scalar(Token token) {
    Value v;
    switch (token) {
    case Token::Null: break;
    case Token::True:
    case Token::False:
        v.kind_ = Kind::Bool;
        v.data_.b = token == Token::True;
        break;
    case Token::UInt:
        v.kind_ = Kind::UInt;
        v.data_.u = tokenizer_.number_.u;
        break;
    case Token::Int:
        v.kind_ = Kind::Int;
        v.data_.i = tokenizer_.number_.i;
        break;
    case Token::Float:
        v.kind_ = Kind::Float;
        v.data_.f = tokenizer_.number_.f;
        break;
    case Token::String: return string_value();
    case Token::ArrayBegin:
    case Token::ObjectBegin: break;
    }
    return v;
}

void DocumentBuilder::merge_repeated_names(std::size_t base) {
    std::size_t count = (pending_.size() - base) / 2;
    if (count < 2) {
        return;
    }
    auto name = [&](std::size_t i) {
        const Value& n = pending_[base + 2 * i];
        return std::string_view(n.data_.s, n.size_);
    };
    std::size_t kept = 0;
    auto keep = [&](std::size_t i) {
        if (kept != i) {
            pending_[base + 2 * kept] = pending_[base + 2 * i];
            pending_[base + 2 * kept + 1] = pending_[base + 2 * i + 1];
        }
        ++kept;
    };
    if (count <= SMALL_OBJECT) {
        // Length and first and last byte rule out most pairs before the bytes are compared.
        std::uint64_t tags[SMALL_OBJECT];
        auto tag = [](std::string_view n) {
            return n.empty()
                       ? 0
                       : (std::uint64_t{n.size()} << 16) | (static_cast<unsigned char>(n.front()) << 8) |
                             static_cast<unsigned char>(n.back());
        };
        std::uint64_t seen = 0; // one bit per tag hash: a clear bit means a new name
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view n = name(i);
            std::uint64_t t = tag(n);
            std::uint64_t bit = std::uint64_t{1} << ((t * 0x9E3779B97F4A7C15ULL) >> 58);
            std::size_t j = kept;
            if ((seen & bit) != 0) {
                j = 0;
                while (j < kept && (tags[j] != t || name(j) != n)) {
                    ++j;
                }
            }
            seen |= bit;
            if (j < kept) {
                pending_[base + 2 * j + 1] = pending_[base + 2 * i + 1];
            } else {
                tags[kept] = t;
                keep(i);
            }
        }
    } else {
        std::unordered_map<std::string_view, std::size_t> seen;
        seen.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            auto [it, inserted] = seen.emplace(name(i), kept);
            if (inserted) {
                keep(i);
            } else {
                pending_[base + 2 * it->second + 1] = pending_[base + 2 * i + 1];
            }
        }
    }
    pending_.resize(base + 2 * kept);
}

const Value* DocumentBuilder::copy_values(std::size_t first, std::size_t count) {
    auto* at = reinterpret_cast<Value*>(allocate(count * sizeof(Value), alignof(Value)));
    std::memcpy(static_cast<void*>(at), pending_.data() + first, count * sizeof(Value));
    return at;
}

void DocumentBuilder::close_container() {
    Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.object) {
        merge_repeated_names(frame.base);
    }
    std::size_t children = pending_.size() - frame.base;
    Value v;
    v.kind_ = frame.object ? Kind::Object : Kind::Array;
    v.size_ = static_cast<std::uint32_t>(frame.object ? children / 2 : children);
    v.data_.items = children == 0 ? nullptr : copy_values(frame.base, children);
    pending_.resize(frame.base);
    pending_.push_back(v);
}

tl::expected<Document, Error> DocumentBuilder::run() {
    // Node sizes and string lengths are 32 bits wide.
    if (text_.size() > std::numeric_limits<std::uint32_t>::max()) {
        rt::fatal("size overflow");
    }
    Tokenizer& tk = tokenizer_;
    auto fail = [&] { return tl::unexpected(tk.take_error()); };
    bool more = false;
    for (;;) {
        // A value starts here.
        Token token = Token::Null;
        if (!tk.lex_value(token)) {
            return fail();
        }
        if (token == Token::ArrayBegin || token == Token::ObjectBegin) {
            if (frames_.size() == MAX_DEPTH) {
                return tl::unexpected(tk.error_at(tk.token_end_, Syntax::RecursionLimitExceeded));
            }
            bool object = token == Token::ObjectBegin;
            frames_.push_back(Frame{pending_.size(), object});
            if (!(object ? tk.lex_next_member(true, more) : tk.lex_next_element(true, more))) {
                return fail();
            }
        } else {
            pending_.push_back(scalar(token));
            more = false;
            if (frames_.empty()) {
                break;
            }
            const Frame& top = frames_.back();
            if (!(top.object ? tk.lex_next_member(false, more) : tk.lex_next_element(false, more))) {
                return fail();
            }
        }
        // Close every container that ended here.
        while (!more) {
            close_container();
            if (frames_.empty()) {
                break;
            }
            const Frame& top = frames_.back();
            if (!(top.object ? tk.lex_next_member(false, more) : tk.lex_next_element(false, more))) {
                return fail();
            }
        }
        if (frames_.empty()) {
            break;
        }
        if (frames_.back().object) {
            pending_.push_back(member_name());
            if (!tk.lex_colon()) {
                return fail();
            }
        }
    }
    if (tk.skip_whitespace()) {
        return tl::unexpected(tk.error_at(tk.offset() + 1, Syntax::TrailingCharacters));
    }
    doc_.root_ = copy_values(pending_.size() - 1, 1);
    return std::move(doc_);
}

tl::expected<Document, Error> parse(std::string_view text) {
    DocumentBuilder builder(text);
    return builder.run();
}

} // namespace quenor::json
