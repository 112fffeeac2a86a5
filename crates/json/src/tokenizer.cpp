#include "quenor/json/tokenizer.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quenor/json/lexer.hpp"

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

namespace {

// Where one member of an object being copied stands in the copy: its name from `begin`, its colon at
// `colon`; its value runs to the comma before the next member, or to the object's end.
struct CopiedMember {
    std::size_t begin;
    std::size_t colon;
};

// A container being copied: where its bracket stands in the copy, and its first member.
struct CopiedContainer {
    bool object;
    bool filled;
    std::size_t start;
    std::size_t first_member;
};

constexpr std::size_t FEW_MEMBERS = 16;

// What finding the repeated names of an object costs for a while, per member, beyond FEW_MEMBERS:
// the index of the names and two lists of places.
constexpr std::size_t NAME_INDEX_BYTES = 80;

// The names of one object copied up to its closing brace, and where the tree keeps its members: a
// name given again keeps its first place and takes the later value.
class RepeatedNames {
  public:
    RepeatedNames(const std::string& out, std::span<const CopiedMember> members)
        : out_(out), members_(members) {}

    // For each member, the one whose value it ends with: itself, or the last one of its name;
    // members that a first one of their name replaces are left out. Empty when all names are new.
    std::vector<std::size_t> last_of_each() const {
        std::vector<std::size_t> last;
        const std::size_t n = members_.size();
        if (n < 2) {
            return last;
        }
        if (n <= FEW_MEMBERS) {
            std::size_t first[FEW_MEMBERS];
            bool repeated = false;
            for (std::size_t i = 0; i < n; ++i) {
                first[i] = i;
                for (std::size_t j = 0; j < i; ++j) {
                    if (first[j] == j && name(j) == name(i)) {
                        first[i] = j;
                        repeated = true;
                        break;
                    }
                }
            }
            if (!repeated) {
                return last;
            }
            return resolve(std::span<const std::size_t>(first, n));
        }
        std::unordered_map<std::string_view, std::size_t> seen;
        seen.reserve(n);
        std::vector<std::size_t> first(n);
        bool repeated = false;
        for (std::size_t i = 0; i < n; ++i) {
            auto [it, inserted] = seen.emplace(name(i), i);
            first[i] = it->second;
            repeated = repeated || !inserted;
        }
        if (!repeated) {
            return last;
        }
        return resolve(first);
    }

    std::string_view name(std::size_t i) const {
        return std::string_view(out_).substr(members_[i].begin, members_[i].colon - members_[i].begin);
    }

    // Value of member i: after its colon, up to the comma before the next member or `end`.
    std::string_view value(std::size_t i, std::size_t end) const {
        std::size_t stop = i + 1 < members_.size() ? members_[i + 1].begin - 1 : end;
        return std::string_view(out_).substr(members_[i].colon + 1, stop - members_[i].colon - 1);
    }

  private:
    // From the first member of each member's name: the last member of every first one's name in its
    // place, SIZE_MAX for the others.
    std::vector<std::size_t> resolve(std::span<const std::size_t> first) const {
        std::vector<std::size_t> last(first.size(), SIZE_MAX);
        for (std::size_t i = 0; i < first.size(); ++i) {
            last[first[i]] = i;
        }
        return last;
    }

    const std::string& out_;
    std::span<const CopiedMember> members_;
};

// The compact text of a value being copied, within its limit: every piece is given room first, so
// that the text and the places of its members never take more than the limit, not even while a
// buffer grows (the old one and the new one at once). Past the limit the copy is abandoned and the
// text cut back to what it held before.
class CompactCopy {
  public:
    CompactCopy(std::string& out, std::size_t limit) : out_(out), before_(out.size()), limit_(limit) {}

    bool copying() const noexcept { return copying_; }
    std::size_t size() const noexcept { return out_.size(); }
    std::size_t members() const noexcept { return members_.size(); }

    void put(char c) {
        if (room(1)) {
            out_ += c;
        }
    }

    void scalar(Token token, const detail::LexState& s) {
        switch (token) {
        case Token::Null: put("null"); return;
        case Token::True: put("true"); return;
        case Token::False: put("false"); return;
        case Token::UInt:
        case Token::Int:
        case Token::Float:
            number_.clear();
            token == Token::UInt  ? write_uint(number_, s.number.u)
            : token == Token::Int ? write_int(number_, s.number.i)
                                  : write_float(number_, s.number.f);
            put(std::string_view(number_));
            return;
        case Token::String: string(s.string); return;
        case Token::ArrayBegin:
        case Token::ObjectBegin: return;
        }
    }

    // A member's name and its colon.
    void member(std::string_view name) {
        if (members_.size() == members_.capacity() &&
            !fits(text_bytes() + members_bytes() + grown(members_.capacity()) * sizeof(CopiedMember))) {
            stop();
            return;
        }
        const std::size_t begin = out_.size();
        string(name);
        if (copying_) {
            members_.push_back(CopiedMember{begin, out_.size()});
            put(':');
        }
    }

