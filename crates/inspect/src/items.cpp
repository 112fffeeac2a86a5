#include "quenor/inspect/items.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <tuple>

#include "quenor/json/tokenizer.hpp"
#include "quenor/rt/fatal.hpp"

namespace quenor::inspect {

namespace {

bool contains(FieldList fields, std::string_view name) {
    return std::find(fields.begin(), fields.end(), name) != fields.end();
}

} // namespace

std::string value_text(const json::Value& value) {
    std::string text;
    switch (value.kind()) {
    case json::Kind::Null: break;
    case json::Kind::Bool: text = value.as_bool() ? "true" : "false"; break;
    case json::Kind::UInt: json::write_uint(text, value.as_uint()); break;
    case json::Kind::Int: json::write_int(text, value.as_int()); break;
    case json::Kind::Float: json::write_float(text, value.as_float()); break;
    case json::Kind::String: text = value.as_string(); break;
    case json::Kind::Array:
    case json::Kind::Object: json::write_compact(text, value); break;
    }
    return text;
}

std::vector<Attr> attr_pairs(const json::Value& object, FieldList skip_fields) {
    std::vector<Attr> pairs;
    pairs.reserve(object.size());
    for (std::size_t i = 0; i < object.size(); ++i) {
        std::string_view name = object.member_name(i);
        if (!contains(skip_fields, name)) {
            pairs.emplace_back(std::string(name), value_text(object.member_value(i)));
        }
    }
    return pairs;
}

Item item_from_object(const json::Value& object, FieldList key_fields, FieldList skip_fields) {
    Item item;
    for (std::size_t i = 0; i < key_fields.size(); ++i) {
        if (i > 0) {
            item.key += '|';
        }
        if (const json::Value* field = object.find(key_fields[i])) {
            item.key += value_text(*field);
        }
    }
    item.attrs = attr_pairs(object, skip_fields);
    // Member names are unique within an object, so sorting by name alone gives the map.
    std::sort(item.attrs.begin(), item.attrs.end(),
              [](const Attr& a, const Attr& b) { return a.first < b.first; });
    return item;
}

std::vector<Item> collect_items(const json::Value& document, FieldList key_fields, FieldList skip_fields) {
    std::vector<Item> items;
    auto take = [&](const json::Value& candidate) {
        if (candidate.is_object()) {
            items.push_back(item_from_object(candidate, key_fields, skip_fields));
        }
    };
    if (document.is_array()) {
        items.reserve(document.size());
        for (std::size_t i = 0; i < document.size(); ++i) {
            take(document.at(i));
        }
    } else {
        take(document);
    }
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

namespace {

// An allocator's block for `bytes`: its granularity and its header.
constexpr std::size_t block_bytes(std::size_t bytes) {
    return ((bytes + 15) & ~std::size_t{15}) + 16;
}

// The block that a text of room for `capacity` bytes takes: none while it fits in the text itself.
std::size_t text_bytes(std::size_t capacity) {
    static const std::size_t inline_capacity = std::string().capacity();
    return capacity > inline_capacity ? block_bytes(capacity + 1) : 0;
}

std::size_t heap_bytes(const std::string& text) {
    return text_bytes(text.capacity());
}

// An object's members beyond this many are not held for the next object.
constexpr std::size_t MEMBERS_KEPT_FOR_REUSE = 4096;

// An object's members are compared for repeated names once this many have come, then each time
// their number has doubled.
constexpr std::size_t FEW_MEMBERS = 32;

// The text of a value that is no container, as value_text gives it.
void scalar_text(std::string& out, json::Token token, const json::Tokenizer& tk) {
    switch (token) {
    case json::Token::Null: return;
    case json::Token::True: out = "true"; return;
    case json::Token::False: out = "false"; return;
    case json::Token::UInt: json::write_uint(out, tk.uint_value()); return;
    case json::Token::Int: json::write_int(out, tk.int_value()); return;
    case json::Token::Float: json::write_float(out, tk.float_value()); return;
    case json::Token::String: out.assign(tk.string()); return;
    case json::Token::ArrayBegin:
    case json::Token::ObjectBegin: return;
    }
}

// Sorting items by their keys compares texts far apart in memory. Each item has beside it the 16
// bytes of its key after the prefix that all keys share, taken while the key is at hand: a sort of
// these compact starts leaves only ties to the full comparison, and only items with the same start
// can be equal.
struct KeyStart {
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t at;    // where in the key the 16 bytes begin
    std::uint32_t place; // of its item, while the starts are sorted
};

// Eight bytes of `text` from `at`, the first one highest, zeros past its end.
std::uint64_t big_endian_at(std::string_view text, std::size_t at) {
    std::uint64_t v = 0;
    if (at + 8 <= text.size()) {
        std::memcpy(&v, text.data() + at, 8);
        return __builtin_bswap64(v);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        v = (v << 8) | (at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0);
    }
    return v;
}

KeyStart key_start(std::string_view key, std::size_t at) {
    return {big_endian_at(key, at), big_endian_at(key, at + 8), static_cast<std::uint32_t>(at), 0};
}

// How many bytes `a` and `b` share at their start, at most `most`.
std::size_t shared_prefix(std::string_view a, std::string_view b, std::size_t most) {
    most = std::min({most, a.size(), b.size()});
    if (std::memcmp(a.data(), b.data(), most) == 0) {
        return most;
    }
    std::size_t i = 0;
    while (a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Sorts `items` by the item order and drops the equal ones, `starts` beside them; every key begins
// with its first `common` bytes. Returns the held_bytes of the items that went.
std::size_t sort_and_merge(std::vector<Item>& items, std::vector<KeyStart>& starts, std::size_t common) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (starts[i].at != common) {
            starts[i] = key_start(items[i].key, common);
        }
        starts[i].place = static_cast<std::uint32_t>(i);
    }
    std::sort(starts.begin(), starts.end(), [&](const KeyStart& a, const KeyStart& b) {
        if (a.high != b.high) {
            return a.high < b.high;
        }
        if (a.low != b.low) {
            return a.low < b.low;
        }
        return items[a.place] < items[b.place];
    });
    // Each item moved to its place, one cycle of the permutation at a time: start i names the item
    // that goes to place i, and a place that is done names itself.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (starts[i].place == i) {
            continue;
        }
        Item moving = std::move(items[i]);
        std::size_t to = i;
        for (;;) {
            const std::size_t from = starts[to].place;
            starts[to].place = static_cast<std::uint32_t>(to);
            if (from == i) {
                items[to] = std::move(moving);
                break;
            }
            items[to] = std::move(items[from]);
            to = from;
        }
    }
    // Equal items now stand together.
    std::size_t dropped = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (kept > 0 && starts[i].high == starts[kept - 1].high && starts[i].low == starts[kept - 1].low &&
            items[i] == items[kept - 1]) {
            dropped += held_bytes(items[i]);
            continue;
        }
        if (kept != i) {
            items[kept] = std::move(items[i]);
            starts[kept] = starts[i];
        }
        ++kept;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(kept), items.end());
    starts.resize(kept);
    return dropped;
}

