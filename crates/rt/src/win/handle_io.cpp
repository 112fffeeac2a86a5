#include "win/handle_io.hpp"

namespace quenor::rt::detail {

namespace {

// ReadFile and WriteFile take a DWORD count; larger buffers go in pieces.
DWORD io_chunk(std::size_t size) noexcept {
    constexpr std::size_t MAX_CHUNK = std::size_t{1} << 30;
    return static_cast<DWORD>(size < MAX_CHUNK ? size : MAX_CHUNK);
}

} // namespace

tl::expected<std::size_t, IoError> read_handle(HANDLE h, std::span<std::uint8_t> buf) {
    DWORD got = 0;
    if (!ReadFile(h, buf.data(), io_chunk(buf.size()), &got, nullptr)) {
        DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE) {
            return 0;
        }
        return tl::unexpected(IoError::os(err));
    }
    return got;
}

tl::expected<std::size_t, IoError> write_handle(HANDLE h, std::span<const std::uint8_t> data) {
    DWORD put = 0;
    if (!WriteFile(h, data.data(), io_chunk(data.size()), &put, nullptr)) {
        return tl::unexpected(IoError::os(GetLastError()));
    }
    return put;
}

} // namespace quenor::rt::detail
