#include <windows.h>

#include <string>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::rt {

namespace {

// Winsock's interrupted call; its header is not needed for the number.
constexpr std::uint32_t WSAEINTR_CODE = 10004;

} // namespace

IoErrorKind kind_of_os_error(std::uint32_t code) noexcept {
    switch (code) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return IoErrorKind::BrokenPipe;
    case ERROR_INVALID_PARAMETER: return IoErrorKind::InvalidInput;
    case WSAEINTR_CODE: return IoErrorKind::Interrupted;
    default: return IoErrorKind::Other;
    }
}

std::string os_error_text(std::uint32_t code) {
    wchar_t buf[2048];
    DWORD len = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                               buf, static_cast<DWORD>(std::size(buf)), nullptr);
    std::string text;
    if (len == 0) {
        text = "unknown error";
    } else {
        while (len > 0 && (buf[len - 1] == L' ' || buf[len - 1] == L'\t' || buf[len - 1] == L'\r' ||
                           buf[len - 1] == L'\n')) {
            --len;
        }
        text = wtf8_lossy(wtf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buf), len)));
    }
    text += " (os error ";
    text += std::to_string(code);
    text += ')';
    return text;
}

} // namespace quenor::rt