// The size a full vector of `capacity` grows to, with both blocks held while it moves.
constexpr std::size_t growth(std::size_t capacity) {
    return std::max<std::size_t>(2 * capacity, 1);
}

// Reads the candidates of a document from its tokens, each object straight into its item. Every
// block that the items or the reading take is reckoned against the budget before it is taken.
class ItemReader {
  public:
    ItemReader(std::string_view output, FieldList key_fields, FieldList skip_fields, std::size_t budget)
        : tk_(output), key_fields_(key_fields), skip_fields_(skip_fields),
          skipped_key_(std::any_of(key_fields.begin(), key_fields.end(),
                                   [&](std::string_view field) { return contains(skip_fields, field); })),
          budget_(budget), merge_at_(budget / 2) {}

    tl::expected<std::vector<Item>, ItemsError> read() {
        json::Token token = json::Token::Null;
        bool read = tk_.step_value(token)
                        ? (token == json::Token::ArrayBegin ? elements() : candidate(token, 0))
                        : failed();
        if (read) {
            if (auto end = tk_.finish(); !end) {
                failure_ = std::move(end.error());
                read = false;
            }
        }
        if (!read) {
            return tl::unexpected(std::move(*failure_));
        }
        if (over_) {
            return tl::unexpected(ItemsOverBudget{});
        }
        merge();
        return std::move(items_);
    }

