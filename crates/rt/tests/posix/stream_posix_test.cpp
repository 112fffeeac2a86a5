#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt {
namespace {

class DiscardingWriter final : public ByteWriter {
  public:
    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override {
        return data.size();
    }
};

// A payload one byte longer than four bytes can announce, reserved but never touched.
TEST(StreamDeathTest, WriteWithLengthRefusesAPayloadOf4GiB) {
    constexpr std::size_t size = std::size_t{1} << 32;
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    std::span<const std::uint8_t> payload(static_cast<const std::uint8_t*>(pages), size);
    DiscardingWriter writer;
    EXPECT_EXIT((void)write_with_length(writer, payload),
                ::testing::ExitedWithCode(static_cast<int>(FATAL_EXIT_STATUS & 0xFF)),
                "length prefix overflow");
    munmap(pages, size);
}

} // namespace
} // namespace quenor::rt
