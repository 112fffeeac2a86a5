#include "quenor/inspect/diff.hpp"

#include "quenor/inspect/items.hpp"

#include <algorithm>

namespace quenor::inspect {

namespace {

template <class Kind> void append_each(std::vector<Change>& changes, KeyGroup items) {
    for (const Item* item : items) {
        changes.emplace_back(Kind{*item});
    }
}

void diff_key(std::vector<Change>& changes, KeyGroup old_items, KeyGroup new_items) {
    std::size_t a = old_items.size();
    std::size_t b = new_items.size();
    if (b == 0) {
        append_each<Removed>(changes, old_items);
    } else if (a == 1 && b == 1) {
        if (old_items[0]->attrs != new_items[0]->attrs) {
            changes.emplace_back(Changed{old_items[0]->key, changed_fields(*old_items[0], *new_items[0])});
        }
    } else if (b > a) {
        append_each<Added>(changes, new_items.subspan(a));
    } else if (a > b) {
        append_each<Removed>(changes, old_items.subspan(b));
    }
    // Equal counts above one: several items share a key, so only a change in number counts.
}

const std::vector<Item>& category_or_empty(const Snapshot& snapshot, const std::string& name) {
    static const std::vector<Item> empty;
    auto found = snapshot.categories.find(name);
    return found == snapshot.categories.end() ? empty : found->second;
}

} // namespace

std::vector<FieldChange> changed_fields(const Item& old_item, const Item& new_item) {
    std::vector<FieldChange> fields;
    const auto& o = old_item.attrs;
    const auto& n = new_item.attrs;
    auto find_in = [](const std::vector<Attr>& attrs, const std::string& name) -> const Attr* {
        auto at = std::lower_bound(attrs.begin(), attrs.end(), name,
                                   [](const Attr& attr, const std::string& key) { return attr.first < key; });
        return at != attrs.end() && at->first == name ? &*at : nullptr;
    };
    for (const Attr& attr : o) {
        const Attr* other = find_in(n, attr.first);
        if (other == nullptr) {
            fields.push_back({attr.first, attr.second, {}});
        } else if (other->second != attr.second) {
            fields.push_back({attr.first, attr.second, other->second});
        }
    }
    for (const Attr& attr : n) {
        if (find_in(o, attr.first) == nullptr) {
            fields.push_back({attr.first, {}, attr.second});
        }
    }
    return fields;
}

std::vector<Change> diff_category(std::span<const Item> old_items, std::span<const Item> new_items) {
    std::vector<Change> changes;
    KeyIndex old_index = index_by_key(old_items);
    KeyIndex new_index = index_by_key(new_items);
    std::vector<KeyGroup> new_only;

    auto next_new = new_index.begin();
    for (KeyGroup old_group : old_index) {
        const std::string& key = old_group[0]->key;
        for (; next_new != new_index.end() && (*next_new)[0]->key < key; ++next_new) {
            new_only.push_back(*next_new);
        }
        KeyGroup new_group;
        if (next_new != new_index.end() && (*next_new)[0]->key == key) {
            new_group = *next_new;
            ++next_new;
        }
        diff_key(changes, old_group, new_group);
    }
    for (; next_new != new_index.end(); ++next_new) {
        new_only.push_back(*next_new);
    }
    for (KeyGroup group : new_only) {
        append_each<Added>(changes, group);
    }
    return changes;
}

DiffResult diff_snapshots(const Snapshot& old_snapshot, const Snapshot& new_snapshot) {
    DiffResult result;
    auto compare = [&](const std::string& name) {
        if (!result.contains(name)) {
            result.emplace(name, diff_category(category_or_empty(old_snapshot, name),
                                               category_or_empty(new_snapshot, name)));
        }
    };
    for (const auto& [name, items] : old_snapshot.categories) {
        compare(name);
    }
    for (const auto& [name, items] : new_snapshot.categories) {
        compare(name);
    }
    return result;
}

} // namespace quenor::inspect
