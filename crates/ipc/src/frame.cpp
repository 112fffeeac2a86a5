#include "quenor/ipc/frame.hpp"

#include <array>

#include "quenor/rt/text.hpp"

namespace quenor::ipc {

std::string FrameError::text() const {
    if (const auto* big = std::get_if<TooLarge>(&v_)) {
        return rt::fill_text(TOO_LARGE_TEXT, {std::to_string(big->len), std::to_string(MAX_FRAME_BYTES)});
    }
    return std::string(IO_PREFIX) + std::get<Io>(v_).error.text();
}

tl::expected<void, rt::IoError> write_frame(rt::ByteWriter& conn, std::span<const std::uint8_t> payload) {
    if (payload.size() > MAX_FRAME_BYTES) {
        return tl::unexpected(rt::IoError::with_message(rt::IoErrorKind::InvalidInput, FRAME_TOO_BIG_TEXT));
    }
    return rt::write_with_length(conn, payload);
}

namespace {

enum class Fill { Full, Ended };

// Reads until `buf` is full or the peer is gone; `got` counts what arrived.
tl::expected<Fill, rt::IoError> fill(rt::ByteReader& conn, std::span<std::uint8_t> buf, std::size_t& got) {
    while (got < buf.size()) {
        auto n = conn.read(buf.subspan(got));
        if (!n) {
            switch (n.error().kind()) {
            case rt::IoErrorKind::Interrupted: continue;
            case rt::IoErrorKind::BrokenPipe: return Fill::Ended;
            default: return tl::unexpected(n.error());
            }
        }
        if (*n == 0) {
            return Fill::Ended;
        }
        got += *n;
    }
    return Fill::Full;
}

} // namespace

tl::expected<std::optional<std::vector<std::uint8_t>>, FrameError> read_frame(rt::ByteReader& conn) {
    std::array<std::uint8_t, FRAME_HEADER_BYTES> header{};
    std::size_t got = 0;
    auto head = fill(conn, header, got);
    if (!head) {
        return tl::unexpected(FrameError::Io{head.error()});
    }
    if (*head == Fill::Ended) {
        if (got == 0) {
            return std::nullopt;
        }
        return tl::unexpected(FrameError::Io{
            rt::IoError::with_message(rt::IoErrorKind::UnexpectedEof, rt::UNEXPECTED_EOF_TEXT)});
    }
    std::uint32_t len = 0;
    for (std::size_t i = 0; i < FRAME_HEADER_BYTES; ++i) {
        len |= static_cast<std::uint32_t>(header[i]) << (8 * i);
    }
    if (len > MAX_FRAME_BYTES) {
        return tl::unexpected(FrameError::TooLarge{len});
    }
    std::vector<std::uint8_t> payload(len);
    got = 0;
    auto body = fill(conn, payload, got);
    if (!body) {
        return tl::unexpected(FrameError::Io{body.error()});
    }
    if (*body == Fill::Ended) {
        return tl::unexpected(FrameError::Io{
            rt::IoError::with_message(rt::IoErrorKind::UnexpectedEof, rt::FILL_WHOLE_BUFFER_TEXT)});
    }
    return payload;
}

} // namespace quenor::ipc
