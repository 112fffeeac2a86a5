#include <cstring>
#include <limits>
#include <unordered_map>

#include "quenor/json/json.hpp"
#include "quenor/json/lexer.hpp"
#include "quenor/rt/fatal.hpp"

namespace quenor::json {

namespace {

// Accessors for another kind, or past the end, would read memory the node does not hold.
void require_kind(bool holds) noexcept {
    if (!holds) {
        rt::fatal("JSON value of another kind");
    }
}

void require_index(std::size_t index, std::size_t size, std::string_view diagnostic) noexcept {
    if (index >= size) {
        rt::fatal(diagnostic);
    }
}

constexpr std::string_view ARRAY_INDEX_OUT_OF_RANGE = "JSON array index out of range";
constexpr std::string_view MEMBER_INDEX_OUT_OF_RANGE = "JSON member index out of range";

} // namespace

bool Value::as_bool() const noexcept {
    require_kind(kind_ == Kind::Bool);
    return data_.b;
}

std::uint64_t Value::as_uint() const noexcept {
    require_kind(kind_ == Kind::UInt);
    return data_.u;
}

std::int64_t Value::as_int() const noexcept {
    require_kind(kind_ == Kind::Int);
    return data_.i;
}

double Value::as_float() const noexcept {
    require_kind(kind_ == Kind::Float);
    return data_.f;
}

std::string_view Value::as_string() const noexcept {
    require_kind(kind_ == Kind::String);
    return {data_.s, size_};
}

std::size_t Value::size() const noexcept {
    require_kind(kind_ == Kind::Array || kind_ == Kind::Object);
    return size_;
}

const Value& Value::at(std::size_t index) const noexcept {
    require_kind(kind_ == Kind::Array);
    require_index(index, size_, ARRAY_INDEX_OUT_OF_RANGE);
    return data_.items[index];
}

std::string_view Value::member_name(std::size_t index) const noexcept {
    require_kind(kind_ == Kind::Object);
    require_index(index, size_, MEMBER_INDEX_OUT_OF_RANGE);
    return data_.items[2 * index].as_string();
}

const Value& Value::member_value(std::size_t index) const noexcept {
    require_kind(kind_ == Kind::Object);
    require_index(index, size_, MEMBER_INDEX_OUT_OF_RANGE);
    return data_.items[2 * index + 1];
}

const Value* Value::find(std::string_view name) const noexcept {
    require_kind(kind_ == Kind::Object);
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
    explicit DocumentBuilder(std::string_view text) : lex_(text), text_(text) {}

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

    lex::State lex_;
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
        std::string_view s = lex_.string;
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
    std::string_view s = lex_.string;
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
        v.data_.u = lex_.number.u;
        break;
    case Token::Int:
        v.kind_ = Kind::Int;
        v.data_.i = lex_.number.i;
        break;
    case Token::Float:
        v.kind_ = Kind::Float;
        v.data_.f = lex_.number.f;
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
    lex::State& s = lex_;
    auto fail = [&] { return tl::unexpected(lex::error(s)); };
    bool more = false;
    // To the next member or element of the innermost container; false in `more` at its end.
    auto step = [&](bool first) {
        return frames_.back().object ? lex::next_member(s, first, more) : lex::next_element(s, first, more);
    };
    for (;;) {
        // A value starts here.
        Token token = Token::Null;
        if (!lex::value(s, token)) {
            return fail();
        }
        if (token == Token::ArrayBegin || token == Token::ObjectBegin) {
            if (frames_.size() == MAX_DEPTH) {
                return tl::unexpected(Error::at(text_, s.token_end, Syntax::RecursionLimitExceeded));
            }
            frames_.push_back(Frame{pending_.size(), token == Token::ObjectBegin});
            if (!step(true)) {
                return fail();
            }
        } else {
            pending_.push_back(scalar(token));
            more = false;
            if (frames_.empty()) {
                break;
            }
            if (!step(false)) {
                return fail();
            }
        }
        // Close every container that ended here.
        while (!more) {
            close_container();
            if (frames_.empty()) {
                break;
            }
            if (!step(false)) {
                return fail();
            }
        }
        if (frames_.empty()) {
            break;
        }
        if (frames_.back().object) {
            pending_.push_back(member_name());
            if (!lex::colon(s)) {
                return fail();
            }
        }
    }
    if (lex::skip_whitespace(s)) {
        return tl::unexpected(Error::at(text_, lex::offset(s, s.p) + 1, Syntax::TrailingCharacters));
    }
    doc_.root_ = copy_values(pending_.size() - 1, 1);
    return std::move(doc_);
}

tl::expected<Document, Error> parse(std::string_view text) {
    DocumentBuilder builder(text);
    return builder.run();
}

} // namespace quenor::json
