#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quenor/harness/harness.hpp"
#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/process.hpp"
#include "quenor/rt/wtf8.hpp"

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
    rt::ChildSpec description;
    description.program = u"Z:\\nonexistent\\nothing.exe";
    description.command_line = u"nothing.exe";
    auto r = rt::run_process(description);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().os_code() == 2u || r.error().os_code() == 3u) << r.error().text();
}

// The runner's bounds, on rt_probe started with `args`.
tl::expected<rt::ChildOutput, rt::IoError> run_bounded(const std::vector<std::string>& args,
                                                       std::optional<std::size_t> max_out,
                                                       std::optional<std::size_t> max_err,
                                                       std::optional<std::chrono::milliseconds> time_limit) {
    rt::ChildSpec description;
    description.program = rt::utf16_from_wtf8(harness::program_path("rt_probe"));
    rt::append_quoted_argument(description.command_line, description.program);
    for (const std::string& arg : args) {
        rt::append_quoted_argument(description.command_line, rt::utf16_from_wtf8(arg));
    }
    description.time_limit = time_limit;
    description.max_out = max_out;
    description.max_err = max_err;
    return rt::run_process(description);
}

TEST(Runner, BoundsOnWhatAChildWrites) {
    struct Case {
        std::string count; // bytes the child writes to each stream
        std::optional<std::size_t> max_out;
        std::optional<std::size_t> max_err;
        rt::ChildEnd end;
        std::size_t out;
        std::size_t err; // or at most, for a child that was ended
    };
    const Case cases[] = {
        {"100000", 100000, std::nullopt, rt::ChildEnd::Finished, 100000, 100000},
        {"100000", 99999, std::nullopt, rt::ChildEnd::TooMuchOutput, 99999, 100000},
        {"100000", std::nullopt, 1000, rt::ChildEnd::Finished, 100000, 1000},
        // Without end: the bound ends it.
        {"1000000000000", 1 << 20, 1000, rt::ChildEnd::TooMuchOutput, 1 << 20, 1000},
    };
    for (const Case& c : cases) {
        auto r = run_bounded({"spray", c.count}, c.max_out, c.max_err, std::chrono::seconds(60));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->end, c.end) << c.count;
        EXPECT_TRUE(r->out == std::string(c.out, 'o')) << c.count << ": " << r->out.size() << " bytes";
        if (c.end == rt::ChildEnd::Finished) {
            EXPECT_TRUE(r->err == std::string(c.err, 'e')) << c.count << ": " << r->err.size() << " bytes";
            EXPECT_EQ(r->exit_code, 0u);
        } else {
            // Ended where standard error had reached by then; one that had written all and exited
            // keeps its exit code.
            EXPECT_TRUE(r->err == std::string(r->err.size(), 'e')) << c.count;
            EXPECT_LE(r->err.size(), c.err) << c.count;
        }
    }
}

// Standard error is kept from its first character that is no white space, whatever pieces it
// arrives in; the bound counts from there.
TEST(Runner, StandardErrorFromItsFirstCharacterThatIsNoWhiteSpace) {
    const std::string space = "\t\r\n \xC2\xA0\xE3\x80\x80\xE2\x80\xA8";
    const std::pair<std::string, std::string> cases[] = {
        {space + "fallo: sin acceso" + space, "fallo: sin"},
        {space + "\xE2\x80\x8B" + space + "x", "\xE2\x80\x8B" + space.substr(0, 7)}, // zero-width space
        {space, ""},
    };
    for (const auto& [written, kept] : cases) {
        auto r = run_bounded({"trickle", written}, std::nullopt, 10, std::chrono::seconds(60));
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(r->end, rt::ChildEnd::Finished);
        EXPECT_EQ(r->err, kept);
    }
}

// A child that writes while the runner cannot read, here because it holds the runner's thread
// until past the time limit, and that holds its pipes open: what waits in them then, more than one
// read takes, is collected all the same.
TEST(Runner, AtTheTimeLimitAllThatWasWrittenIsCollected) {
    const auto limit = std::chrono::milliseconds(2000);
    const auto held = limit + std::chrono::milliseconds(500);
    auto r = run_bounded(
        {"spray-while-holding", "50000", std::to_string(GetCurrentThreadId()), std::to_string(held.count())},
        std::nullopt, std::nullopt, limit);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->end, rt::ChildEnd::Killed);
    EXPECT_EQ(r->out.size(), 50000u);
    EXPECT_EQ(r->err.size(), 50000u);
}

} // namespace
} // namespace quenor
