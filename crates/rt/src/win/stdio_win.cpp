#include <windows.h>

#include <string>

#include "console_text.hpp"
#include "quenor/rt/stdio.hpp"
#include "win/handle_io.hpp"

namespace quenor::rt {

namespace {

// A process started without a standard handle (no console, nothing redirected) has nowhere to
// write to: such output is dropped and such input is empty, as for the null device.
bool missing(HANDLE h) noexcept {
    return h == nullptr || h == INVALID_HANDLE_VALUE;
}

class StdReader final : public ByteReader {
  public:
    tl::expected<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
        if (missing(h) || buf.empty()) {
            return 0;
        }
        return detail::read_handle(h, buf);
    }
};

class StdWriter final : public ByteWriter {
  public:
    explicit StdWriter(DWORD which) noexcept : which_(which) {}
    tl::expected<std::size_t, IoError> write(std::span<const std::uint8_t> data) override {
        HANDLE h = GetStdHandle(which_);
        if (missing(h)) {
            return data.size();
        }
        return detail::write_handle(h, data);
    }

  private:
    DWORD which_;
};

tl::expected<void, IoError> write_console(HANDLE h, std::u16string_view text) {
    constexpr std::size_t CHUNK = 8192;
    while (!text.empty()) {
        std::size_t n = text.size() < CHUNK ? text.size() : CHUNK;
        // Keep a surrogate pair within one call.
        if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
            --n;
        }
        DWORD put = 0;
        if (!WriteConsoleW(h, text.data(), static_cast<DWORD>(n), &put, nullptr)) {
            return tl::unexpected(IoError::os(GetLastError()));
        }
        if (put == 0) {
            return tl::unexpected(IoError::with_message(IoErrorKind::WriteZero, WRITE_WHOLE_BUFFER_TEXT));
        }
        text.remove_prefix(put);
    }
    return {};
}

struct TextStream {
    DWORD which;
    StdWriter writer;
    // Bytes of a character that the previous write to a UTF-16 console left incomplete.
    std::string carry;
};

TextStream& text_stream(StdStream stream) {
    static TextStream out{STD_OUTPUT_HANDLE, StdWriter(STD_OUTPUT_HANDLE), {}};
    static TextStream err{STD_ERROR_HANDLE, StdWriter(STD_ERROR_HANDLE), {}};
    return stream == StdStream::Out ? out : err;
}

} // namespace

ByteReader& raw_stdin() {
    static StdReader reader;
    return reader;
}

ByteWriter& raw_stdout() {
    static StdWriter writer(STD_OUTPUT_HANDLE);
    return writer;
}

tl::expected<void, IoError> write_text(StdStream stream, std::string_view utf8) {
    TextStream& ts = text_stream(stream);
    HANDLE h = GetStdHandle(ts.which);
    DWORD mode = 0;
    if (!missing(h) && GetConsoleMode(h, &mode) && GetConsoleOutputCP() != CP_UTF8) {
        std::u16string wide;
        detail::console_utf16(ts.carry, utf8, wide);
        return write_console(h, wide);
    }
    if (!ts.carry.empty()) {
        std::string cut = std::move(ts.carry);
        ts.carry.clear();
        if (auto put = write_all(ts.writer, detail::as_bytes(cut)); !put) {
            return put;
        }
    }
    return write_all(ts.writer, detail::as_bytes(utf8));
}

} // namespace quenor::rt
