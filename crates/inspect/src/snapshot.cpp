#include "quenor/inspect/snapshot.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "quenor/json/tokenizer.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/text.hpp"

namespace quenor::inspect {

namespace {

// Member names, in the order of the file and of the positional forms.
constexpr std::array<std::string_view, 4> SNAPSHOT_FIELDS = {"format", "taken_unix", "categories", "errors"};
constexpr std::array<std::string_view, 2> ITEM_FIELDS = {"key", "attrs"};

// Texts of the typed reader; each is followed by the position.
constexpr std::string_view INVALID_TYPE = "invalid type: {}, expected {}";
constexpr std::string_view INVALID_VALUE_INTEGER = "invalid value: integer `{}`, expected u64";
constexpr std::string_view INVALID_LENGTH = "invalid length {}, expected {}";
constexpr std::string_view MISSING_FIELD = "missing field `{}`";
constexpr std::string_view DUPLICATE_FIELD = "duplicate field `{}`";

// What a record in its positional form wanted, for "invalid length".
constexpr std::string_view SNAPSHOT_LENGTH = "struct Snapshot with 4 elements";
constexpr std::string_view ITEM_LENGTH = "struct Item with 2 elements";

// What a place wanted, for "invalid type".
constexpr std::string_view WANT_SNAPSHOT = "struct Snapshot";
constexpr std::string_view WANT_ITEM = "struct Item";
constexpr std::string_view WANT_STRING = "a string";
constexpr std::string_view WANT_U64 = "u64";
constexpr std::string_view WANT_MAP = "a map";
constexpr std::string_view WANT_SEQUENCE = "a sequence";

using json::Token;

template <typename T> using Result = tl::expected<T, json::Error>;

// Reads a snapshot with the rules of the derived record readers: fields by name or by place,
// unknown members skipped, later map entries replacing earlier ones.
class SnapshotReader {
  public:
    explicit SnapshotReader(std::string_view text) : tk_(text) {}

    Result<Snapshot> read() {
        auto snapshot = read_snapshot_value();
        if (!snapshot) {
            return snapshot;
        }
        if (auto end = tk_.finish(); !end) {
            return tl::unexpected(end.error());
        }
        return snapshot;
    }

  private:
    json::Error invalid_type(Token token, std::string_view wanted) const {
        bool container = token == Token::ArrayBegin || token == Token::ObjectBegin;
        return tk_.error_at(container ? tk_.token_begin() : tk_.token_end(),
                            rt::fill_text(INVALID_TYPE, {json::unexpected_text(tk_, token), wanted}));
    }

    json::Error field_error(std::string_view pattern, std::string_view name) const {
        return tk_.error_at(tk_.offset(), rt::fill_text(pattern, {name}));
    }

    json::Error length_error(std::size_t found, std::string_view wanted) const {
        return tk_.error_at(tk_.offset(), rt::fill_text(INVALID_LENGTH, {std::to_string(found), wanted}));
    }

    // Walks the entries of the array or object whose bracket was read: `next(first)` finds the
    // next entry (nothing at the closing bracket), `entry(found)` reads it.
    template <typename Next, typename Entry> Result<void> entries(Next next, Entry entry) {
        for (bool first = true;; first = false) {
            auto found = next(first);
            if (!found) {
                return tl::unexpected(found.error());
            }
            if (!*found) {
                return {};
            }
            if (auto r = entry(*found); !r) {
                return r;
            }
        }
    }

    // The members of an object; `member(name)` reads the rest of each, from its colon on.
    template <typename Member> Result<void> members(Member member) {
        return entries([&](bool first) { return tk_.next_member(first); },
                       [&](std::optional<std::string_view> name) { return member(*name); });
    }

    // Reads a record of `fields` in either form; `field(i)` reads the value of field i.
    template <std::size_t N, typename ReadField>
    Result<void> record(Token token, const std::array<std::string_view, N>& fields, std::string_view wanted,
                        std::string_view length_text, ReadField field) {
        if (token == Token::ArrayBegin) {
            for (std::size_t i = 0; i < N; ++i) {
                auto more = tk_.next_element(i == 0);
                if (!more) {
                    return tl::unexpected(more.error());
                }
                if (!*more) {
                    return tl::unexpected(length_error(i, length_text));
                }
                if (auto r = field(i); !r) {
                    return r;
                }
            }
            return tk_.end_array();
        }
        if (token != Token::ObjectBegin) {
            return tl::unexpected(invalid_type(token, wanted));
        }
        std::array<bool, N> seen{};
        auto r = members([&](std::string_view name) -> Result<void> {
            std::size_t i = 0;
            while (i < N && fields[i] != name) {
                ++i;
            }
            if (i < N && seen[i]) {
                return tl::unexpected(field_error(DUPLICATE_FIELD, fields[i]));
            }
            if (auto colon = tk_.colon(); !colon) {
                return colon;
            }
            auto value = i < N ? field(i) : tk_.skip_value();
            if (value && i < N) {
                seen[i] = true;
            }
            return value;
        });
        if (!r) {
            return r;
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (!seen[i]) {
                return tl::unexpected(field_error(MISSING_FIELD, fields[i]));
            }
        }
        return {};
    }

