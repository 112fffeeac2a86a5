#include "quenor/ipc/frame.hpp"

#include <gtest/gtest.h>

#include "memory_peer.hpp"

namespace quenor::ipc {
namespace {

using testing::MemoryPeer;

std::vector<std::uint8_t> frame_of(std::uint32_t len, std::size_t payload_bytes) {
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                                   static_cast<std::uint8_t>(len >> 16),
                                   static_cast<std::uint8_t>(len >> 24)};
    for (std::size_t i = 0; i < payload_bytes; ++i) {
        f.push_back(static_cast<std::uint8_t>(i * 7 + 1));
    }
    return f;
}

TEST(Frame, RoundTripsAtAnySizeAndPace) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{300}, std::size_t{MAX_FRAME_BYTES}}) {
        std::vector<std::uint8_t> payload = frame_of(0, size);
        payload.erase(payload.begin(), payload.begin() + 4);

        MemoryPeer out;
        out.write_chunk = 1000;
        ASSERT_TRUE(write_frame(out, payload));

        MemoryPeer in;
        in.incoming = out.written;
        in.chunk = size > 1000 ? 4093 : 1; // one byte at a time where it is affordable
        in.interrupt_each_read = true;
        auto got = read_frame(in);
        ASSERT_TRUE(got) << size;
        ASSERT_TRUE(got->has_value()) << size;
        EXPECT_EQ(**got, payload) << size;
        EXPECT_EQ(in.pos, in.incoming.size()) << "nothing past the frame is read";
    }
}

TEST(Frame, EmptyPayloadIsFourZeroBytesInOneWrite) {
    MemoryPeer out;
    ASSERT_TRUE(write_frame(out, {}));
    EXPECT_EQ(out.written, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(out.writes, 1u);
}

// The peer going away at each point of a 4 + 10 byte frame, by end of stream and by broken pipe.
TEST(Frame, PeerClosingAtEveryPoint) {
    const auto full = frame_of(10, 10);
    for (bool broken_pipe : {false, true}) {
        for (std::size_t cut = 0; cut < full.size(); ++cut) {
            MemoryPeer in;
            in.incoming.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
            in.chunk = 1;
            if (broken_pipe) {
                in.end_error = rt::IoError::of_kind(rt::IoErrorKind::BrokenPipe);
            }
            auto got = read_frame(in);
            SCOPED_TRACE(::testing::Message() << "cut " << cut << " broken pipe " << broken_pipe);
            if (cut == 0) {
                ASSERT_TRUE(got);
                EXPECT_FALSE(got->has_value());
            } else if (cut < 4) {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().text(), "E/S: unexpected end of file");
            } else {
                ASSERT_FALSE(got);
                EXPECT_EQ(got.error().text(), "E/S: failed to fill whole buffer");
            }
        }
    }
}

TEST(Frame, LengthIsCheckedBeforeThePayload) {
    struct Case {
        std::uint32_t len;
        const char* text;
    };
    for (const auto& c : {Case{1048577, "fotograma de 1048577 bytes supera el máximo de 1048576"},
                          Case{0xFFFFFFFF, "fotograma de 4294967295 bytes supera el máximo de 1048576"}}) {
        MemoryPeer in;
        in.incoming = frame_of(c.len, 8);
        auto got = read_frame(in);
        ASSERT_FALSE(got);
        ASSERT_TRUE(std::holds_alternative<FrameError::TooLarge>(got.error().value()));
        EXPECT_EQ(got.error().text(), c.text);
        EXPECT_EQ(in.pos, 4u) << "no payload byte is read";
    }
}

TEST(Frame, OtherReadFailuresPassUnchanged) {
    const auto failure = rt::IoError::os(5);
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
        MemoryPeer in;
        auto full = frame_of(10, 10);
        in.incoming.assign(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        in.end_error = failure;
        auto got = read_frame(in);
        ASSERT_FALSE(got) << cut;
        EXPECT_EQ(got.error().text(), "E/S: " + failure.text()) << cut;
    }
}

TEST(Frame, WriteFailures) {
    {
        MemoryPeer out;
        std::vector<std::uint8_t> big(MAX_FRAME_BYTES + 1);
        auto put = write_frame(out, big);
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().kind(), rt::IoErrorKind::InvalidInput);
        EXPECT_EQ(put.error().text(), "fotograma demasiado grande");
        EXPECT_EQ(out.writes, 0u);
    }
    {
        MemoryPeer out;
        out.write_chunk = 0;
        auto put = write_frame(out, std::vector<std::uint8_t>{1, 2});
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().text(), "failed to write whole buffer");
    }
    {
        MemoryPeer out;
        out.write_error = rt::IoError::os(5);
        auto put = write_frame(out, std::vector<std::uint8_t>{1});
        ASSERT_FALSE(put);
        EXPECT_EQ(put.error().text(), rt::IoError::os(5).text());
    }
}

} // namespace
} // namespace quenor::ipc
