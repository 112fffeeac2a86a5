#include <gtest/gtest.h>

#include <cerrno>

#include "quenor/rt/io_error.hpp"

namespace quenor::rt {
namespace {

TEST(IoErrorPosix, KindsOfSystemErrors) {
    EXPECT_EQ(kind_of_os_error(EPIPE), IoErrorKind::BrokenPipe);
    EXPECT_EQ(kind_of_os_error(EINTR), IoErrorKind::Interrupted);
    EXPECT_EQ(kind_of_os_error(EINVAL), IoErrorKind::InvalidInput);
    EXPECT_EQ(kind_of_os_error(ENOENT), IoErrorKind::Other);
}

} // namespace
} // namespace quenor::rt
