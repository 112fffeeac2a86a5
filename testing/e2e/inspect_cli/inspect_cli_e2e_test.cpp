#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenor/harness/harness.hpp"
#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/wtf8.hpp"
#include "quenor/version.hpp"

namespace quenor {
namespace {

constexpr std::uint32_t FATAL_STATUS = 0xC0000409;
constexpr std::string_view HINT = "Run with --help for more information.\n";
constexpr std::string_view TOP_HELP_START = "Inspección del sistema de Quenor\nUsage: quenor-inspect.exe ";

// old.json against new.json: a key that gains a second item (one added), a changed attribute, a
// category without changes, and a category that failed on both sides, which is left out.
constexpr std::string_view DIFF_TEXT =
    "+ processes    a\n"
    "~ processes    b\n"
    "      State: \xC2\xABRunning\xC2\xBB \xE2\x86\x92 \xC2\xABStopped\xC2\xBB\n"
    "2 cambio(s)\n";
constexpr std::string_view DIFF_JSON =
    R"({"processes":[{"Added":{"key":"a","attrs":{"Name":"a"}}},)"
    R"({"Changed":{"key":"b","fields":[["State","Running","Stopped"]]}}],"services":[]})"
    "\n";

std::wstring wide(std::string_view utf8) {
    std::u16string text = rt::utf16_from_wtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string data(std::string_view name) {
    auto dir = harness::env_var("QUENOR_TEST_DATA");
    return harness::windows_path(dir.value_or("") + "/" + std::string(name));
}

harness::RunResult inspect(const std::vector<std::string>& args) {
    return harness::run(harness::program_path("quenor-inspect"), args);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder of its own below the temporary directory, removed with what the test left in it.
class TempDir {
  public:
    TempDir() {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        std::u16string name(reinterpret_cast<const char16_t*>(base));
        path_ = rt::wtf8_from_utf16(name) + "quenor-inspect-e2e-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryW(wide(path_).c_str(), nullptr);
    }
    ~TempDir() {
        for (const std::string& file : files_) {
            DeleteFileW(wide(file).c_str());
        }
        RemoveDirectoryW(wide(path_).c_str());
    }
    std::string file(std::string_view name) {
        files_.push_back(path_ + "\\" + std::string(name));
        return files_.back();
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

TEST(CommandLine, HelpAndVersionOnStandardOutput) {
    const std::string version_line = "quenor-inspect " + std::string(VERSION) + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string_view out_start;
    };
    const Case cases[] = {
        {{"--version"}, version_line},
        {{"-V"}, version_line},
        {{"--help"}, TOP_HELP_START},
        {{"-h"}, TOP_HELP_START},
        {{"help"}, TOP_HELP_START},
        {{"help", "diff"},
         "Compara dos instantáneas y muestra lo que apareció, desapareció o cambió\n"
         "Usage: quenor-inspect.exe diff [OPTIONS] OLD NEW\n"},
        {{"diff", "--help"}, "Compara dos instantáneas"},
        {{"snapshot", "--help"}, "Toma una instantánea"},
    };
    for (const Case& c : cases) {
        auto r = inspect(c.args);
        EXPECT_EQ(r.status, 0u) << c.args[0];
        EXPECT_TRUE(r.out.starts_with(c.out_start)) << r.out;
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    EXPECT_EQ(inspect({"--version"}).out, version_line);
}

TEST(CommandLine, NoArgumentAtAllIsTheHelpOnStandardErrorWithStatusTwo) {
    auto r = inspect({});
    EXPECT_EQ(r.status, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, inspect({"--help"}).out);
    EXPECT_TRUE(r.err.starts_with(TOP_HELP_START)) << r.err;
}

TEST(CommandLine, RefusedCommandLinesTouchNoFile) {
    TempDir dir;
    const std::string out = dir.file("s.json");
    const std::vector<std::vector<std::string>> refused = {
        {"snapshot"},
        {"snapshot", "--out", ""},
        {"snapshot", "--out", out, "extra"},
        {"snapshot", "--out", out, "--json"},
        {"snapshot", "-V", "--out", out},
        {"snapshot", "--out", out, "--out", out},
        {"diff", data("old.json")},
        {"diff", data("old.json"), data("new.json"), out},
        {"diff", "--json=true", data("old.json"), data("new.json")},
        {"diff", "", data("new.json")},
        {"--out", out},
        {"bogus"},
    };
    for (const auto& args : refused) {
        auto r = inspect(args);
        EXPECT_EQ(r.status, 2u) << args[0] << " " << r.err;
        EXPECT_EQ(r.out, "") << r.err;
        EXPECT_NE(r.err.find("\nUsage: quenor-inspect.exe"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with(HINT)) << r.err;
        EXPECT_FALSE(exists(out)) << r.err;
    }
    EXPECT_TRUE(inspect({"snapshot", "--out", ""})
                    .err.starts_with("a value is required for '--out <OUT>' but none was supplied\n"));
}

TEST(Diff, AddedAndChangedItemsAsTextAndAsJson) {
    const std::string old_file = data("old.json");
    const std::string new_file = data("new.json");
    auto text = inspect({"diff", old_file, new_file});
    EXPECT_EQ(text.status, 0u);
    EXPECT_EQ(text.out, DIFF_TEXT);
    EXPECT_EQ(text.err, "");
    for (const auto& args : {std::vector<std::string>{"diff", "--json", old_file, new_file},
                             std::vector<std::string>{"diff", old_file, new_file, "--json"}}) {
        auto json = inspect(args);
        EXPECT_EQ(json.status, 0u);
        EXPECT_EQ(json.out, DIFF_JSON);
        EXPECT_EQ(json.err, "");
    }
    auto same = inspect({"diff", old_file, old_file});
    EXPECT_EQ(same.status, 0u);
    EXPECT_EQ(same.out, "0 cambio(s)\n");
    EXPECT_EQ(inspect({"diff", "--json", old_file, old_file}).out, "{\"processes\":[],\"services\":[]}\n");
}

TEST(Diff, UnreadableSnapshotsEndWithStatusOne) {
    TempDir dir;
    const std::string missing = dir.file("missing.json");
    const std::string also_missing = dir.file("also-missing.json");

    // Only the old file's failure is reported: the new one is never opened.
    auto old_missing = inspect({"diff", missing, also_missing});
    EXPECT_EQ(old_missing.status, 1u);
    EXPECT_EQ(old_missing.out, "");
    EXPECT_TRUE(old_missing.err.starts_with("error: ")) << old_missing.err;
    EXPECT_TRUE(old_missing.err.ends_with(" (os error 2)\n")) << old_missing.err;
    EXPECT_EQ(old_missing.err.find('\n'), old_missing.err.size() - 1) << old_missing.err;

    auto broken = inspect({"diff", "--json", data("old.json"), data("broken.json")});
    EXPECT_EQ(broken.status, 1u);
    EXPECT_EQ(broken.out, "");
    EXPECT_EQ(broken.err, "error: expected value at line 1 column 1\n");
}

// `path` rooted on the current drive and written with "/" ("/dir/file" for "Z:\dir\file"), or
// nothing when it lies on another drive.
std::optional<std::string> from_drive_root(const std::string& path) {
    wchar_t current[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, current);
    if (length < 2 || path.size() < 3 || path[1] != ':' || current[1] != L':' ||
        towupper(current[0]) != towupper(static_cast<wchar_t>(path[0]))) {
        return std::nullopt;
    }
    std::string rooted = path.substr(2);
    std::replace(rooted.begin(), rooted.end(), '\\', '/');
    return rooted;
}

// Words that begin with "/" are paths and positional words, never options.
TEST(CommandLine, WordsThatBeginWithASlashAreNoOptions) {
    auto old_file = from_drive_root(data("old.json"));
    auto new_file = from_drive_root(data("new.json"));
    if (!old_file || !new_file) {
        GTEST_SKIP() << "the test data are not on the current drive";
    }
    auto diff = inspect({"diff", *old_file, *new_file});
    EXPECT_EQ(diff.status, 0u) << diff.err;
    EXPECT_EQ(diff.out, DIFF_TEXT);
    EXPECT_EQ(inspect({"diff", *old_file, *new_file, "--json"}).out, DIFF_JSON);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/V"}, {"/help"}, {"/?"}, {"diff", *old_file, *new_file, "/json"}}) {
        auto r = inspect(args);
        EXPECT_EQ(r.status, 2u) << args.back() << ": " << r.out;
        EXPECT_EQ(r.out, "") << args.back();
        EXPECT_TRUE(r.err.ends_with(HINT)) << r.err;
    }
}

// A path that is not valid Unicode (a lone surrogate, carried as WTF-8) reaches the file calls
// unchanged.
TEST(Diff, PathsThatAreNotUnicodeStayAsTyped) {
    TempDir dir;
    const std::string odd = dir.file("snap-\xED\xA0\x80.json");
    auto text = rt::read_file(data("old.json"));
    ASSERT_TRUE(text);
    if (!rt::write_file(odd, *text)) {
        GTEST_SKIP() << "this file system takes no such name";
    }
    auto r = inspect({"diff", odd, data("new.json")});
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out, DIFF_TEXT);
}

// Reads part of the report, then closes the pipe: the next write fails and ends the program.
TEST(Diff, StandardOutputWhoseReaderHasGone) {
    TempDir dir;
    const std::string old_file = dir.file("empty.json");
    const std::string new_file = dir.file("many.json");
    const char* header =
        R"({"format":"quenor-inspect/1","taken_unix":0,"errors":{},"categories":{"processes":[)";
    std::string many = header;
    std::string expected;
    for (int n = 0; n < 20000; ++n) {
        std::string key = "k" + std::to_string(100000 + n);
        many += (n > 0 ? ",{\"key\":\"" : "{\"key\":\"") + key + "\",\"attrs\":{}}";
        expected += "+ processes    " + key + "\n";
    }
    many += "]}}";
    ASSERT_TRUE(rt::write_file(old_file, std::string(header) + "]}}"));
    ASSERT_TRUE(rt::write_file(new_file, many));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    ASSERT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 4096));
    ASSERT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 65536));
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);

