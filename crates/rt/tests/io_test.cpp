#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt {
namespace {

TEST(IoError, OsErrorTextEndsWithTheCode) {
    for (std::uint32_t code : {2u, 5u}) {
        std::string text = IoError::os(code).text();
        std::string suffix = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), suffix.size());
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
        char before = text[text.size() - suffix.size() - 1];
        EXPECT_NE(before, ' ') << "trailing white space kept: " << text;
        EXPECT_NE(before, '\n') << "trailing white space kept: " << text;
        EXPECT_EQ(text, os_error_text(code));
    }
}

TEST(IoError, FixedTexts) {
    EXPECT_EQ(IoError::of_kind(IoErrorKind::UnexpectedEof).text(), "unexpected end of file");
    EXPECT_EQ(IoError::with_message(IoErrorKind::WriteZero, WRITE_WHOLE_BUFFER_TEXT).text(),
              "failed to write whole buffer");
    EXPECT_EQ(IoError::with_message(IoErrorKind::UnexpectedEof, FILL_WHOLE_BUFFER_TEXT).text(),
              "failed to fill whole buffer");
    EXPECT_FALSE(IoError::of_kind(IoErrorKind::Other).os_code());
}

// Plays back a script of results: a byte count, or an error.
struct Step {
    std::size_t bytes;
    std::optional<IoErrorKind> error;
};

class ScriptedReader final : public ByteReader {
  public:
    explicit ScriptedReader(std::deque<Step> steps) : steps_(std::move(steps)) {}
    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        if (steps_.empty()) {
            return 0;
        }
        Step s = steps_.front();
        steps_.pop_front();
        if (s.error) {
            return tl::unexpected(IoError::of_kind(*s.error));
        }
        std::size_t n = std::min(s.bytes, buf.size());
        for (std::size_t i = 0; i < n; ++i) {
            buf[i] = static_cast<std::uint8_t>(next_++);
        }
        return n;
    }

  private:
    std::deque<Step> steps_;
    int next_ = 0;
};

class ScriptedWriter final : public ByteWriter {
  public:
    explicit ScriptedWriter(std::deque<Step> steps) : steps_(std::move(steps)) {}
    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override {
        ++calls;
        Step s = steps_.empty() ? Step{data.size(), {}} : steps_.front();
        if (!steps_.empty()) {
            steps_.pop_front();
        }
        if (s.error) {
            return tl::unexpected(IoError::of_kind(*s.error));
        }
        std::size_t n = std::min(s.bytes, data.size());
        taken.insert(taken.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
    std::vector<std::uint8_t> taken;
    int calls = 0;

  private:
    std::deque<Step> steps_;
};

TEST(Stream, ReadExactGathersShortReadsAndRetriesInterrupted) {
    ScriptedReader reader({{1, {}}, {0, IoErrorKind::Interrupted}, {2, {}}, {5, {}}});
    std::uint8_t buf[4] = {};
    ASSERT_TRUE(read_exact(reader, buf));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + 4), (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

TEST(Stream, ReadExactFailures) {
    std::uint8_t buf[4] = {};
    ScriptedReader ends({Step{3, {}}});
    auto eof = read_exact(ends, buf);
    ASSERT_FALSE(eof);
    EXPECT_EQ(eof.error().kind(), IoErrorKind::UnexpectedEof);
    EXPECT_EQ(eof.error().text(), "failed to fill whole buffer");

    ScriptedReader broken({{1, {}}, {0, IoErrorKind::BrokenPipe}});
    auto err = read_exact(broken, buf);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().kind(), IoErrorKind::BrokenPipe);
}

TEST(Stream, ReadToEndAppendsUntilTheEnd) {
    ScriptedReader reader({{2, {}}, {0, IoErrorKind::Interrupted}, {70000, {}}});
    std::string out = "x";
    ASSERT_TRUE(read_to_end(reader, out));
    EXPECT_EQ(out.size(), 1u + 2u + 65536u); // one read fills at most one buffer; the script then ends
    EXPECT_EQ(out[2], '\x01');

    ScriptedReader broken({{1, {}}, {0, IoErrorKind::Other}});
    EXPECT_FALSE(read_to_end(broken, out));
}

TEST(Stream, WriteAllContinuesShortWritesAndStopsOnZero) {
    const std::uint8_t data[5] = {1, 2, 3, 4, 5};
    ScriptedWriter partial({{2, {}}, {0, IoErrorKind::Interrupted}, {1, {}}});
    ASSERT_TRUE(write_all(partial, data));
    EXPECT_EQ(partial.taken, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

    ScriptedWriter stuck({{2, {}}, {0, {}}});
    auto zero = write_all(stuck, data);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().kind(), IoErrorKind::WriteZero);
    EXPECT_EQ(zero.error().text(), "failed to write whole buffer");

    ScriptedWriter broken({{0, IoErrorKind::BrokenPipe}});
    auto err = write_all(broken, data);
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().kind(), IoErrorKind::BrokenPipe);
}

TEST(Stream, WriteWithLengthSendsOneMessageInOneWrite) {
    std::vector<std::uint8_t> payload(300, 7);
    ScriptedWriter writer({});
    ASSERT_TRUE(write_with_length(writer, payload));
    EXPECT_EQ(writer.calls, 1);
    ASSERT_EQ(writer.taken.size(), 304u);
    EXPECT_EQ(std::vector<std::uint8_t>(writer.taken.begin(), writer.taken.begin() + 5),
              (std::vector<std::uint8_t>{0x2C, 0x01, 0, 0, 7}));

    ScriptedWriter empty({});
    ASSERT_TRUE(write_with_length(empty, {}));
    EXPECT_EQ(empty.taken, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

// Serves `bytes` in pieces of at most `chunk`, each after an interrupted read, then ends (0
// bytes) or fails with `end`.
class BytesReader final : public ByteReader {
  public:
    BytesReader(std::vector<std::uint8_t> bytes, std::size_t chunk, std::optional<IoErrorKind> end = {})
        : bytes_(std::move(bytes)), chunk_(chunk), end_(end) {}
    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        interrupted_ = !interrupted_;
        if (interrupted_) {
            return tl::unexpected(IoError::of_kind(IoErrorKind::Interrupted));
        }
        if (pos == bytes_.size() && end_) {
            return tl::unexpected(IoError::of_kind(*end_));
        }
        const std::size_t n = std::min({buf.size(), chunk_, bytes_.size() - pos});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos), n, buf.begin());
        pos += n;
        return n;
    }
    std::size_t pos = 0;

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t chunk_;
    std::optional<IoErrorKind> end_;
    bool interrupted_ = false;
};

