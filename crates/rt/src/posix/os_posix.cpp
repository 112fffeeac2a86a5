// Native stand-ins of the platform layer, so that the portable core builds and is tested on the
// development machines. The Windows programs use src/win instead.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/io_error.hpp"

namespace quenor::rt {

IoErrorKind kind_of_os_error(std::uint32_t code) noexcept {
    switch (code) {
    case EINTR: return IoErrorKind::Interrupted;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EINVAL: return IoErrorKind::InvalidInput;
    default: return IoErrorKind::Other;
    }
}

std::string os_error_text(std::uint32_t code) {
    std::string text = std::strerror(static_cast<int>(code));
    text += " (os error ";
    text += std::to_string(code);
    text += ')';
    return text;
}

namespace {

void write_stderr(std::string_view text) noexcept {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

// Allocates nothing: it also serves exhausted memory.
void fatal(std::string_view diagnostic) noexcept {
    write_stderr(diagnostic);
    write_stderr("\n");
    ::_exit(static_cast<int>(FATAL_EXIT_STATUS & 0xFF));
}

} // namespace quenor::rt
