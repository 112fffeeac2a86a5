#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "../test_folder.hpp"
#include "quenor/rt/files.hpp"

namespace quenor::rt {
namespace {

using FilesPosix = TestFolder;

struct stat status_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The new file has the old one's permissions, not those a new file gets by default.
TEST_F(FilesPosix, ReplacementKeepsTheMode) {
    const mode_t saved_umask = ::umask(022);
    const std::string p = path("snap.json");
    for (mode_t mode : {0600, 0640, 0604, 0660, 0666, 0700}) {
        ASSERT_TRUE(write_file(p, "old"));
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        ASSERT_TRUE(replace_file(p, "new"));
        EXPECT_EQ(read_file(p).value(), "new");
        EXPECT_EQ(status_of(p).st_mode & 07777, mode) << std::oct << mode;
    }
    ::umask(saved_umask);
}

// The mode is the old one's before the data is written: a file opened meanwhile under the default
// mode could be read through that descriptor afterwards.
TEST_F(FilesPosix, TheNewFileIsProtectedBeforeItsData) {
    const mode_t saved_umask = ::umask(022);
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    mode_t while_written = 0;
    ASSERT_TRUE(replace_file_with(p, [&](ByteWriter& writer) {
        for (const std::string& name : names()) {
            if (name != "snap.json") {
                while_written = status_of(path(name.c_str())).st_mode & 07777;
            }
        }
        return write_all(writer, {reinterpret_cast<const std::uint8_t*>("new"), 3});
    }));
    EXPECT_EQ(while_written, 0640u);
    EXPECT_EQ(read_file(p).value(), "new");
    ::umask(saved_umask);
}

// Set-id bits are not carried over to new content.
TEST_F(FilesPosix, ReplacementDropsSetIdBits) {
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    ASSERT_EQ(::chmod(p.c_str(), 06750), 0);
    ASSERT_TRUE(replace_file(p, "new"));
    EXPECT_EQ(status_of(p).st_mode & 07777, 0750u);
}

TEST_F(FilesPosix, ReplacementKeepsOwnerAndGroupWherePermitted) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only a privileged user may give a file to another";
    }
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    ASSERT_EQ(::chown(p.c_str(), 4242, 4243), 0);
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    ASSERT_TRUE(replace_file(p, "new"));
    struct stat info = status_of(p);
    EXPECT_EQ(info.st_uid, 4242u);
    EXPECT_EQ(info.st_gid, 4243u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A user who may write another's file, but may not give the new one that file's group, gets a
// file of their own group: the old group's permissions would let that group in, so they go.
TEST_F(FilesPosix, AGroupThatCannotBeKeptLosesItsPermissions) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a privileged user to act as an unprivileged one";
    }
    constexpr uid_t OTHER_USER = 4242;
    constexpr gid_t OTHER_GROUP = 4243;
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    const std::string p = path("snap.json");
    ASSERT_TRUE(write_file(p, "old"));
    ASSERT_EQ(::chmod(p.c_str(), 0666), 0);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = ::setgroups(0, nullptr) == 0 && ::setgid(OTHER_GROUP) == 0 && ::setuid(OTHER_USER) == 0 &&
                  replace_file(p, "new");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(p).value(), "new");
    struct stat info = status_of(p);
    EXPECT_EQ(info.st_uid, OTHER_USER);
    EXPECT_EQ(info.st_gid, OTHER_GROUP);
    EXPECT_EQ(info.st_mode & 07777, 0606u);
}

} // namespace
} // namespace quenor::rt