  private:
    // The reader's error where a step of the tokenizer failed; false.
    bool failed() {
        failure_ = tk_.error();
        return false;
    }

    bool elements() {
        for (bool first = true;; first = false) {
            bool more = false;
            if (!tk_.step_element(first, more)) {
                return failed();
            }
            if (!more) {
                return true;
            }
            json::Token token = json::Token::Null;
            if (!tk_.step_value(token)) {
                return failed();
            }
            if (!candidate(token, 1)) {
                return false;
            }
        }
    }

    // A candidate whose first token was read, within `depth` containers.
    bool candidate(json::Token token, std::size_t depth) {
        if (token == json::Token::ObjectBegin && !over_) {
            return object(depth + 1);
        }
        return checked(token, depth);
    }

    // A value read to its end for its errors alone.
    bool checked(json::Token token, std::size_t depth) {
        if (token != json::Token::ArrayBegin && token != json::Token::ObjectBegin) {
            return true;
        }
        auto copied = tk_.copy_compact(token, depth, nullptr);
        if (!copied) {
            failure_ = std::move(copied.error());
            return false;
        }
        return true;
    }

    // The members of an object, its brace read, the innermost of `depth` containers; then its item.
    bool object(std::size_t depth) {
        members_.clear();
        members_bytes_ = 0;
        for (bool first = true;; first = false) {
            bool more = false;
            if (!tk_.step_member(first, more)) {
                return failed();
            }
            if (!more) {
                break;
            }
            const bool kept = !over_ && member(tk_.string());
            json::Token token = json::Token::Null;
            if (!tk_.step_colon() || !tk_.step_value(token)) {
                return failed();
            }
            if (!(kept ? member_value(members_.back().second, token, depth) : checked(token, depth))) {
                return false;
            }
        }
        if (!over_) {
            take_item();
        }
        return true;
    }

