#include <windows.h>

#include <gtest/gtest.h>

#include "quenor/rt/files.hpp"
#include "quenor/rt/wtf8.hpp"
#include "win/child_pipe.hpp"

namespace quenor::rt {
namespace {

// A pipe is no file on disk: the data goes straight to its reader.
TEST(FilesWindows, APipeIsWrittenStraight) {
    const std::u16string name = detail::unique_pipe_name();
    UniqueHandle server(CreateNamedPipeW(reinterpret_cast<LPCWSTR>(name.c_str()), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 65536, 0, nullptr));
    ASSERT_TRUE(server) << "error " << GetLastError();

    ASSERT_TRUE(replace_file(wtf8_from_utf16(name), "{\"a\":1}"));
    char buf[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(server.get(), buf, sizeof buf, &got, nullptr)) << "error " << GetLastError();
    EXPECT_EQ(std::string(buf, got), "{\"a\":1}");
}

} // namespace
} // namespace quenor::rt
