#include "quenor/ipc/frame.hpp"

#include "quenor/rt/overload.hpp"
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

tl::expected<std::optional<std::vector<std::uint8_t>>, FrameError> read_frame(rt::ByteReader& conn) {
    std::vector<std::uint8_t> payload;
    auto got = rt::read_with_length(conn, MAX_FRAME_BYTES, payload);
    if (!got) {
        return tl::unexpected(std::visit(
            rt::Overload{
                [](const rt::LengthAboveLimit& big) { return FrameError(FrameError::TooLarge{big.len}); },
                [](const rt::IoError& io) { return FrameError(FrameError::Io{io}); },
            },
            got.error()));
    }
    if (!*got) {
        return std::nullopt;
    }
    return payload;
}

} // namespace quenor::ipc
