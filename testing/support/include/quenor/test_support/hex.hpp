#pragma once

// Bytes written as hex digits ("08 01 5A 00"): the fixtures of the tests, and the replies and
// records of the stand-in service.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenor::test_support {

// Pairs of digits in either case, with spaces anywhere ignored. Nothing for any other character
// or for a digit left without its pair.
inline std::optional<std::vector<std::uint8_t>> parse_hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (char c : text) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) {
            if (c == ' ') {
                continue;
            }
            return std::nullopt;
        }
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    if (high >= 0) {
        return std::nullopt;
    }
    return out;
}

// The bytes of a test's hex literal. A malformed literal is a fault of the test itself: the
// exception fails the test that wrote it and names the literal.
inline std::vector<std::uint8_t> hex(std::string_view literal) {
    auto bytes = parse_hex(literal);
    if (!bytes) {
        throw std::invalid_argument("malformed hex literal \"" + std::string(literal) + "\"");
    }
    return std::move(*bytes);
}

// Two upper-case digits a byte, `separator` between bytes.
inline std::string to_hex(std::span<const std::uint8_t> bytes, std::string_view separator = " ") {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out += separator;
        }
        out += DIGITS[bytes[i] >> 4];
        out += DIGITS[bytes[i] & 15];
    }
    return out;
}

} // namespace quenor::test_support