    Result<Snapshot> read_snapshot_value() {
        auto token = tk_.value();
        if (!token) {
            return tl::unexpected(token.error());
        }
        Snapshot s;
        auto r = record(*token, SNAPSHOT_FIELDS, WANT_SNAPSHOT, SNAPSHOT_LENGTH, [&](std::size_t i) {
            switch (i) {
            case 0: return read_string(s.format);
            case 1: return read_u64(s.taken_unix);
            case 2: return read_categories(s.categories);
            default: return read_string_map(s.errors);
            }
        });
        if (!r) {
            return tl::unexpected(r.error());
        }
        return s;
    }

    // Reads the first token of the next value, which must be `wanted`. It opens every string,
    // map and list of the file; as a call it would cost the reader a few percent.
    [[gnu::always_inline]] Result<void> open_value(Token wanted, std::string_view wanted_text) {
        auto token = tk_.value();
        if (!token) {
            return tl::unexpected(token.error());
        }
        if (*token != wanted) {
            return tl::unexpected(invalid_type(*token, wanted_text));
        }
        return {};
    }

    Result<void> read_string(std::string& out) {
        auto r = open_value(Token::String, WANT_STRING);
        if (r) {
            out.assign(tk_.string());
        }
        return r;
    }

    Result<void> read_u64(std::uint64_t& out) {
        auto token = tk_.value();
        if (!token) {
            return tl::unexpected(token.error());
        }
        if (*token == Token::Int) {
            std::string n;
            json::write_int(n, tk_.int_value());
            return tl::unexpected(tk_.error_at(tk_.token_end(), rt::fill_text(INVALID_VALUE_INTEGER, {n})));
        }
        if (*token != Token::UInt) {
            return tl::unexpected(invalid_type(*token, WANT_U64));
        }
        out = tk_.uint_value();
        return {};
    }

    // An object whose member values `read_value` takes; a repeated name keeps its later value.
    template <typename ReadValue> Result<void> read_map(ReadValue read_value) {
        if (auto r = open_value(Token::ObjectBegin, WANT_MAP); !r) {
            return r;
        }
        return members([&](std::string_view name) -> Result<void> {
            std::string key(name);
            if (auto colon = tk_.colon(); !colon) {
                return colon;
            }
            return read_value(std::move(key));
        });
    }

    // An object of strings; `put(name, text)` takes each member in document order.
    template <typename Put> Result<void> read_strings(Put put) {
        return read_map([&](std::string key) -> Result<void> {
            std::string value;
            auto r = read_string(value);
            if (r) {
                put(std::move(key), std::move(value));
            }
            return r;
        });
    }

    Result<void> read_string_map(std::map<std::string, std::string>& out) {
        return read_strings([&](std::string key, std::string value) {
            out.insert_or_assign(std::move(key), std::move(value));
        });
    }

    Result<void> read_categories(std::map<std::string, std::vector<Item>>& out) {
        return read_map([&](std::string key) -> Result<void> {
            std::vector<Item> items;
            auto r = read_items(items);
            if (r) {
                out.insert_or_assign(std::move(key), std::move(items));
            }
            return r;
        });
    }

    Result<void> read_items(std::vector<Item>& out) {
        if (auto r = open_value(Token::ArrayBegin, WANT_SEQUENCE); !r) {
            return r;
        }
        return entries([&](bool first) { return tk_.next_element(first); },
                       [&](bool) -> Result<void> {
                           Item item;
                           auto r = read_item(item);
                           if (r) {
                               out.push_back(std::move(item));
                           }
                           return r;
                       });
    }

    Result<void> read_item(Item& item) {
        auto token = tk_.value();
        if (!token) {
            return tl::unexpected(token.error());
        }
        return record(*token, ITEM_FIELDS, WANT_ITEM, ITEM_LENGTH,
                      [&](std::size_t i) { return i == 0 ? read_string(item.key) : read_attrs(item.attrs); });
    }

