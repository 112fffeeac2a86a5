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
    message.reserve(4 + payload.size());
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<std::uint8_t>(len >> shift));
    }
    message.insert(message.end(), payload.begin(), payload.end());
    return write_all(writer, message);
}

} // namespace quenor::rt