    std::u16string program = rt::utf16_from_wtf8(harness::program_path("quenor-inspect"));
    std::u16string line;
    for (std::u16string_view arg : {std::u16string_view(program), std::u16string_view(u"diff")}) {
        rt::append_quoted_argument(line, arg);
    }
    rt::append_quoted_argument(line, rt::utf16_from_wtf8(old_file));
    rt::append_quoted_argument(line, rt::utf16_from_wtf8(new_file));
    std::wstring command(line.begin(), line.end());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(wide(harness::program_path("quenor-inspect")).c_str(), command.data(), nullptr,
                               nullptr, TRUE, 0, nullptr, nullptr, &startup, &child));
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_in);
    CloseHandle(child.hThread);

    std::string got;
    char buf[4096];
    while (got.size() < 8192) {
        DWORD n = 0;
        if (!ReadFile(out_read, buf, sizeof buf, &n, nullptr) || n == 0) {
            break;
        }
        got.append(buf, n);
    }
    CloseHandle(out_read);

    DWORD waited = WaitForSingleObject(child.hProcess, 60000);
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(child.hProcess, 1);
    }
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    std::string err;
    for (DWORD n = 0; ReadFile(err_read, buf, sizeof buf, &n, nullptr) && n > 0;) {
        err.append(buf, n);
    }
    CloseHandle(err_read);

    EXPECT_EQ(status, FATAL_STATUS);
    EXPECT_TRUE(err.starts_with("failed printing to stdout: ")) << err;
    EXPECT_TRUE(err.ends_with(")\n")) << err;
    ASSERT_GE(got.size(), 8192u);
    EXPECT_LT(got.size(), expected.size());
    EXPECT_EQ(got, expected.substr(0, got.size()));
}

} // namespace
} // namespace quenor
