#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quenor/json/json.hpp>
#include <tl/expected.hpp>

#include "quenor/inspect/item.hpp"

namespace quenor::inspect {

// Member names are compared byte for byte (case-sensitive).
using FieldList = std::span<const std::string_view>;

// The text of one value: null is empty, a string itself, numbers by the JSON number rules,
// arrays and objects as compact JSON in document order.
std::string value_text(const json::Value& value);

// (name, value_text) for every member of `object` not in `skip_fields`, in member order.
std::vector<Attr> attr_pairs(const json::Value& object, FieldList skip_fields);

// The key is the texts of `key_fields` (empty when missing or null) joined by "|".
Item item_from_object(const json::Value& object, FieldList key_fields, FieldList skip_fields);

// One item per object of the document (an array's elements, or the document itself), sorted
// by the item order, equal items once. Everything that is not an object yields nothing.
std::vector<Item> collect_items(const json::Value& document, FieldList key_fields, FieldList skip_fields);

// Why a query's output gave no items: it is not one JSON document by the reader's rules, or its
// items would take more memory than they may.
struct ItemsOverBudget {
    friend bool operator==(const ItemsOverBudget&, const ItemsOverBudget&) = default;
};
using ItemsError = std::variant<json::Error, ItemsOverBudget>;

// The items of a query's output, read from its text as it is parsed: what collect_items gives for
// the document that json::parse reads of it, or parse's error. Reading costs what the items keep,
// not what the output holds: no tree of it is built, an object that is no candidate costs nothing,
// and equal items go as they come (the same as the one before at once, others whenever the items
// take half of what is left of the budget). Once the items, and what reading them holds for a
// while, would take more than `budget` bytes, they are dropped and the rest of the text is only
// checked: ItemsOverBudget, unless it is no JSON.
tl::expected<std::vector<Item>, ItemsError> items_from_output(std::string_view output, FieldList key_fields,
                                                              FieldList skip_fields,
                                                              std::size_t budget = SIZE_MAX);

// Bytes of memory that an item holds beyond its own record, as an allocator hands them out.
std::size_t held_bytes(const Item& item);

// One key's items, in list order.
using KeyGroup = std::span<const Item* const>;

// Items grouped by key without copying them: the groups in ascending order of their keys (by
// bytes), each in the order of the list, which must outlive the index.
class KeyIndex {
    using Position = const Item* const*;

  public:
    explicit KeyIndex(std::span<const Item> items);

    class Iterator {
      public:
        KeyGroup operator*() const noexcept { return KeyGroup(begin_, end_); }
        Iterator& operator++() noexcept {
            begin_ = end_;
            end_ = group_end(begin_, last_);
            return *this;
        }
        bool operator==(const Iterator& other) const noexcept { return begin_ == other.begin_; }

      private:
        friend class KeyIndex;
        Iterator(Position begin, Position last) noexcept
            : begin_(begin), end_(group_end(begin, last)), last_(last) {}

        Position begin_;
        Position end_;
        Position last_;
    };

    Iterator begin() const noexcept { return Iterator(order_.data(), order_.data() + order_.size()); }
    Iterator end() const noexcept {
        Position last = order_.data() + order_.size();
        return Iterator(last, last);
    }

  private:
    // The end of the group that starts at `from`.
    static Position group_end(Position from, Position last) noexcept {
        if (from == last) {
            return last;
        }
        Position at = from + 1;
        while (at != last && (*at)->key == (*from)->key) {
            ++at;
        }
        return at;
    }

    std::vector<const Item*> order_;
};

KeyIndex index_by_key(std::span<const Item> items);

} // namespace quenor::inspect
