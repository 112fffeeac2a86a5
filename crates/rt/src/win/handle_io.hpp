#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt::detail {

// One synchronous ReadFile; the writer of a pipe closing its end counts as the end (0 bytes).
tl::expected<std::size_t, IoError> read_handle(HANDLE h, std::span<std::uint8_t> buf);

// One synchronous WriteFile.
tl::expected<std::size_t, IoError> write_handle(HANDLE h, std::span<const std::uint8_t> data);

// A borrowed handle as a byte source.
class HandleReader final : public ByteReader {
  public:
    explicit HandleReader(HANDLE h) noexcept : h_(h) {}
    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        return read_handle(h_, buf);
    }

  private:
    HANDLE h_;
};

// A borrowed handle as a byte sink.
class HandleWriter final : public ByteWriter {
  public:
    explicit HandleWriter(HANDLE h) noexcept : h_(h) {}
    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override {
        return write_handle(h_, data);
    }

  private:
    HANDLE h_;
};

inline std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace quenor::rt::detail
