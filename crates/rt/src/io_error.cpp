#include "quenor/rt/io_error.hpp"

namespace quenor::rt {

IoError IoError::os(std::uint32_t code) noexcept {
    return IoError(kind_of_os_error(code), code, {});
}

std::string IoError::text() const {
    if (code_) {
        return os_error_text(*code_);
    }
    if (!message_.empty()) {
        return std::string(message_);
    }
    return std::string(kind_description(kind_));
}

std::string_view kind_description(IoErrorKind kind) noexcept {
    switch (kind) {
    case IoErrorKind::Interrupted: return "operation interrupted";
    case IoErrorKind::UnexpectedEof: return UNEXPECTED_EOF_TEXT;
    case IoErrorKind::WriteZero: return "write zero";
    case IoErrorKind::BrokenPipe: return "broken pipe";
    case IoErrorKind::InvalidInput: return "invalid input parameter";
    case IoErrorKind::Other: break;
    }
    return "other error";
}

} // namespace quenor::rt