    // A new member of that name, if the item takes it and the budget allows it. A skipped member
    // that no key needs is only checked.
    bool member(std::string_view name) {
        if (!skip_fields_.empty() && contains(skip_fields_, name) && !contains(key_fields_, name)) {
            return false;
        }
        if (members_.size() == members_.capacity() && members_.size() >= FEW_MEMBERS) {
            drop_replaced_members();
        }
        const std::size_t more =
            text_bytes(name.size()) +
            (members_.size() == members_.capacity() ? growth(members_.capacity()) * sizeof(Attr) : 0);
        if (!afford(more)) {
            return false;
        }
        members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple());
        members_bytes_ += heap_bytes(members_.back().first);
        return true;
    }

    bool member_value(std::string& text, json::Token token, std::size_t depth) {
        if (token == json::Token::ArrayBegin || token == json::Token::ObjectBegin) {
            const std::size_t used = held();
            auto copied = tk_.copy_compact(token, depth, &text, used < budget_ ? budget_ - used : 0);
            if (!copied) {
                failure_ = std::move(copied.error());
                return false;
            }
            if (!*copied) {
                over_budget();
                return true;
            }
            // What the copy left unused goes, where a new block for the text can be had.
            if (text.capacity() - text.size() > text.size() / 8 &&
                held() + text_bytes(text.size()) <= budget_) {
                text.shrink_to_fit();
            }
            members_bytes_ += heap_bytes(text);
            return true;
        }
        // A string takes a block of its own size, which is reckoned first; other texts are short.
        if (token == json::Token::String && !afford(text_bytes(tk_.string().size()))) {
            return true;
        }
        scalar_text(text, token, tk_);
        members_bytes_ += heap_bytes(text);
        return true;
    }

    // The members in `order_` by name, and of one name in document order. False when the budget
    // does not allow it.
    bool sort_members() {
        const std::size_t n = members_.size();
        if (!afford(n > order_.capacity() ? n * sizeof(std::size_t) : 0)) {
            return false;
        }
        order_.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            order_[i] = i;
        }
        std::sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            const std::string& x = members_[a].first;
            const std::string& y = members_[b].first;
            // The names of one object mostly differ in their first byte.
            if (!x.empty() && !y.empty() && x[0] != y[0]) {
                return static_cast<unsigned char>(x[0]) < static_cast<unsigned char>(y[0]);
            }
            int c = x.compare(y);
            return c < 0 || (c == 0 && a < b);
        });
        return true;
    }

    // Whether the i-th member in `order_` is the last of its name.
    bool last_of_name(std::size_t i) const {
        return i + 1 == order_.size() || members_[order_[i + 1]].first != members_[order_[i]].first;
    }

    // Drops every member that a later one of its name replaces, the others keeping their order, so
    // that an object that gives a few names over and over holds those few.
    void drop_replaced_members() {
        if (!sort_members()) {
            return;
        }
        std::vector<bool> replaced(members_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) {
            replaced[order_[i]] = !last_of_name(i);
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (replaced[i]) {
                members_bytes_ -= heap_bytes(members_[i].first) + heap_bytes(members_[i].second);
            } else {
                if (kept != i) {
                    members_[kept] = std::move(members_[i]);
                }
                ++kept;
            }
        }
        members_.resize(kept);
    }

    // The item of the members read, which takes their texts: a name given again has its last value.
    void take_item() {
        const std::size_t n = members_.size();
        if (!sort_members()) {
            return;
        }
        // The key's texts first, before the attributes take them.
        key_texts_.clear();
        std::size_t key_size = key_fields_.empty() ? 0 : key_fields_.size() - 1;
        for (std::string_view field : key_fields_) {
            key_texts_.push_back(value_named(field));
            key_size += key_texts_.back().size();
        }
        // The last of each run of one name, unless it is skipped; only a key field that is also
        // skipped is among the members and not taken.
        auto kept = [&](std::size_t i) {
            return last_of_name(i) && (!skipped_key_ || !contains(skip_fields_, members_[order_[i]].first));
        };
        std::size_t count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            count += kept(i);
        }
        if (!afford(text_bytes(key_size) + (count > 0 ? block_bytes(count * sizeof(Attr)) : 0))) {
            return;
        }
        Item item;
        item.key.reserve(key_size);
        for (std::size_t k = 0; k < key_texts_.size(); ++k) {
            if (k > 0) {
                item.key += '|';
            }
            item.key += key_texts_[k];
        }
        item.attrs.reserve(count);
        for (std::size_t i = 0; i < n; ++i) {
            if (kept(i)) {
                item.attrs.push_back(std::move(members_[order_[i]]));
            }
        }
        // Its texts are the item's now; what one huge object left is not held for the next.
        members_.clear();
        members_bytes_ = 0;
        if (members_.capacity() > MEMBERS_KEPT_FOR_REUSE) {
            members_ = {};
            order_ = {};
        }
        take(std::move(item));
    }

    // The text of the last member of that name; empty when there is none.
    std::string_view value_named(std::string_view name) const {
        for (std::size_t i = members_.size(); i-- > 0;) {
            if (members_[i].first == name) {
                return members_[i].second;
            }
        }
        return {};
    }

    // Takes the item, unless it equals the one just taken. Equal items that are not neighbours go
    // when the items take half of what is left of the budget, and when the budget would be passed.
    void take(Item item) {
        if (!items_.empty() && items_.back() == item) {
            return;
        }
        items_bytes_ += held_bytes(item);
        if (held() >= merge_at_) {
            merge();
        }
        const bool full = items_.size() == items_.capacity();
        if (!afford(full ? growth(items_.capacity()) * (sizeof(Item) + sizeof(KeyStart)) : 0)) {
            return;
        }
        // Places are 32 bits wide; the budget holds far fewer items.
        if (items_.size() == UINT32_MAX) {
            rt::fatal("item count overflow");
        }
        common_ = items_.empty() ? item.key.size() : shared_prefix(items_.front().key, item.key, common_);
        starts_.push_back(key_start(item.key, common_));
        items_.push_back(std::move(item));
        unmerged_ = true;
    }

    // Sorts the items and drops the equal ones.
    void merge() {
        items_bytes_ -= sort_and_merge(items_, starts_, common_);
        unmerged_ = false;
        const std::size_t used = held();
        merge_at_ = used + (used < budget_ ? (budget_ - used) / 2 : 0);
    }

    // What the items and the object being read hold.
    std::size_t held() const {
        return items_bytes_ + items_.capacity() * sizeof(Item) + starts_.capacity() * sizeof(KeyStart) +
               members_bytes_ + members_.capacity() * sizeof(Attr) + order_.capacity() * sizeof(std::size_t);
    }

    // Whether `more` bytes may be taken beside what is held, once equal items have gone; past the
    // budget, everything goes.
    bool afford(std::size_t more) {
        if (held() + more <= budget_) [[likely]] {
            return true;
        }
        return afford_after_merge(more);
    }

    [[gnu::noinline]] bool afford_after_merge(std::size_t more) {
        if (unmerged_) {
            merge();
            if (held() + more <= budget_) {
                return true;
            }
        }
        over_budget();
        return false;
    }

    void over_budget() {
        over_ = true;
        items_ = {};
        starts_ = {};
        members_ = {};
        order_ = {};
        items_bytes_ = 0;
        members_bytes_ = 0;
    }

    json::Tokenizer tk_;
    std::optional<json::Error> failure_;
    FieldList key_fields_;
    FieldList skip_fields_;
    bool skipped_key_; // a key field is also skipped
    std::vector<std::string_view> key_texts_;
    std::size_t budget_;
    std::size_t merge_at_; // what the items may hold before equal ones are looked for
    std::vector<Item> items_;
    std::size_t items_bytes_ = 0;  // held_bytes of items_
    bool unmerged_ = false;        // items came since the last merge
    std::vector<KeyStart> starts_; // beside items_
    std::size_t common_ = 0;       // bytes that every key of items_ begins with
    std::vector<Attr> members_;    // of the object being read, in document order
    std::size_t members_bytes_ = 0;
    std::vector<std::size_t> order_;
    bool over_ = false;
};

} // namespace

std::size_t held_bytes(const Item& item) {
    std::size_t bytes = heap_bytes(item.key);
    if (item.attrs.capacity() > 0) {
        bytes += block_bytes(item.attrs.capacity() * sizeof(Attr));
    }
    for (const auto& [name, text] : item.attrs) {
        bytes += heap_bytes(name) + heap_bytes(text);
    }
    return bytes;
}

tl::expected<std::vector<Item>, ItemsError> items_from_output(std::string_view output, FieldList key_fields,
                                                              FieldList skip_fields, std::size_t budget) {
    return ItemReader(output, key_fields, skip_fields, budget).read();
}

KeyIndex::KeyIndex(std::span<const Item> items) {
    order_.reserve(items.size());
    for (const Item& item : items) {
        order_.push_back(&item);
    }
    // Lists that collect_items made are sorted already.
    auto key_less = [](const Item* a, const Item* b) { return a->key < b->key; };
    if (!std::is_sorted(order_.begin(), order_.end(), key_less)) {
        std::stable_sort(order_.begin(), order_.end(), key_less);
    }
}

KeyIndex index_by_key(std::span<const Item> items) {
    return KeyIndex(items);
}

} // namespace quenor::inspect
