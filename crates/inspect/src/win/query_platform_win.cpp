#include <windows.h>

#include "quenor/rt/wtf8.hpp"
#include "query_platform.hpp"

namespace quenor::inspect::platform {

std::optional<std::string> system_root() {
    std::u16string value(MAX_PATH, u'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        DWORD size = GetEnvironmentVariableW(L"SystemRoot", reinterpret_cast<LPWSTR>(value.data()),
                                             static_cast<DWORD>(value.size()));
        if (size == 0) {
            // An empty value is set; only a missing one (or a failed lookup) falls back.
            if (GetLastError() != ERROR_SUCCESS) {
                return std::nullopt;
            }
            return std::string();
        }
        if (size < value.size()) {
            value.resize(size);
            return rt::wtf8_from_utf16(value);
        }
        value.resize(size);
    }
}

std::uint64_t unix_now() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return unix_seconds_from_filetime((std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

tl::expected<rt::ChildOutput, rt::IoError>
run_child(const std::u16string& program, const std::u16string& command_line, const QueryLimits& limits) {
    return rt::run_process(
        rt::ChildSpec{program, command_line, {}, std::nullopt, limits.time, limits.output, MAX_ERROR_BYTES});
}

} // namespace quenor::inspect::platform
