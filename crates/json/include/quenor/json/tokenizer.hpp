#pragma once

// The pull tokenizer: typed readers (the snapshot file, a query's items) walk a byte buffer value by
// value, and every syntax error comes with its position.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quenor/json/json.hpp"
#include "quenor/json/lexer.hpp"

namespace quenor::json {

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view input) noexcept : s_(input) {}

    // Byte offset of the next unread byte.
    std::size_t offset() const noexcept { return static_cast<std::size_t>(s_.p - s_.begin); }

    // The start of a value after white space: a scalar whole (a string as a held string: valid
    // UTF-8, escapes that form characters), an array or an object by its opening bracket.
    tl::expected<Token, Error> value();
    // Byte offsets of the last token from value(): its first byte and the byte after it.
    std::size_t token_begin() const noexcept { return s_.token_begin; }
    std::size_t token_end() const noexcept { return s_.token_end; }
    // The last String token or member name, unescaped; valid until the next call.
    std::string_view string() const noexcept { return s_.string; }
    std::uint64_t uint_value() const noexcept { return s_.number.u; }
    std::int64_t int_value() const noexcept { return s_.number.i; }
    double float_value() const noexcept { return s_.number.f; }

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

    // The steps above without a result to carry, inline for a reader's loop over many tokens: each is
    // false at an error, which error() then gives. A member's name is string().
    bool step_value(Token& token) { return lex::value(s_, token); }
    bool step_element(bool first, bool& more) { return lex::next_element(s_, first, more); }
    bool step_member(bool first, bool& more) { return lex::next_member(s_, first, more); }
    bool step_colon() { return lex::colon(s_); }
    Error error() const { return lex::error(s_); }

    // The rest of the value that value() has just begun with `first`, read to its end and checked as
    // parse checks a document: held strings, and at most MAX_DEPTH levels counting the `depth`
    // containers open around it. Its compact JSON, as write_compact writes the tree that parse builds
    // of it (a name given twice in one object once, at its first place, with its last value), is
    // appended to `out` as long as `out` and what the copy holds besides stay within `limit` bytes.
    // Past that the value is only checked, `out` is cut back to what it held before, and the result is
    // false. Without `out` the value is only checked. No tree is built: what the copy holds is the
    // text and the places of the members of the objects still open.
    tl::expected<bool, Error> copy_compact(Token first, std::size_t depth, std::string* out,
                                           std::size_t limit = SIZE_MAX);

    Error error_at(std::size_t offset, std::string description) const {
        return Error::at(input(), offset, std::move(description));
    }
    Error error_at(std::size_t offset, Syntax code) const { return Error::at(input(), offset, code); }

  private:
    std::string_view input() const noexcept {
        return {s_.begin, static_cast<std::size_t>(s_.end - s_.begin)};
    }

    detail::LexState s_;
};

// The reader's "invalid type" text for the last token: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence" or "map".
std::string unexpected_text(const Tokenizer& tokenizer, Token token);

} // namespace quenor::json
