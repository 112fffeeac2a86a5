#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quenor/rt/stream.hpp"

namespace quenor::ipc::testing {

// An in-memory peer: serves `incoming` in pieces of at most `chunk` bytes, interrupting before
// every piece when asked, then ends (0 bytes) or fails with `end_error`; takes what is written
// in pieces of at most `write_chunk` bytes.
struct MemoryPeer final : rt::ByteReader, rt::ByteWriter {
    std::vector<std::uint8_t> incoming;
    std::size_t chunk = SIZE_MAX;
    bool interrupt_each_read = false;
    std::optional<rt::IoError> end_error;

    std::vector<std::uint8_t> written;
    std::size_t write_chunk = SIZE_MAX;
    std::optional<rt::IoError> write_error;
    std::size_t writes = 0;

    std::size_t pos = 0;
    bool interrupted_ = false;

    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        if (interrupt_each_read && !interrupted_) {
            interrupted_ = true;
            return tl::unexpected(rt::IoError::of_kind(rt::IoErrorKind::Interrupted));
        }
        interrupted_ = false;
        if (pos == incoming.size() && end_error) {
            return tl::unexpected(*end_error);
        }
        std::size_t n = std::min({buf.size(), chunk, incoming.size() - pos});
        std::copy_n(incoming.begin() + static_cast<std::ptrdiff_t>(pos), n, buf.begin());
        pos += n;
        return n;
    }

    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        ++writes;
        if (write_error) {
            return tl::unexpected(*write_error);
        }
        std::size_t n = std::min(data.size(), write_chunk);
        written.insert(written.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        return n;
    }
};

} // namespace quenor::ipc::testing
