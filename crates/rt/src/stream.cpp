#include "quenor/rt/stream.hpp"

#include <limits>
#include <vector>

#include "quenor/rt/fatal.hpp"

namespace quenor::rt {

namespace {

// One read, repeated while it is interrupted.
tl::expected<std::size_t, IoError> read_some(ByteReader& reader, std::span<std::uint8_t> buf) {
    for (;;) {
        auto got = reader.read(buf);
        if (got || got.error().kind() != IoErrorKind::Interrupted) {
            return got;
        }
    }
}

enum class Fill { Full, Ended };

// Reads until `buf` is full or the stream is gone (its end or a broken pipe); `got` counts what
// arrived.
tl::expected<Fill, IoError> fill_or_end(ByteReader& reader, std::span<std::uint8_t> buf, std::size_t& got) {
    while (got < buf.size()) {
        auto n = read_some(reader, buf.subspan(got));
        if (!n) {
            if (n.error().kind() == IoErrorKind::BrokenPipe) {
                return Fill::Ended;
            }
            return tl::unexpected(n.error());
        }
        if (*n == 0) {
            return Fill::Ended;
        }
        got += *n;
    }
    return Fill::Full;
}

} // namespace

tl::expected<void, IoError> read_exact(ByteReader& reader, std::span<std::uint8_t> buf) {
    while (!buf.empty()) {
        auto got = read_some(reader, buf);
        if (!got) {
            return tl::unexpected(got.error());
        }
        if (*got == 0) {
            return tl::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof, FILL_WHOLE_BUFFER_TEXT));
        }
        buf = buf.subspan(*got);
    }
    return {};
}

tl::expected<void, IoError> read_to_end(ByteReader& reader, std::string& out) {
    std::uint8_t buf[65536];
    for (;;) {
        auto got = read_some(reader, buf);
        if (!got) {
            return tl::unexpected(got.error());
        }
        if (*got == 0) {
            return {};
        }
        out.append(reinterpret_cast<const char*>(buf), *got);
    }
}

tl::expected<void, IoError> write_all(ByteWriter& writer, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        auto put = writer.write(data);
        if (!put) {
            if (put.error().kind() == IoErrorKind::Interrupted) {
                continue;
            }
            return tl::unexpected(put.error());
        }
        if (*put == 0) {
            return tl::unexpected(IoError::with_message(IoErrorKind::WriteZero, WRITE_WHOLE_BUFFER_TEXT));
        }
        data = data.subspan(*put);
    }
    return {};
}

tl::expected<void, IoError> write_with_length(ByteWriter& writer, std::span<const std::uint8_t> payload) {
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        fatal(LENGTH_PREFIX_OVERFLOW_TEXT);
    }
    const auto len = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> message;
    message.reserve(LENGTH_PREFIX_BYTES + payload.size());
    for (std::size_t i = 0; i < LENGTH_PREFIX_BYTES; ++i) {
        message.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    }
    message.insert(message.end(), payload.begin(), payload.end());
    return write_all(writer, message);
}

tl::expected<bool, LengthPrefixedError> read_with_length(ByteReader& reader, std::uint32_t max_len,
                                                         std::vector<std::uint8_t>& payload) {
    std::uint8_t prefix[LENGTH_PREFIX_BYTES];
    std::size_t got = 0;
    auto head = fill_or_end(reader, prefix, got);
    if (!head) {
        return tl::unexpected(head.error());
    }
    if (*head == Fill::Ended) {
        if (got == 0) {
            return false;
        }
        return tl::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof, UNEXPECTED_EOF_TEXT));
    }
    std::uint32_t len = 0;
    for (std::size_t i = 0; i < LENGTH_PREFIX_BYTES; ++i) {
        len |= static_cast<std::uint32_t>(prefix[i]) << (8 * i);
    }
    if (len > max_len) {
        return tl::unexpected(LengthAboveLimit{len});
    }
    payload.assign(len, 0);
    got = 0;
    auto body = fill_or_end(reader, payload, got);
    if (!body) {
        return tl::unexpected(body.error());
    }
    if (*body == Fill::Ended) {
        return tl::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof, FILL_WHOLE_BUFFER_TEXT));
    }
    return true;
}

} // namespace quenor::rt
