#include <gtest/gtest.h>

#include "quenor/rt/io_error.hpp"

namespace quenor::rt {
namespace {

TEST(IoErrorWindows, KindsOfSystemErrors) {
    const std::pair<std::uint32_t, IoErrorKind> cases[] = {
        {109, IoErrorKind::BrokenPipe},    // ERROR_BROKEN_PIPE
        {232, IoErrorKind::BrokenPipe},    // ERROR_NO_DATA: the pipe is being closed
        {87, IoErrorKind::InvalidInput},   // ERROR_INVALID_PARAMETER
        {10004, IoErrorKind::Interrupted}, // WSAEINTR
        {2, IoErrorKind::Other},           {5, IoErrorKind::Other},
    };
    for (auto [code, kind] : cases) {
        EXPECT_EQ(kind_of_os_error(code), kind) << code;
        EXPECT_EQ(IoError::os(code).kind(), kind) << code;
    }
}

TEST(IoErrorWindows, UnknownCodeStillNamesTheCode) {
    EXPECT_EQ(os_error_text(0x2000FFFF).substr(os_error_text(0x2000FFFF).find(" (os error")),
              " (os error 536936447)");
}

} // namespace
} // namespace quenor::rt
