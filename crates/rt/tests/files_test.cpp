#include "quenor/rt/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_folder.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quenor::rt {
namespace {

using Files = TestFolder;

#ifdef _WIN32
constexpr std::uint32_t DISK_FULL = 112; // ERROR_DISK_FULL
constexpr const char* NULL_DEVICE = "NUL";
#else
constexpr std::uint32_t DISK_FULL = 28; // ENOSPC
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Content that writes the first `cut` bytes of `data` and then fails as a full disk does.
FileContent failing_after(std::string_view data, std::size_t cut) {
    return [data, cut](ByteWriter& writer) -> tl::expected<void, IoError> {
        if (auto put = write_all(writer, bytes(data.substr(0, cut))); !put) {
            return put;
        }
        return tl::unexpected(IoError::os(DISK_FULL));
    };
}

TEST_F(Files, WritesAndReadsBackBytesUnderANonAsciiName) {
    std::string data("{\"a\":1}\r\n\0\xFF\xC3\xB1", 12);
    std::string p = path("instant\xC3\xA1nea \xE2\x86\x92.json");
    ASSERT_TRUE(write_file(p, data));
    auto back = read_file(p);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, data);
}

TEST_F(Files, RewritingTruncatesAndEmptyFilesWork) {
    std::string p = path("a.json");
    ASSERT_TRUE(write_file(p, std::string(100000, 'x')));
    ASSERT_TRUE(write_file(p, "short"));
    EXPECT_EQ(read_file(p).value(), "short");
    ASSERT_TRUE(write_file(p, ""));
    EXPECT_EQ(read_file(p).value(), "");
}

TEST_F(Files, MissingFileAndMissingDirectoryAreOsErrors) {
    auto missing = read_file(path("none.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().os_code(), 2u); // ERROR_FILE_NOT_FOUND, ENOENT
    EXPECT_NE(missing.error().text().find(" (os error 2)"), std::string::npos);

    auto no_dir = write_file(path("no/such/dir.json"), "x");
    ASSERT_FALSE(no_dir);
    EXPECT_TRUE(no_dir.error().os_code());
}

TEST_F(Files, FailedReplacementLeavesTheOldFileAndNothingBesideIt) {
    const std::string old_data("{\"old\":true}\r\n\0\xFF", 16);
    const std::string new_data(200000, 'n');
    const std::string p = path("snap.json");
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{65536}, new_data.size()}) {
        ASSERT_TRUE(write_file(p, old_data));
        auto replaced = replace_file_with(p, failing_after(new_data, cut));
        ASSERT_FALSE(replaced) << cut;
        EXPECT_EQ(replaced.error().os_code(), DISK_FULL) << cut;
        EXPECT_EQ(read_file(p).value(), old_data) << cut;
        EXPECT_EQ(names(), std::vector<std::string>{"snap.json"}) << cut;
    }
    std::filesystem::remove(dir_ / "snap.json");
    EXPECT_FALSE(replace_file_with(p, failing_after(new_data, 1000)));
    EXPECT_EQ(names(), std::vector<std::string>{});
}

TEST_F(Files, ReplacementPutsTheWholeDataInPlace) {
    const std::string p = path("instant\xC3\xA1nea.json");
    ASSERT_TRUE(replace_file(p, std::string(100000, 'x')));
    EXPECT_EQ(read_file(p).value(), std::string(100000, 'x'));
    ASSERT_TRUE(replace_file(p, "short"));
    EXPECT_EQ(read_file(p).value(), "short");
    ASSERT_TRUE(replace_file(p, ""));
    EXPECT_EQ(read_file(p).value(), "");
    EXPECT_EQ(names(), std::vector<std::string>{"instant\xC3\xA1nea.json"});
}

// Where a plain write fails, the replacement fails with the same error and leaves things as they
// were; where it succeeds (a read-only file for a privileged user), so does the replacement.
TEST_F(Files, ReplacementRefusesWhatAPlainWriteRefuses) {
    std::filesystem::create_directory(dir_ / "folder");
    const std::string read_only = path("read-only.json");
    ASSERT_TRUE(write_file(read_only, "kept"));
    std::filesystem::permissions(read_only,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const std::vector<std::string> before = names();
    for (const std::string& p : {path("folder"), path("no/such/dir.json"), read_only}) {
        auto replaced = replace_file(p, "new");
        if (replaced) {
            auto plain = write_file(p, "new");
            EXPECT_TRUE(plain) << p << ": " << plain.error().text();
            continue;
        }
        EXPECT_EQ(names(), before) << p;
        EXPECT_EQ(read_file(read_only).value(), "kept");
        auto plain = write_file(p, "new");
        ASSERT_FALSE(plain) << p;
        EXPECT_EQ(replaced.error().os_code(), plain.error().os_code()) << p;
        EXPECT_EQ(replaced.error().text(), plain.error().text()) << p;
    }
    std::filesystem::permissions(read_only, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

TEST_F(Files, ADeviceIsWrittenStraight) {
    ASSERT_TRUE(replace_file(NULL_DEVICE, std::string(100000, 'x')));
    auto failed = replace_file_with(NULL_DEVICE, failing_after("x", 1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().os_code(), DISK_FULL);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(NULL_DEVICE, &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
#endif
}

} // namespace
} // namespace quenor::rt
