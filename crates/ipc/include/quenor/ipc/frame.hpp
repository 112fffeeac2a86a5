#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::ipc {

// A frame is a length-prefixed message (see rt/stream.hpp).
inline constexpr std::uint32_t MAX_FRAME_BYTES = 1048576;
inline constexpr std::size_t FRAME_HEADER_BYTES = rt::LENGTH_PREFIX_BYTES;

// The error of the frame reader.
class FrameError {
  public:
    struct TooLarge {
        std::uint32_t len; // as announced by the peer
    };
    struct Io {
        rt::IoError error;
    };

    static constexpr std::string_view TOO_LARGE_TEXT = "fotograma de {} bytes supera el máximo de {}";
    static constexpr std::string_view IO_PREFIX = "E/S: ";

    FrameError(TooLarge v) noexcept : v_(v) {}
    FrameError(Io v) noexcept : v_(v) {}

    const std::variant<TooLarge, Io>& value() const noexcept { return v_; }
    std::string text() const;

  private:
    std::variant<TooLarge, Io> v_;
};

// The text of an oversized outgoing payload (an invalid-input error).
inline constexpr std::string_view FRAME_TOO_BIG_TEXT = "fotograma demasiado grande";

// Writes one frame, header and payload in one buffer. A payload above MAX_FRAME_BYTES writes
// nothing.
tl::expected<void, rt::IoError> write_frame(rt::ByteWriter& conn, std::span<const std::uint8_t> payload);

// Reads one frame. No value (nullopt) means the peer closed before the first header byte; the
// end of the stream and a broken pipe are alike. The announced length is checked before any
// allocation.
tl::expected<std::optional<std::vector<std::uint8_t>>, FrameError> read_frame(rt::ByteReader& conn);

} // namespace quenor::ipc