    // Closes the object that begins at `start` with its members from `first`, as the tree holds
    // them.
    void close_object(std::size_t start, std::size_t first) {
        std::span<const CopiedMember> own(members_.data() + first, members_.size() - first);
        const std::size_t index_bytes = own.size() > FEW_MEMBERS ? own.size() * NAME_INDEX_BYTES : 0;
        if (!fits(text_bytes() + members_bytes() + index_bytes)) {
            stop();
            return;
        }
        RepeatedNames names(out_, own);
        std::vector<std::size_t> last = names.last_of_each();
        if (!last.empty()) {
            const std::size_t end = out_.size();
            if (!fits(text_bytes() + members_bytes() + index_bytes + (end - start))) {
                stop();
                return;
            }
            std::string merged = "{";
            for (std::size_t i = 0; i < last.size(); ++i) {
                if (last[i] == SIZE_MAX) {
                    continue;
                }
                if (merged.size() > 1) {
                    merged += ',';
                }
                merged += names.name(i);
                merged += ':';
                merged += names.value(last[i], end);
            }
            out_.replace(start, std::string::npos, merged);
        }
        members_.resize(first);
        put('}');
    }

  private:
    static std::size_t grown(std::size_t capacity) { return std::max<std::size_t>(2 * capacity, 4); }

    std::size_t text_bytes() const {
        static const std::size_t inline_capacity = std::string().capacity();
        return out_.capacity() > inline_capacity ? out_.capacity() + 1 : 0;
    }
    std::size_t members_bytes() const { return members_.capacity() * sizeof(CopiedMember); }
    bool fits(std::size_t bytes) const { return bytes <= limit_; }

    void put(std::string_view piece) {
        if (room(piece.size())) {
            out_ += piece;
        }
    }

    void string(std::string_view utf8) {
        if (room(string_size(utf8))) {
            write_string(out_, utf8);
        }
    }

    // Whether `more` bytes fit, the text made to hold them if so; the copy stops if not.
    bool room(std::size_t more) {
        if (!copying_) {
            return false;
        }
        const std::size_t need = out_.size() + more;
        std::size_t bytes = text_bytes() + members_bytes();
        std::size_t capacity = out_.capacity();
        if (need > capacity) {
            capacity = std::max(grown(capacity), need);
            bytes += capacity + 1;
        }
        if (!fits(bytes)) {
            stop();
            return false;
        }
        out_.reserve(capacity);
        return true;
    }

    void stop() {
        copying_ = false;
        out_.resize(before_);
        members_ = {};
    }

    std::string& out_;
    std::size_t before_;
    std::size_t limit_;
    bool copying_ = true;
    std::vector<CopiedMember> members_;
    std::string number_;
};

} // namespace

tl::expected<bool, Error> Tokenizer::copy_compact(Token token, std::size_t depth, std::string* out,
                                                  std::size_t limit) {
    std::optional<CompactCopy> copy;
    if (out != nullptr) {
        copy.emplace(*out, limit);
    }
    auto copying = [&] { return copy && copy->copying(); };
    std::vector<CopiedContainer> open;
    auto fail = [&] { return tl::unexpected(lex::error(s_)); };
    for (;;) {
        if (token == Token::ArrayBegin || token == Token::ObjectBegin) {
            if (depth + open.size() == MAX_DEPTH) {
                return tl::unexpected(error_at(s_.token_end, Syntax::RecursionLimitExceeded));
            }
            const bool object = token == Token::ObjectBegin;
            open.push_back(CopiedContainer{object, false, copying() ? copy->size() : 0,
                                           copying() ? copy->members() : 0});
            if (copying()) {
                copy->put(object ? '{' : '[');
            }
        } else if (copying()) {
            copy->scalar(token, s_);
        }
        // On to the next value, closing every container that ends first.
        for (;;) {
            if (open.empty()) {
                return copying();
            }
            CopiedContainer& c = open.back();
            bool more = false;
            const bool ok =
                c.object ? lex::next_member(s_, !c.filled, more) : lex::next_element(s_, !c.filled, more);
            if (!ok) {
                return fail();
            }
            if (more) {
                if (copying() && c.filled) {
                    copy->put(',');
                }
                c.filled = true;
                if (c.object) {
                    if (copying()) {
                        copy->member(s_.string);
                    }
                    if (!lex::colon(s_)) {
                        return fail();
                    }
                }
                break;
            }
            if (copying()) {
                if (c.object) {
                    copy->close_object(c.start, c.first_member);
                } else {
                    copy->put(']');
                }
            }
            open.pop_back();
        }
        if (!lex::value(s_, token)) {
            return fail();
        }
    }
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
