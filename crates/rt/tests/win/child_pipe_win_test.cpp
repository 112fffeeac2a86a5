#include <windows.h>

#include <gtest/gtest.h>

#include "win/child_pipe.hpp"

namespace quenor::rt::detail {
namespace {

// Names that another server holds are refused: the set-up takes the first free one, and gives up
// with the system's error once its attempts are spent.
TEST(ChildPipe, TriesABoundedNumberOfNames) {
    const std::u16string held = unique_pipe_name();
    UniqueHandle server(CreateNamedPipeW(reinterpret_cast<LPCWSTR>(held.c_str()), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr));
    ASSERT_TRUE(server) << "error " << GetLastError();

    int asked = 0;
    auto refused = make_child_pipe(true, [&] {
        ++asked;
        return held;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(asked, CHILD_PIPE_ATTEMPTS);
    auto code = refused.error().os_code();
    ASSERT_TRUE(code);
    EXPECT_TRUE(*code == ERROR_PIPE_BUSY || *code == ERROR_ACCESS_DENIED) << *code;

    asked = 0;
    auto last_chance =
        make_child_pipe(true, [&] { return ++asked < CHILD_PIPE_ATTEMPTS ? held : unique_pipe_name(); });
    ASSERT_TRUE(last_chance) << last_chance.error().text();
    EXPECT_EQ(asked, CHILD_PIPE_ATTEMPTS);
    EXPECT_TRUE(last_chance->ours);
    EXPECT_TRUE(last_chance->childs);
}

} // namespace
} // namespace quenor::rt::detail
