#pragma once

// The pull tokenizer: typed readers (the document tree, the snapshot file) walk a byte buffer
// value by value, and every syntax error comes with its position.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quenor/json/json.hpp"

namespace quenor::json {

enum class Token : std::uint8_t { Null, True, False, UInt, Int, Float, String, ArrayBegin, ObjectBegin };

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view input) noexcept
        : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

    // Byte offset of the next unread byte.
    std::size_t offset() const noexcept { return static_cast<std::size_t>(p_ - begin_); }

    // The start of a value after white space: a scalar whole (a string as a held string: valid
    // UTF-8, escapes that form characters), an array or an object by its opening bracket.
    tl::expected<Token, Error> value();
    // Byte offsets of the last token from value(): its first byte and the byte after it.
    std::size_t token_begin() const noexcept { return token_begin_; }
    std::size_t token_end() const noexcept { return token_end_; }
    // The last String token or member name, unescaped; valid until the next call.
    std::string_view string() const noexcept { return string_; }
    std::uint64_t uint_value() const noexcept { return number_.u; }
    std::int64_t int_value() const noexcept { return number_.i; }
    double float_value() const noexcept { return number_.f; }

    // Inside an array, before an element: true when one follows (its comma consumed), false
    // when the closing bracket was consumed. `first` for the place right after "[".
    tl::expected<bool, Error> next_element(bool first);
    // Inside an object, before a member: its name (as string()), or nullopt when the closing
    // brace was consumed. The colon is left for colon().
    tl::expected<std::optional<std::string_view>, Error> next_member(bool first);
    tl::expected<void, Error> colon();
    // After the last element that a reader takes: the closing bracket, or the error for more.
    tl::expected<void, Error> end_array();
    // One value of any depth, without converting it: its strings need only valid escapes.
    tl::expected<void, Error> skip_value();
    // Only white space may follow the value.
    tl::expected<void, Error> finish();

    Error error_at(std::size_t offset, std::string description) const {
        return Error::at(input(), offset, std::move(description));
    }
    Error error_at(std::size_t offset, Syntax code) const { return Error::at(input(), offset, code); }

  private:
    friend class DocumentBuilder;

    std::string_view input() const noexcept { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }
    Error take_error() const { return error_at(error_offset_, error_code_); }

    // The fast paths return false after recording the error.
    bool fail(Syntax code, const char* at) noexcept;
    bool skip_whitespace() noexcept; // false at the end of the input
    bool lex_value(Token& token);
    bool lex_ident(const char* rest);
    bool lex_literal(Token& token);
    bool lex_number(bool convert, Token& token);
    bool lex_string(bool held);
    bool lex_unicode_escape(bool held, char* out, std::size_t& n);
    bool lex_hex(std::uint16_t& unit);
    void grow_scratch(std::size_t need);
    bool lex_next_element(bool first, bool& more);
    bool lex_member_start(bool first, bool& more);
    bool lex_next_member(bool first, bool& more);
    bool lex_colon();
    bool lex_skip();
    bool skip_member_name(bool first, bool& more);

    const char* begin_;
    const char* p_;
    const char* end_;

    std::size_t token_begin_ = 0;
    std::size_t token_end_ = 0;
    std::string_view string_;
    bool escaped_ = false; // string_ lives in scratch_ (its size is room, not the text's length)
    union {
        std::uint64_t u;
        std::int64_t i;
        double f;
    } number_{0};
    std::string scratch_;

    Syntax error_code_ = Syntax::ExpectedValue;
    std::size_t error_offset_ = 0;
};

// The reader's "invalid type" text for the last token: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string unexpected_text(const Tokenizer& tokenizer, Token token);

} // namespace quenor::json
