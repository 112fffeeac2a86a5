#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../test_folder.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/wtf8.hpp"
#include "win/child_pipe.hpp"

namespace quenor::rt {
namespace {

using FilesWindows = TestFolder;

std::wstring wide(std::string_view utf8) {
    std::u16string text = utf16_from_wtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string narrow(const wchar_t* text) {
    return wtf8_from_utf16(reinterpret_cast<const char16_t*>(text));
}

// A pipe is no file on disk: the data goes straight to its reader.
TEST(FilesWindowsPipe, APipeIsWrittenStraight) {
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

// Another program reading the file without letting it be deleted, as a scanner may.
UniqueHandle hold(const std::string& path) {
    UniqueHandle held(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(held) << "error " << GetLastError();
    return held;
}

TEST_F(FilesWindows, AFileHeldOpenIsLeftAsItWas) {
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    UniqueHandle held = hold(p);

    auto replaced = replace_file(p, "new");
    ASSERT_FALSE(replaced);
    ASSERT_TRUE(replaced.error().os_code());
    const std::uint32_t code = *replaced.error().os_code();
    EXPECT_TRUE(code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) << code;
    EXPECT_EQ(replaced.error().text(), os_error_text(code));
    EXPECT_EQ(read_file(p).value(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"snap.json"});
}

// The program that held the file lets it go while the save waits for it: the save goes through.
TEST_F(FilesWindows, AFileLetGoSoonIsReplaced) {
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    UniqueHandle held = hold(p);
    std::atomic<bool> saved{false};
    std::thread holder([&] {
        // Let go once the new file stands beside the old one, waiting to be moved.
        while (!saved && names().size() < 2) {
            Sleep(5);
        }
        Sleep(100);
        held.reset();
    });

    auto replaced = replace_file(p, "new");
    saved = true;
    holder.join();
    ASSERT_TRUE(replaced) << replaced.error().text();
    EXPECT_EQ(read_file(p).value(), "new");
    EXPECT_EQ(names(), std::vector<std::string>{"snap.json"});
}

// While the data is written the new file already looks as the old one does, and nobody else can
// open it: a handle had under the folder's default security would read the data afterwards.
TEST_F(FilesWindows, TheNewFileIsClosedToOthersWhileItsDataIsWritten) {
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    ASSERT_TRUE(SetFileAttributesW(wide(p).c_str(), FILE_ATTRIBUTE_HIDDEN));
    DWORD attributes = 0;
    DWORD refusal = 0;
    ASSERT_TRUE(replace_file_with(p, [&](ByteWriter& writer) {
        for (const std::string& name : names()) {
            if (name != "snap.json") {
                attributes = GetFileAttributesW(wide(path(name.c_str())).c_str());
                UniqueHandle other(CreateFileW(wide(path(name.c_str())).c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
                refusal = other ? ERROR_SUCCESS : GetLastError();
            }
        }
        return write_all(writer, {reinterpret_cast<const std::uint8_t*>("new"), 3});
    }));
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
    EXPECT_EQ(refusal, DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_EQ(read_file(p).value(), "new");
}

// Attributes that Wine cannot keep on a file are passed over.
TEST_F(FilesWindows, ReplacementKeepsTheAttributes) {
    constexpr DWORD SHOWN = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_READONLY;
    const std::string p = path("snap.json");
    for (DWORD attributes :
         {DWORD{0}, DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
          DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}, DWORD{FILE_ATTRIBUTE_NOT_CONTENT_INDEXED}}) {
        std::filesystem::remove(p);
        ASSERT_TRUE(write_file(p, "old"));
        ASSERT_TRUE(SetFileAttributesW(wide(p).c_str(), attributes | FILE_ATTRIBUTE_ARCHIVE));
        if ((GetFileAttributesW(wide(p).c_str()) & SHOWN) != attributes) {
            continue;
        }
        ASSERT_TRUE(replace_file(p, "new")) << attributes;
        EXPECT_EQ(read_file(p).value(), "new");
        const DWORD now = GetFileAttributesW(wide(p).c_str());
        EXPECT_EQ(now & SHOWN, attributes) << attributes;
        EXPECT_TRUE(now & FILE_ATTRIBUTE_ARCHIVE) << attributes;
        EXPECT_EQ(names(), std::vector<std::string>{"snap.json"});
    }
}

struct LocalFreer {
    void operator()(void* p) const noexcept { LocalFree(p); }
};

// The parts `what` of a file's security, in the system's text form.
std::string security_of(const std::string& path, SECURITY_INFORMATION what) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    std::wstring name = wide(path);
    DWORD code =
        GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &raw);
    EXPECT_EQ(code, DWORD{ERROR_SUCCESS}) << path;
    if (code != ERROR_SUCCESS) {
        return {};
    }
    std::unique_ptr<void, LocalFreer> descriptor(raw);
    LPWSTR text = nullptr;
    EXPECT_TRUE(
        ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, what, &text, nullptr));
    std::unique_ptr<void, LocalFreer> owned(text);
    return text ? narrow(text) : std::string();
}

bool set_security(const std::string& path, SECURITY_INFORMATION what, const std::string& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1, &raw,
                                                              nullptr)) {
        ADD_FAILURE() << sddl << ": error " << GetLastError();
        return false;
    }
    std::unique_ptr<void, LocalFreer> descriptor(raw);
    return SetFileSecurityW(wide(path).c_str(), what, raw) != 0;
}

std::string current_user_sid() {
    HANDLE raw = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw));
    UniqueHandle token(raw);
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size));
    LPWSTR text = nullptr;
    EXPECT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    std::unique_ptr<void, LocalFreer> owned(text);
    return text ? narrow(text) : std::string();
}

// Who may do what with the old file is who may do what with the new one, never what the folder
// gives a new file. Access lists that Wine cannot keep on a file (it keeps what the file's Unix
// mode can say) are passed over.
TEST_F(FilesWindows, ReplacementKeepsTheAccessList) {
    const std::string me = current_user_sid();
    const std::string p = path("snap.json");
    ASSERT_TRUE(replace_file(p, "fresh"));
    const std::string fresh = security_of(p, DACL_SECURITY_INFORMATION);
    int kept = 0;
    for (const std::string& dacl : {"D:P(A;;FA;;;" + me + ")", "D:P(A;;FA;;;" + me + ")(A;;FR;;;BU)",
                                    "D:P(A;;FA;;;" + me + ")(D;;FW;;;WD)(A;;FR;;;WD)"}) {
        ASSERT_TRUE(set_security(p, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, dacl))
            << dacl << ": error " << GetLastError();
        const std::string old = security_of(p, DACL_SECURITY_INFORMATION);
        if (old == fresh) {
            continue;
        }
        ++kept;
        ASSERT_TRUE(replace_file(p, "new")) << dacl;
        EXPECT_EQ(read_file(p).value(), "new");
        EXPECT_EQ(security_of(p, DACL_SECURITY_INFORMATION), old) << dacl;
        EXPECT_EQ(names(), std::vector<std::string>{"snap.json"});
    }
    if (kept == 0) {
        GTEST_SKIP() << "this system keeps no access list of its own on a file";
    }
}

TEST_F(FilesWindows, ReplacementKeepsOwnerAndGroup) {
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    if (!set_security(p, what, "O:BAG:BU") || security_of(p, what) != "O:BAG:BU") {
        GTEST_SKIP() << "this system keeps no other owner on a file: " << security_of(p, what);
    }
    ASSERT_TRUE(replace_file(p, "new"));
    EXPECT_EQ(security_of(p, what), "O:BAG:BU");
}

} // namespace
} // namespace quenor::rt
