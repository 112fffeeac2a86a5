#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quenor::rt {

// A folder of the test's own, empty at the start and removed at the end.
class TestFolder : public testing::Test {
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

    // The names in the test's folder, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    std::filesystem::path dir_;
};

} // namespace quenor::rt
