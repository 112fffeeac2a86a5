#pragma once

// JSON text rules shared by both programs: the document tree, the reader's errors and the
// writers. The pull tokenizer that the typed readers build on is in tokenizer.hpp.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace quenor::json {

enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

// Deepest nesting of arrays and objects that a document tree accepts.
inline constexpr std::size_t MAX_DEPTH = 127;

class DocumentBuilder;

// A read-only node of a document tree. Accessors for another kind are a broken invariant.
class Value {
  public:
    Value() noexcept : data_{0}, size_(0), kind_(Kind::Null) {}

    Kind kind() const noexcept { return kind_; }
    bool is_null() const noexcept { return kind_ == Kind::Null; }
    bool is_bool() const noexcept { return kind_ == Kind::Bool; }
    bool is_number() const noexcept {
        return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float;
    }
    bool is_string() const noexcept { return kind_ == Kind::String; }
    bool is_array() const noexcept { return kind_ == Kind::Array; }
    bool is_object() const noexcept { return kind_ == Kind::Object; }

    bool as_bool() const noexcept;
    std::uint64_t as_uint() const noexcept;
    std::int64_t as_int() const noexcept;
    double as_float() const noexcept;
    std::string_view as_string() const noexcept; // unescaped UTF-8

    // Arrays: the number of elements; objects: the number of members.
    std::size_t size() const noexcept;
    const Value& at(std::size_t index) const noexcept;              // array element
    std::string_view member_name(std::size_t index) const noexcept; // object member, document order
    const Value& member_value(std::size_t index) const noexcept;
    const Value* find(std::string_view name) const noexcept; // nullptr when absent

  private:
    friend class DocumentBuilder;

    // Containers hold their children contiguously; an object's are name and value alternately.
    union Data {
        std::uint64_t u;
        std::int64_t i;
        double f;
        bool b;
        const char* s;
        const Value* items;
    } data_;
    std::uint32_t size_;
    Kind kind_;
};

// An owned document tree.
class Document {
  public:
    const Value& root() const noexcept { return *root_; }

  private:
    friend class DocumentBuilder;
    Document() = default;

    std::vector<std::unique_ptr<char[]>> chunks_; // the nodes and the unescaped strings
    const Value* root_ = nullptr;
};

// The syntax errors of the reader; descriptions in syntax_text.
enum class Syntax : std::uint8_t {
    EofWhileParsingValue,
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    KeyMustBeAString,
    TrailingComma,
    TrailingCharacters,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterInString,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

std::string_view syntax_text(Syntax code) noexcept;

// A reading failure: the reader's English description and its position. L counts from 1, C in
// bytes from the start of the line.
class Error {
  public:
    Error(std::string description, std::uint64_t line, std::uint64_t column)
        : description_(std::move(description)), line_(line), column_(column) {}

    // The position of byte offset `offset` of `text`.
    static Error at(std::string_view text, std::size_t offset, std::string description);
    static Error at(std::string_view text, std::size_t offset, Syntax code) {
        return at(text, offset, std::string(syntax_text(code)));
    }

    std::string_view description() const noexcept { return description_; }
    std::uint64_t line() const noexcept { return line_; }
    std::uint64_t column() const noexcept { return column_; }
    // "<description> at line L column C"
    std::string text() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    std::string description_;
    std::uint64_t line_;
    std::uint64_t column_;
};

// One JSON value, optionally surrounded by white space, read whole into a tree: strings of
// valid UTF-8, at most MAX_DEPTH levels, a repeated member name keeps its first place and its
// last value.
tl::expected<Document, Error> parse(std::string_view text);

// Writers (append to `out`).
void write_string(std::string& out, std::string_view utf8); // quoted and escaped
std::size_t string_size(std::string_view utf8) noexcept;    // the bytes that write_string writes
// Text from outside (the machine, a child's output) for a person to read as plain text: what a
// terminal or a viewer would act on or show as nothing (controls, DEL, C1 controls, U+2028,
// U+2029 and every format character, such as U+200B and the bidirectional controls) is written
// as an escape: the controls below U+0020 as write_string writes them, the others as \uXXXX in
// lower case, those above U+FFFF as the two escapes of their surrogate pair. A byte that is not
// UTF-8 and that a terminal would take for a C1 control is escaped as that control; a
// backslash, quotes and all other text stay as they are.
void write_shown_text(std::string& out, std::string_view utf8);
void write_uint(std::string& out, std::uint64_t value);
void write_int(std::string& out, std::int64_t value);
void write_float(std::string& out, double value);
void write_compact(std::string& out, const Value& value);
void write_pretty(std::string& out, const Value& value);

enum class Layout : std::uint8_t { Compact, Pretty };

// Writes one value piece by piece in either layout; records that are not document trees (the
// snapshot file, the reports) are written with it.
class Writer {
  public:
    Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // The name of the next member; its value follows.
    void key(std::string_view name);

    void null();
    void boolean(bool value);
    void uint(std::uint64_t value);
    void sint(std::int64_t value);
    void number(double value);
    void string(std::string_view utf8);
    void value(const Value& value);

  private:
    void element();
    void open(char bracket);
    void close(char bracket);
    void newline(std::size_t level);

    std::string& out_;
    Layout layout_;
    bool after_key_ = false;
    // One entry per open container: whether it has elements yet.
    std::vector<bool> filled_;
};

} // namespace quenor::json
