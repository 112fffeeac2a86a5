#pragma once

#include <compare>
#include <string>
#include <utility>
#include <vector>

namespace quenor::inspect {

// One attribute: name and text.
using Attr = std::pair<std::string, std::string>;

// One inventory object. `attrs` is an ordered map held flat: ascending by the bytes of the name,
// names unique. The defaulted comparison is the item order: key by bytes, then the attributes
// pair by pair (name, then value), then the shorter list first.
struct Item {
    std::string key;
    std::vector<Attr> attrs;

    friend bool operator==(const Item&, const Item&) = default;
    friend std::strong_ordering operator<=>(const Item&, const Item&) = default;
};

} // namespace quenor::inspect
