#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::rt {
namespace {

// The system's own splitting must give every argument back.
TEST(CommandLineWindows, SplitsBackUnchanged) {
    const std::vector<std::u16string> args = {
        u"",
        u"plain",
        u"a b",
        u"\t",
        u"\"",
        u"\\\"",
        u"a\\\\b",
        u"end\\",
        u"sp ace\\",
        u"sp ace\\\\",
        u"\"quoted\" and \\\"escaped\\\"",
        u"C:\\Program Files (x86)\\x\\",
        u"\u00e9\u2192",
    };
    std::u16string line = u"prog.exe";
    for (const auto& a : args) {
        append_quoted_argument(line, a);
    }
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.c_str()), &argc);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(static_cast<std::size_t>(argc), args.size() + 1) << wtf8_from_utf16(line);
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(argv[i + 1])), args[i])
            << "argument " << i << " of " << wtf8_from_utf16(line);
    }
    LocalFree(argv);
}

} // namespace
} // namespace quenor::rt
