#pragma once

// JSON text rules shared by both programs: the document tree and the writers.
//
// INTERFACE DRAFT: the names below are what the other components code against. The
// representation behind Value and Document is free.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace quenor::json {

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

// Deepest nesting of arrays and objects that a document tree accepts.
inline constexpr std::size_t MAX_DEPTH = 127;

// A read-only node of a document tree. Accessors for another kind are a broken invariant.
class Value {
public:
    Kind kind() const noexcept;
    bool is_null() const noexcept { return kind() == Kind::Null; }
    bool is_string() const noexcept { return kind() == Kind::String; }
    bool is_array() const noexcept { return kind() == Kind::Array; }
    bool is_object() const noexcept { return kind() == Kind::Object; }

    bool as_bool() const noexcept;
    std::uint64_t as_uint() const noexcept;
    std::int64_t as_int() const noexcept;
    double as_float() const noexcept;
    std::string_view as_string() const noexcept; // unescaped UTF-8

    // Arrays: the number of elements; objects: the number of members.
    std::size_t size() const noexcept;
    const Value& at(std::size_t index) const noexcept; // array element
    std::string_view member_name(std::size_t index) const noexcept; // object member, document order
    const Value& member_value(std::size_t index) const noexcept;
    const Value* find(std::string_view name) const noexcept; // nullptr when absent
};

// An owned document tree.
class Document {
public:
    const Value& root() const noexcept;
};

// A reading failure: the reader's English description and its position. L counts from 1, C in
// bytes from the start of the line.
struct Error {
    std::string_view description() const noexcept;
    std::uint64_t line() const noexcept;
    std::uint64_t column() const noexcept;
    // "<description> at line L column C"
    std::string text() const;
};

// One JSON value, optionally surrounded by white space, read whole into a tree: strings of
// valid UTF-8, at most MAX_DEPTH levels, a repeated member name keeps its first place and its
// last value.
tl::expected<Document, Error> parse(std::string_view text);

// Writers (append to `out`).
void write_string(std::string& out, std::string_view utf8); // quoted and escaped
void write_uint(std::string& out, std::uint64_t value);
void write_int(std::string& out, std::int64_t value);
void write_float(std::string& out, double value);
void write_compact(std::string& out, const Value& value);

} // namespace quenor::json
