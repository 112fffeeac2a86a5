#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quenor/json/json.hpp>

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

// Items grouped by key, keys ascending by bytes, each group in the order of `items`.
std::map<std::string, std::vector<Item>> index_by_key(std::span<const Item> items);

} // namespace quenor::inspect
