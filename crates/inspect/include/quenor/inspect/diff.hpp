#pragma once

#include <map>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quenor/inspect/item.hpp"
#include "quenor/inspect/snapshot.hpp"

namespace quenor::inspect {

// One attribute that differs: name, old value, new value (empty where that side lacks it).
struct FieldChange {
    std::string name;
    std::string old_value;
    std::string new_value;

    friend bool operator==(const FieldChange&, const FieldChange&) = default;
};

// An item only the new snapshot has.
struct Added {
    Item item;
    friend bool operator==(const Added&, const Added&) = default;
};

// An item only the old snapshot has.
struct Removed {
    Item item;
    friend bool operator==(const Removed&, const Removed&) = default;
};

// The one old and the one new item of a key differ in their attributes; `fields` is never empty.
struct Changed {
    std::string key;
    std::vector<FieldChange> fields;
    friend bool operator==(const Changed&, const Changed&) = default;
};

using Change = std::variant<Added, Removed, Changed>;

// Category name to its changes; an entry for every category that either snapshot collected.
using DiffResult = std::map<std::string, std::vector<Change>>;

// The changes between the old and the new items of one category: the keys of the old side in
// ascending order, then the keys only the new side has.
std::vector<Change> diff_category(std::span<const Item> old_items, std::span<const Item> new_items);

// The fields of a Changed: the names of `old_item` that differ or are gone, then the names only
// `new_item` has, each ascending.
std::vector<FieldChange> changed_fields(const Item& old_item, const Item& new_item);

// Every category of either snapshot's `categories`, compared as two lists (an absent one empty).
DiffResult diff_snapshots(const Snapshot& old_snapshot, const Snapshot& new_snapshot);

} // namespace quenor::inspect
