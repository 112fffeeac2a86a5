#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "win/child_pipe.hpp"

namespace quenor::rt::detail {
namespace {

// Names that another server holds are refused: the set-up takes the first free one, and gives up
// with the system's error once its attempts are spent.
TEST(ChildPipe, TriesABoundedNumberOfNames) {
    const std::u16string held = unique_pipe_name();
    UniqueHandle server(CreateNamedPipeW(reinterpret_cast<LPCWSTR>(held.c_str()), PIPE_ACCESS_INBOUND,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 0, 0, nullptr));
    ASSERT_TRUE(server) << "error " << GetLastError();

    int asked = 0;
    auto refused = make_child_pipe(true, [&] {
        ++asked;
        return held;
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(asked, CHILD_PIPE_ATTEMPTS);
    auto code = refused.error().os_code();
    ASSERT_TRUE(code);
    EXPECT_TRUE(*code == ERROR_PIPE_BUSY || *code == ERROR_ACCESS_DENIED) << *code;

    asked = 0;
    auto last_chance =
        make_child_pipe(true, [&] { return ++asked < CHILD_PIPE_ATTEMPTS ? held : unique_pipe_name(); });
    ASSERT_TRUE(last_chance) << last_chance.error().text();
    EXPECT_EQ(asked, CHILD_PIPE_ATTEMPTS);
    EXPECT_TRUE(last_chance->ours);
    EXPECT_TRUE(last_chance->childs);
}

// A pipe read by `pipes` as `rule` says; the end that a child would write to is returned.
UniqueHandle add_reader(ChildPipes& pipes, KeepRule rule) {
    auto pair = make_child_pipe(true, unique_pipe_name);
    EXPECT_TRUE(pair) << pair.error().text();
    auto added = pipes.add_reader(std::move(pair->ours), rule);
    EXPECT_TRUE(added) << added.error().text();
    return std::move(pair->childs);
}

// Fits in the pipe's buffer, so that it is written before anything reads.
void write_now(const UniqueHandle& pipe, std::string_view bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        << "error " << GetLastError();
    ASSERT_EQ(written, bytes.size());
}

std::string pattern(std::size_t size, char first) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(first + i % 23);
    }
    return bytes;
}

// A time limit that has passed by the time the pipes are served: the bytes already in them, more
// than one read takes, are collected all the same.
TEST(ChildPipes, AtTheDeadlineWhatIsInThePipesIsTaken) {
    ChildPipes pipes;
    const UniqueHandle out = add_reader(pipes, KeepRule{});
    const UniqueHandle err = add_reader(pipes, KeepRule{});
    const std::string out_bytes = pattern(50000, 'a');
    const std::string err_bytes = pattern(20000, 'A');
    write_now(out, out_bytes);
    write_now(err, err_bytes);

    EXPECT_EQ(pipes.drain(Deadline(std::chrono::milliseconds(0))), Drained::TimeUp);
    pipes.abandon_all();
    EXPECT_EQ(pipes.take_output(0), out_bytes);
    EXPECT_EQ(pipes.take_output(1), err_bytes);
}

TEST(ChildPipes, KeepsWhatItsRuleSays) {
    // Ideographic spaces, three bytes each, across more than one read: the first read ends inside
    // one of them.
    std::string lead;
    for (int i = 0; i < 7000; ++i) {
        lead += "\xE3\x80\x80";
    }
    lead += "\t\r\n \xC2\xA0";
    struct Case {
        KeepRule rule;
        std::string written;
        Drained drained;
        std::string kept;
    };
    const Case cases[] = {
        {{10, true, false}, "0123456789", Drained::Ended, "0123456789"},
        {{10, true, false}, "0123456789A", Drained::TooMuchOutput, "0123456789"},
        {{10, false, false}, " 0123456789ABC", Drained::Ended, " 012345678"},
        {{10, false, true}, lead + "fallo: sin acceso", Drained::Ended, "fallo: sin"},
        {{SIZE_MAX, false, true}, lead + "a" + lead, Drained::Ended, "a" + lead},
        {{SIZE_MAX, false, true}, lead, Drained::Ended, ""},
        // Bytes that are not valid UTF-8 are no white space.
        {{SIZE_MAX, false, true}, lead + "\xE3\x80" + lead, Drained::Ended, "\xE3\x80" + lead},
    };
    for (const Case& c : cases) {
        ChildPipes pipes;
        UniqueHandle child = add_reader(pipes, c.rule);
        write_now(child, c.written);
        child.reset();
        EXPECT_EQ(pipes.drain(Deadline()), c.drained) << c.kept;
        pipes.abandon_all();
        EXPECT_EQ(pipes.take_output(0), c.kept);
    }
}

} // namespace
} // namespace quenor::rt::detail
