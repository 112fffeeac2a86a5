#include <quenor/test_support/hex.hpp>

#include <gtest/gtest.h>

namespace quenor::test_support {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stand-in service refuses a reply it cannot read instead of serving other bytes.
TEST(Hex, ReadsPairsOfDigitsAndRefusesAnythingElse) {
    struct Case {
        const char* text;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"", Bytes{}},
        {"08 01 5a FF", Bytes{0x08, 0x01, 0x5A, 0xFF}},
        {"0C000000 0801", Bytes{0x0C, 0x00, 0x00, 0x00, 0x08, 0x01}},
        {" 0 8  ", Bytes{0x08}},
        {"08 0", std::nullopt},
        {"08 0G", std::nullopt},
        {"08\t01", std::nullopt},
        {"08,01", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hex(c.text), c.bytes) << '"' << c.text << '"';
    }
    EXPECT_EQ(hex("C3 a9"), (Bytes{0xC3, 0xA9}));
    EXPECT_THROW(hex("C3 A"), std::invalid_argument);
}

TEST(Hex, WritesUpperCaseDigitsWithTheSeparatorBetweenBytes) {
    const Bytes bytes = {0x08, 0xAB, 0x00};
    EXPECT_EQ(to_hex(bytes), "08 AB 00");
    EXPECT_EQ(to_hex(bytes, ""), "08AB00");
    EXPECT_EQ(to_hex(Bytes{}), "");
    EXPECT_EQ(parse_hex(to_hex(bytes, "")), bytes);
}

} // namespace
} // namespace quenor::test_support
