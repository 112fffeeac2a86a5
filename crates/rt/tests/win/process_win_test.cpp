#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "quenor/rt/win/handle.hpp"
#include "win/child_limit.hpp"

namespace quenor::rt::detail {
namespace {

// A copy of this test program that runs no test and exits with 0, or that stays suspended.
UniqueHandle start_self(bool suspended) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_TRUE(length > 0 && length < MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" --gtest_filter=-*";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD flags = DETACHED_PROCESS | (suspended ? CREATE_SUSPENDED : 0);
    EXPECT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
        << "error " << GetLastError();
    CloseHandle(pi.hThread);
    return UniqueHandle(pi.hProcess);
}

// The same process, without the right to end it: TerminateProcess fails on it as it does on a
// child that has ended, whatever a system does with the end of a process that is gone.
UniqueHandle without_terminate(const UniqueHandle& process) {
    HANDLE limited = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), process.get(), GetCurrentProcess(), &limited,
                                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
    return UniqueHandle(limited);
}

DWORD exit_code(const UniqueHandle& process) {
    EXPECT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
    return code;
}

// The race at the time limit: the child ends by itself between the wait that timed out and the
// attempt to end it. It keeps its own end and exit code, and the run goes on without an error.
TEST(EndAtLimit, AChildThatEndedMeanwhileKeepsItsEnd) {
    UniqueHandle ended = start_self(false);
    ASSERT_EQ(exit_code(ended), 0u);
    UniqueHandle limited = without_terminate(ended);
    EXPECT_EQ(end_at_limit(limited.get(), true), ChildEnd::Finished);
    EXPECT_EQ(end_at_limit(limited.get(), false), ChildEnd::OutputHeld);
    // With the right to end it, a system may also take it as ended now; its exit code stays.
    auto again = end_at_limit(ended.get(), true);
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(exit_code(ended), 0u);
}

TEST(EndAtLimit, AChildStillRunningIsEnded) {
    UniqueHandle running = start_self(true);
    auto refused = end_at_limit(without_terminate(running).get(), true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().os_code(), static_cast<std::uint32_t>(ERROR_ACCESS_DENIED));

    EXPECT_EQ(end_at_limit(running.get(), true), ChildEnd::Killed);
    EXPECT_EQ(exit_code(running), ENDED_AT_TIME_LIMIT);
}

} // namespace
} // namespace quenor::rt::detail