TEST(Stream, ReadWithLengthTakesOneMessageOfWriteWithLength) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300}}) {
        std::vector<std::uint8_t> payload(size);
        for (std::size_t i = 0; i < size; ++i) {
            payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        ScriptedWriter writer({});
        ASSERT_TRUE(write_with_length(writer, payload));
        std::vector<std::uint8_t> stream = writer.taken;
        stream.push_back(0xEE); // the next message's first byte

        BytesReader reader(stream, 1);
        std::vector<std::uint8_t> read(500, 9); // what an earlier message left
        auto got = read_with_length(reader, static_cast<std::uint32_t>(size), read);
        ASSERT_TRUE(got) << size;
        EXPECT_TRUE(*got) << size;
        EXPECT_EQ(read, payload) << size;
        EXPECT_EQ(reader.pos, LENGTH_PREFIX_BYTES + size) << "nothing past the message is read";
    }
}

// A 4 + 3 byte message cut at every point, by the end of the stream, a broken pipe or another
// failure.
TEST(Stream, ReadWithLengthCutShort) {
    const std::vector<std::uint8_t> full = {3, 0, 0, 0, 'a', 'b', 'c'};
    for (std::optional<IoErrorKind> end :
         {std::optional<IoErrorKind>(), std::optional(IoErrorKind::BrokenPipe),
          std::optional(IoErrorKind::Other)}) {
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << "cut " << cut << " end " << (end ? int(*end) : -1));
            BytesReader reader({full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)}, 2, end);
            std::vector<std::uint8_t> payload;
            auto got = read_with_length(reader, 3, payload);
            if (cut == 0 && end != IoErrorKind::Other) {
                ASSERT_TRUE(got);
                EXPECT_FALSE(*got);
                continue;
            }
            ASSERT_FALSE(got);
            const auto* error = std::get_if<IoError>(&got.error());
            ASSERT_NE(error, nullptr);
            if (end == IoErrorKind::Other) {
                EXPECT_EQ(error->kind(), IoErrorKind::Other);
                continue;
            }
            EXPECT_EQ(error->kind(), IoErrorKind::UnexpectedEof);
            EXPECT_EQ(error->text(),
                      cut < LENGTH_PREFIX_BYTES ? "unexpected end of file" : "failed to fill whole buffer");
        }
    }
}

TEST(Stream, ReadWithLengthChecksTheLimitBeforeThePayload) {
    for (std::uint32_t len : {4u, 0xFFFFFFFFu}) {
        BytesReader reader({static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                            static_cast<std::uint8_t>(len >> 16), static_cast<std::uint8_t>(len >> 24), 'a',
                            'b', 'c', 'd'},
                           SIZE_MAX);
        std::vector<std::uint8_t> payload;
        auto got = read_with_length(reader, 3, payload);
        ASSERT_FALSE(got) << len;
        const auto* above = std::get_if<LengthAboveLimit>(&got.error());
        ASSERT_NE(above, nullptr) << len;
        EXPECT_EQ(above->len, len);
        EXPECT_EQ(reader.pos, LENGTH_PREFIX_BYTES) << "no payload byte is read";
        EXPECT_EQ(payload.capacity(), 0u) << "nothing is allocated for it";
    }
}

} // namespace
} // namespace quenor::rt
