#include "quenor/rt/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quenor::rt {
namespace {

class Files : public testing::Test {
  protected:
    void SetUp() override {
        auto name =
            std::string("quenor-rt-files-") + testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The path as the runtime takes it: UTF-8.
    std::string path(const char* utf8_name) const {
        auto u8 = (dir_ / std::filesystem::path(reinterpret_cast<const char8_t*>(utf8_name))).u8string();
        return std::string(u8.begin(), u8.end());
    }

    std::filesystem::path dir_;
};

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

} // namespace
} // namespace quenor::rt