    // The attribute map in its flat form; a repeated name keeps its later value. The pairs
    // gather in one list kept across items, so that each item's own list is allocated once.
    Result<void> read_attrs(std::vector<Attr>& out) {
        attrs_.clear();
        auto r = read_strings([&](std::string key, std::string value) {
            attrs_.emplace_back(std::move(key), std::move(value));
        });
        if (r) {
            normalize_attrs(attrs_);
            out.assign(std::make_move_iterator(attrs_.begin()), std::make_move_iterator(attrs_.end()));
        }
        return r;
    }

    // Files written by this program already hold the names ascending and unique.
    static void normalize_attrs(std::vector<Attr>& attrs) {
        auto by_name = [](const Attr& a, const Attr& b) { return a.first < b.first; };
        auto not_ascending = [](const Attr& a, const Attr& b) { return a.first >= b.first; };
        if (std::adjacent_find(attrs.begin(), attrs.end(), not_ascending) == attrs.end()) {
            return;
        }
        std::stable_sort(attrs.begin(), attrs.end(), by_name);
        // Of each run of one name the last is the one read last.
        auto kept = attrs.begin();
        for (auto it = attrs.begin(); it != attrs.end(); ++it) {
            auto next = std::next(it);
            if (next != attrs.end() && next->first == it->first) {
                continue;
            }
            if (kept != it) {
                *kept = std::move(*it);
            }
            ++kept;
        }
        attrs.erase(kept, attrs.end());
    }

    json::Tokenizer tk_;
    std::vector<Attr> attrs_;
};

// An object of strings from (name, text) pairs, in their order.
template <typename Pairs> void write_strings(json::Writer& writer, const Pairs& pairs) {
    writer.begin_object();
    for (const auto& [name, text] : pairs) {
        writer.key(name);
        writer.string(text);
    }
    writer.end_object();
}

} // namespace

std::string SnapshotError::text() const {
    return std::visit([](const auto& e) { return e.text(); }, error_);
}

void write_item_json(json::Writer& writer, const Item& item) {
    writer.begin_object();
    writer.key(ITEM_FIELDS[0]);
    writer.string(item.key);
    writer.key(ITEM_FIELDS[1]);
    write_strings(writer, item.attrs);
    writer.end_object();
}

void write_item_json(std::string& out, const Item& item) {
    json::Writer writer(out, json::Layout::Compact);
    write_item_json(writer, item);
}

namespace {

// The text gathered before it is handed on: enough for writes of a useful size, and nothing like
// the whole file.
constexpr std::size_t WRITE_CHUNK = 65536;

using Written = tl::expected<void, rt::IoError>;

// Writes the file's text piece by piece: `put` is given what has gathered each time it has grown past
// WRITE_CHUNK, and the rest at the end; its first failure ends the writing.
template <typename Put> Written write_snapshot(const Snapshot& snapshot, Put put) {
    std::string text;
    json::Writer w(text, json::Layout::Pretty);
    auto hand_on = [&]() -> Written {
        Written done = put(std::string_view(text));
        text.clear();
        return done;
    };
    w.begin_object();
    w.key(SNAPSHOT_FIELDS[0]);
    w.string(snapshot.format);
    w.key(SNAPSHOT_FIELDS[1]);
    w.uint(snapshot.taken_unix);
    w.key(SNAPSHOT_FIELDS[2]);
    w.begin_object();
    for (const auto& [name, items] : snapshot.categories) {
        w.key(name);
        w.begin_array();
        for (const Item& item : items) {
            write_item_json(w, item);
            if (text.size() >= WRITE_CHUNK) {
                if (Written done = hand_on(); !done) {
                    return done;
                }
            }
        }
        w.end_array();
    }
    w.end_object();
    w.key(SNAPSHOT_FIELDS[3]);
    write_strings(w, snapshot.errors);
    w.end_object();
    return hand_on();
}

} // namespace

std::string snapshot_text(const Snapshot& snapshot) {
    std::string out;
    (void)write_snapshot(snapshot, [&](std::string_view text) -> Written {
        out += text;
        return {};
    });
    return out;
}

tl::expected<Snapshot, json::Error> read_snapshot(std::string_view text) {
    return SnapshotReader(text).read();
}

tl::expected<void, rt::IoError> save_snapshot(const Snapshot& snapshot, std::string_view path) {
    return rt::replace_file_with(path, [&](rt::ByteWriter& file) {
        return write_snapshot(snapshot, [&](std::string_view text) {
            return rt::write_all(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        });
    });
}

tl::expected<Snapshot, SnapshotError> load_snapshot(std::string_view path) {
    auto text = rt::read_file(path);
    if (!text) {
        return tl::unexpected(SnapshotError(text.error()));
    }
    auto snapshot = read_snapshot(*text);
    if (!snapshot) {
        return tl::unexpected(SnapshotError(std::move(snapshot.error())));
    }
    return std::move(*snapshot);
}

} // namespace quenor::inspect
