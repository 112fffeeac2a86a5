#include "support.hpp"
#include "wire.hpp"

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::hex;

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
