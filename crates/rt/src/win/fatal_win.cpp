#include <windows.h>

#include "quenor/rt/fatal.hpp"
#include "win/raw_stderr.hpp"

namespace quenor::rt {

namespace detail {

void write_raw_stderr(std::string_view text) noexcept {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        return;
    }
    while (!text.empty()) {
        DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
        DWORD written = 0;
        if (!WriteFile(err, text.data(), chunk, &written, nullptr) || written == 0) {
            return;
        }
        text.remove_prefix(written);
    }
}

} // namespace detail

// Allocates nothing: it also serves exhausted memory.
void fatal(std::string_view diagnostic) noexcept {
    detail::write_raw_stderr(diagnostic);
    detail::write_raw_stderr("\n");
    TerminateProcess(GetCurrentProcess(), FATAL_EXIT_STATUS);
    // TerminateProcess on the own process does not return; should it fail, still never return.
    for (;;) {
        ExitProcess(FATAL_EXIT_STATUS);
    }
}

} // namespace quenor::rt
