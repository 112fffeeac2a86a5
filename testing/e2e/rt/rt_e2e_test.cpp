#include <gtest/gtest.h>

#include <string>

#include "quenor/harness/harness.hpp"
#include "quenor/rt/process.hpp"

namespace quenor {
namespace {

constexpr std::uint32_t FATAL_STATUS = 0xC0000409;
constexpr std::uint32_t STACK_OVERFLOW_STATUS = 0xC00000FD;

harness::RunResult probe(const std::vector<std::string>& args, const harness::RunOptions& options = {}) {
    return harness::run(harness::program_path("rt_probe"), args, options);
}

TEST(StartUp, ReturnsMainsFullStatus) {
    for (std::uint32_t status : {0u, 7u, 256u, 0xDEADBEEFu}) {
        auto r = probe({"status", std::to_string(status)});
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(StartUp, NamesTheMainThread) {
    auto r = probe({"thread-name"});
    EXPECT_EQ(r.status, 0u);
    if (r.out == "<unsupported>") {
        GTEST_SKIP() << "this system has no thread descriptions";
    }
    EXPECT_EQ(r.out, "main");
}

TEST(FatalEnd, LeavesItsStatusAndDiagnosticOnly) {
    auto r = probe({"fatal", "invariant broken: \xC3\xADndice"});
    EXPECT_EQ(r.status, FATAL_STATUS);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "invariant broken: \xC3\xADndice\n");
}

TEST(FatalEnd, ExhaustedMemory) {
    auto r = probe({"oom"});
    EXPECT_EQ(r.status, FATAL_STATUS);
    EXPECT_EQ(r.err, "memory allocation failed\n");
}

TEST(FatalEnd, PrintingToAClosedPipe) {
    auto r = probe({"print-closed"});
    EXPECT_EQ(r.status, FATAL_STATUS);
    EXPECT_EQ(r.err.rfind("failed printing to stdout: ", 0), 0u) << r.err;
    // ERROR_NO_DATA "the pipe is being closed"; some systems report the broken pipe instead.
    bool pipe_code = r.err.find(" (os error 232)\n") != std::string::npos ||
                     r.err.find(" (os error 109)\n") != std::string::npos;
    EXPECT_TRUE(pipe_code) << r.err;
}

TEST(StackOverflow, ReportsTheThreadAndEndsWithTheOverflowStatus) {
    auto r = probe({"overflow"});
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, "\nthread 'main' (" + r.out + ") has overflowed its stack\n");
    if (harness::under_wine()) {
        GTEST_SKIP() << "Wine reports the overflow but ends the process with status " << r.status
                     << " instead of the stack-overflow status";
    }
    EXPECT_EQ(r.status, STACK_OVERFLOW_STATUS);
}

TEST(OsErrorText, MessageThenCode) {
    for (std::uint32_t code : {2u, 5u, 109u}) {
        auto r = probe({"os-error", std::to_string(code)});
        EXPECT_EQ(r.status, 0u);
        std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(r.out.size(), suffix.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - suffix.size()), suffix);
        char last = r.out[r.out.size() - suffix.size() - 1];
        EXPECT_FALSE(last == ' ' || last == '\n' || last == '\r' || last == '\t') << r.out;
    }
}

TEST(StandardStreams, Utf8TextReachesPipesByteForByte) {
    const std::string text = "instant\xC3\xA1nea \xC2\xAB"
                             "a\xC2\xBB \xE2\x86\x92 \xF0\x9F\x98\x80\r\n\tfin\n";
    auto r = probe({"text", text});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, text);
    EXPECT_EQ(r.err, text);
}

TEST(Harness, ArgumentsArriveUnchanged) {
    const std::vector<std::string> args = {"args",          "",
                                           "plain",         "two words",
                                           "tab\there",     "quote\"in",
                                           "back\\slash\\", "ends in space\\",
                                           "\\\"",          "\xC3\xB1\xE2\x86\x92"};
    auto r = probe(args);
    std::string want;
    for (std::size_t i = 1; i < args.size(); ++i) {
        want += args[i] + "\n";
    }
    EXPECT_EQ(r.out, want);
}

TEST(Harness, EnvironmentChanges) {
    auto set = probe({"env", "QUENOR_E2E_VALUE"}, {{{"QUENOR_E2E_VALUE", "\xC3\xA9t\xC3\xA9 = 1"}}, {}});
    EXPECT_EQ(set.out, "\xC3\xA9t\xC3\xA9 = 1");
    // Names compare without regard to case, as Windows does.
    auto replaced =
        probe({"env", "Quenor_E2E_Value"}, {{{"QUENOR_E2E_VALUE", "a"}, {"quenor_e2e_value", "b"}}, {}});
    EXPECT_EQ(replaced.out, "b");
    ASSERT_TRUE(harness::env_var("QUENOR_PROGRAM_RT_PROBE"));
    auto removed =
        probe({"env", "QUENOR_PROGRAM_RT_PROBE"}, {{{"QUENOR_PROGRAM_RT_PROBE", std::nullopt}}, {}});
    EXPECT_EQ(removed.out, "<unset>");
    auto inherited = probe({"env", "QUENOR_PROGRAM_RT_PROBE"});
    EXPECT_EQ(inherited.out, *harness::env_var("QUENOR_PROGRAM_RT_PROBE"));
}

TEST(Harness, StdinIsTheNullDeviceOrTheGivenBytes) {
    EXPECT_EQ(probe({"echo"}).out, "");
    std::string big;
    for (int i = 0; i < (1 << 20); ++i) {
        big += static_cast<char>(i * 7 % 256);
    }
    // Larger than any pipe buffer: input and output must flow at the same time.
    auto r = probe({"echo"}, {{}, big});
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(r.out == big) << "got " << r.out.size() << " bytes";
}

TEST(Harness, BothStreamsDrainedTogether) {
    auto r = probe({"spray", "1000000"});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, std::string(1000000, 'o'));
    EXPECT_EQ(r.err, std::string(1000000, 'e'));
}

TEST(Harness, ProgramThatDoesNotExistIsAnError) {
    rt::ChildSpec job{u"Z:\\nonexistent\\nothing.exe", u"nothing.exe", {}, std::nullopt, std::nullopt};
    auto r = rt::run_process(job);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().os_code() == 2u || r.error().os_code() == 3u) << r.error().text();
}

} // namespace
} // namespace quenor
