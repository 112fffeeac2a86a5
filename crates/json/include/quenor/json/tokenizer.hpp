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

namespace detail {

// Where reading stands and what the last token held. The steps that read on are the crate's own
// inline functions, shared by the tokenizer and the document tree.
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
