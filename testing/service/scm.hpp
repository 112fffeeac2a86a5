#pragma once

// The stand-in service's registration with the service manager: what its starter, its stopper
// and the tests that need a registered service share.

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quenor/rt/win/handle.hpp"

namespace quenor::standin {

// The option that makes the stand-in run as the registered service NAME: the service manager
// starts it with this option and the name on its command line.
inline constexpr std::string_view RUN_SERVICE_OPTION = "--run-service";

// The command line under which the service manager starts `program` as the service `name`.
std::u16string service_command_line(std::u16string_view program, std::string_view name);

// Registers an own-process service `name` that runs `command_line`, started on demand. A
// registration of that name left by an earlier run is stopped and removed first. The handle may
// start, stop, query and delete the service.
tl::expected<rt::UniqueScHandle, std::string> register_service(std::string_view name,
                                                               const std::u16string& command_line);

// The service's status, or the text of the failure.
tl::expected<SERVICE_STATUS_PROCESS, std::string> service_status(SC_HANDLE service);

// Waits until the service has stopped (or its status can no longer be read), or until
// `timeout_ms` has passed (false).
bool await_stopped(SC_HANDLE service, DWORD timeout_ms);

// Asks the service to stop (when it runs) and waits until it has stopped; the reason when it
// refuses, or has not stopped within `timeout_ms`.
tl::expected<void, std::string> stop_service(SC_HANDLE service, DWORD timeout_ms);

// The exit status that a stopped service reported.
std::uint32_t exit_status(const SERVICE_STATUS_PROCESS& status);

// The text of the system's last error, for the stand-in's messages.
std::string last_error_text();

} // namespace quenor::standin
