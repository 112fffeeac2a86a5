#pragma once

#include <unistd.h>

#include <cerrno>

#include "quenor/rt/stream.hpp"

namespace quenor::rt::detail {

class FdReader final : public ByteReader {
  public:
    explicit FdReader(int fd) noexcept : fd_(fd) {}
    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n < 0) {
            return tl::unexpected(IoError::os(static_cast<std::uint32_t>(errno)));
        }
        return static_cast<std::size_t>(n);
    }

  private:
    int fd_;
};

class FdWriter final : public ByteWriter {
  public:
    explicit FdWriter(int fd) noexcept : fd_(fd) {}
    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            return tl::unexpected(IoError::os(static_cast<std::uint32_t>(errno)));
        }
        return static_cast<std::size_t>(n);
    }

  private:
    int fd_;
};

inline std::span<const std::uint8_t> as_bytes(std::string_view s) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace quenor::rt::detail
