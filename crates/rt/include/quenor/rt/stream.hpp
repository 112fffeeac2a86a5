#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"

namespace quenor::rt {

// A source of bytes: a pipe, a file, standard input or an in-memory peer in tests.
class ByteReader {
  public:
    virtual ~ByteReader() = default;
    // Reads at most buf.size() bytes; 0 means the end of the stream.
    virtual tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) = 0;
};

// A sink of bytes.
class ByteWriter {
  public:
    virtual ~ByteWriter() = default;
    // Writes at most data.size() bytes and tells how many were taken.
    virtual tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) = 0;
    virtual tl::expected<void, IoError> flush() { return {}; }
};

// Fills `buf` completely. The stream ending first is UnexpectedEof "failed to fill whole
// buffer"; interrupted reads are repeated; other failures are returned unchanged.
tl::expected<void, IoError> read_exact(ByteReader& reader, std::span<std::uint8_t> buf);

// Writes all of `data`. A write that takes 0 bytes is WriteZero "failed to write whole
// buffer"; interrupted writes are repeated; other failures are returned unchanged.
tl::expected<void, IoError> write_all(ByteWriter& writer, std::span<const std::uint8_t> data);

// A length-prefixed message: its payload's length in four little-endian bytes, then the payload.
inline constexpr std::size_t LENGTH_PREFIX_BYTES = 4;

// The diagnostic of the fatal end for a payload that four bytes cannot announce.
inline constexpr std::string_view LENGTH_PREFIX_OVERFLOW_TEXT =
    "length prefix overflow: payload of 4 GiB or more";

// Writes `payload` after its length prefix, both in one write_all, so that an unbuffered stream
// gets the message in one piece. A payload of 4 GiB or more is the fatal end, never a truncated
// length.
tl::expected<void, IoError> write_with_length(ByteWriter& writer, std::span<const std::uint8_t> payload);

// A length prefix above the reader's limit, as announced; no byte of the payload has been read.
struct LengthAboveLimit {
    std::uint32_t len;
};

using LengthPrefixedError = std::variant<LengthAboveLimit, IoError>;

// Reads one length-prefixed message whose payload may be at most `max_len` bytes into `payload`,
// which it replaces, checking the length before `payload` grows: true when a message was read,
// false when the stream ends before its first byte. The end of the stream and a broken pipe are
// alike: after 1 to 3 bytes of the prefix they are UnexpectedEof "unexpected end of file", within
// the payload UnexpectedEof "failed to fill whole buffer". Interrupted reads are repeated; other
// failures are returned unchanged. Nothing past the message is read.
tl::expected<bool, LengthPrefixedError> read_with_length(ByteReader& reader, std::uint32_t max_len,
                                                         std::vector<std::uint8_t>& payload);

// Appends everything up to the end of the stream to `out`; interrupted reads are repeated.
tl::expected<void, IoError> read_to_end(ByteReader& reader, std::string& out);

} // namespace quenor::rt
