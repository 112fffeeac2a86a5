#include "scm.hpp"

#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::standin {

namespace {

constexpr DWORD POLL_MS = 10;
constexpr DWORD LEFTOVER_STOP_MS = 10000;
constexpr DWORD SERVICE_RIGHTS = SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE;

LPCWSTR wide(const std::u16string& s) {
    return reinterpret_cast<LPCWSTR>(s.c_str());
}

} // namespace

std::string last_error_text() {
    return rt::os_error_text(GetLastError());
}

std::u16string service_command_line(std::u16string_view program, std::string_view name) {
    std::u16string line;
    rt::append_quoted_argument(line, program);
    rt::append_quoted_argument(line, rt::utf16_from_wtf8(RUN_SERVICE_OPTION));
    rt::append_quoted_argument(line, rt::utf16_from_wtf8(name));
    return line;
}

tl::expected<SERVICE_STATUS_PROCESS, std::string> service_status(SC_HANDLE service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
        return tl::unexpected(last_error_text());
    }
    return status;
}

bool await_stopped(SC_HANDLE service, DWORD timeout_ms) {
    for (DWORD waited = 0;; waited += POLL_MS) {
        auto status = service_status(service);
        if (!status || status->dwCurrentState == SERVICE_STOPPED) {
            return true;
        }
        if (waited >= timeout_ms) {
            return false;
        }
        Sleep(POLL_MS);
    }
}

tl::expected<void, std::string> stop_service(SC_HANDLE service, DWORD timeout_ms) {
    SERVICE_STATUS status{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &status) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
        return tl::unexpected(last_error_text());
    }
    if (!await_stopped(service, timeout_ms)) {
        return tl::unexpected("sigue en marcha tras " + std::to_string(timeout_ms) + " ms");
    }
    return {};
}

std::uint32_t exit_status(const SERVICE_STATUS_PROCESS& status) {
    return status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR ? status.dwServiceSpecificExitCode
                                                                  : status.dwWin32ExitCode;
}

tl::expected<rt::UniqueScHandle, std::string> register_service(std::string_view name,
                                                               const std::u16string& command_line) {
    const rt::UniqueScHandle manager(
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        return tl::unexpected("OpenSCManagerW: " + last_error_text());
    }
    const std::u16string wide_name = rt::utf16_from_wtf8(name);
    if (rt::UniqueScHandle leftover(OpenServiceW(manager.get(), wide(wide_name), SERVICE_RIGHTS)); leftover) {
        (void)stop_service(leftover.get(), LEFTOVER_STOP_MS);
        DeleteService(leftover.get());
    }
    rt::UniqueScHandle service(CreateServiceW(manager.get(), wide(wide_name), wide(wide_name), SERVICE_RIGHTS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                              SERVICE_ERROR_IGNORE, wide(command_line), nullptr, nullptr,
                                              nullptr, nullptr, nullptr));
    if (!service) {
        return tl::unexpected("CreateServiceW: " + last_error_text());
    }
    return service;
}

} // namespace quenor::standin
