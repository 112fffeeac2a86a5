#include "quenor/json/tokenizer.hpp"

#include <algorithm>
#include <vector>

#include "lexer.hpp"

namespace quenor::json {

namespace lex {

namespace {

// A member name inside a skipped object: escapes checked, nothing kept.
bool skip_member_name(State& s, bool first, bool& more) {
    if (!member_start(s, first, more)) {
        return false;
    }
    return !more || (string(s, false) && colon(s));
}

// One value of any depth, its strings checked for their escapes only. Iterative, so that a
// skipped value may nest to any depth: one bit per open container.
bool skip(State& s) {
    std::vector<bool> objects;
    for (;;) {
        if (!skip_whitespace(s)) {
            return fail(s, Syntax::EofWhileParsingValue, s.p);
        }
        Token token = Token::Null;
        if (!token_at(s, false, token)) {
            return false;
        }
        const bool opened = token == Token::ArrayBegin || token == Token::ObjectBegin;
        if (opened) {
            objects.push_back(token == Token::ObjectBegin);
        }
        bool first = opened;
        for (;;) {
            if (objects.empty()) {
                return true;
            }
            bool more = false;
            if (objects.back()) {
                if (!skip_member_name(s, first, more)) {
                    return false;
                }
            } else if (!next_element(s, first, more)) {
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

} // namespace

Error error(const State& s) {
    return Error::at(input(s), s.error_offset, s.error_code);
}

} // namespace lex

tl::expected<Token, Error> Tokenizer::value() {
    Token token = Token::Null;
    if (!lex::value(s_, token)) {
        return tl::unexpected(lex::error(s_));
    }
    return token;
}

tl::expected<bool, Error> Tokenizer::next_element(bool first) {
    bool more = false;
    if (!lex::next_element(s_, first, more)) {
        return tl::unexpected(lex::error(s_));
    }
    return more;
}

tl::expected<std::optional<std::string_view>, Error> Tokenizer::next_member(bool first) {
    bool more = false;
    if (!lex::next_member(s_, first, more)) {
        return tl::unexpected(lex::error(s_));
    }
    if (!more) {
        return std::optional<std::string_view>();
    }
    return std::optional<std::string_view>(s_.string);
}

tl::expected<void, Error> Tokenizer::colon() {
    if (!lex::colon(s_)) {
        return tl::unexpected(lex::error(s_));
    }
    return {};
}

tl::expected<void, Error> Tokenizer::end_array() {
    if (!lex::skip_whitespace(s_)) {
        return tl::unexpected(error_at(offset(), Syntax::EofWhileParsingList));
    }
    if (*s_.p == ']') {
        ++s_.p;
        return {};
    }
    if (*s_.p == ',') {
        ++s_.p;
        if (lex::skip_whitespace(s_) && *s_.p == ']') {
            return tl::unexpected(error_at(offset() + 1, Syntax::TrailingComma));
        }
    }
    return tl::unexpected(error_at(std::min(offset() + 1, input().size()), Syntax::TrailingCharacters));
}

tl::expected<void, Error> Tokenizer::skip_value() {
    if (!lex::skip(s_)) {
        return tl::unexpected(lex::error(s_));
    }
    return {};
}

tl::expected<void, Error> Tokenizer::finish() {
    if (lex::skip_whitespace(s_)) {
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

} // namespace quenor::json
