#include "support.hpp"
#include "wire.hpp"

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::hex;

TEST(Wire, Utf8Validation) {
    struct Case {
        const char* bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71", true},
        {"C3 A9", true},
        {"E2 82 AC", true},
        {"F0 9F 98 80", true},
        {"F4 8F BF BF", true},
        {"ED 9F BF", true},
        {"EF BF BF", true},
        {"61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 C3 A9 61", true},
        {"FF", false},
        {"80", false},
        {"C0 80", false},
        {"C1 BF", false},
        {"E0 80 80", false},
        {"E0 9F BF", false},
        {"ED A0 80", false},
        {"F0 8F BF BF", false},
        {"F4 90 80 80", false},
        {"F5 80 80 80", false},
        {"E2 82", false},
        {"E2 28 AC", false},
        {"61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 C3", false},
    };
    for (const auto& c : cases) {
        const auto b = hex(c.bytes);
        EXPECT_EQ(wire::valid_utf8(b.data(), b.size()), c.valid) << c.bytes;
    }
}

TEST(Wire, VarintWidthMatchesTheWrittenBytes) {
    for (unsigned bit = 0; bit < 64; ++bit) {
        for (std::uint64_t v : {(std::uint64_t{1} << bit) - 1, std::uint64_t{1} << bit}) {
            std::uint8_t buf[10];
            const auto* end = wire::put_varint(buf, v);
            EXPECT_EQ(wire::varint_len(v), static_cast<std::uint64_t>(end - buf)) << v;
        }
    }
    EXPECT_EQ(wire::varint_len(~std::uint64_t{0}), 10u);
}

} // namespace
} // namespace quenor::proto
