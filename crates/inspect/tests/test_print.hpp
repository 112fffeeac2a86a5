#pragma once

// Readable failure messages for the inventory and comparison records.
#include <ostream>

#include "quenor/inspect/diff.hpp"

namespace quenor::inspect {

inline void PrintTo(const Item& item, std::ostream* os) {
    *os << "{" << item.key << ":";
    for (const auto& [name, value] : item.attrs) {
        *os << " " << name << "=" << value;
    }
    *os << "}";
}

inline void PrintTo(const Change& change, std::ostream* os) {
    if (const auto* added = std::get_if<Added>(&change)) {
        *os << "Added";
        PrintTo(added->item, os);
    } else if (const auto* removed = std::get_if<Removed>(&change)) {
        *os << "Removed";
        PrintTo(removed->item, os);
    } else {
        const auto& changed = std::get<Changed>(change);
        *os << "Changed{" << changed.key << ":";
        for (const FieldChange& field : changed.fields) {
            *os << " (" << field.name << "," << field.old_value << "," << field.new_value << ")";
        }
        *os << "}";
    }
}

inline void PrintTo(const FieldChange& field, std::ostream* os) {
    *os << "(" << field.name << "," << field.old_value << "," << field.new_value << ")";
}

} // namespace quenor::inspect
