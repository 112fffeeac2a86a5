#include "quenor/inspect/items.hpp"

#include <algorithm>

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
