#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenor::proto {

// The field that held a failure: names as the schema spells them.
struct ContextEntry {
    std::string_view message;
    std::string_view field;

    friend bool operator==(const ContextEntry&, const ContextEntry&) = default;
};

// Why a message could not be decoded, and the fields it happened in, innermost first.
struct DecodeError {
    std::string description;
    std::vector<ContextEntry> stack;

    // "failed to decode Protobuf message: " MESSAGE "." FIELD ": " ... DESCRIPTION
    std::string text() const;

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

} // namespace quenor::proto
