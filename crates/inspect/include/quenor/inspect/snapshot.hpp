#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quenor/inspect/item.hpp"

namespace quenor::inspect {

inline constexpr std::string_view FORMAT_ID = "quenor-inspect/1";

// The snapshot file's record, fields in file order.
struct Snapshot {
    std::string format;
    std::uint64_t taken_unix = 0;
    std::map<std::string, std::vector<Item>> categories;
    std::map<std::string, std::string> errors;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

} // namespace quenor::inspect
