#include <windows.h>

#include <string>
#include <utility>

#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/win/deadline.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::ipc {

namespace {

// FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
constexpr DWORD PIPE_ACCESS_RIGHTS = 0x00100083;
constexpr DWORD PIPE_SHARE_MODE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The service may identify the caller, never impersonate it. Overlapped calls let the exchange
// bound its waits; nothing of that shows on the service's side.
constexpr DWORD PIPE_OPEN_FLAGS = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION | FILE_FLAG_OVERLAPPED;
static_assert(PIPE_SHARE_MODE == 7 && PIPE_OPEN_FLAGS == 0x40110000);

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

constexpr std::string_view NUL_IN_NAME_TEXT = "pipe name contains a NUL character";

rt::IoError last_error() {
    return rt::IoError::os(GetLastError());
}

class PipeConnection final : public Connection {
  public:
    // A synchronous handle: every call waits as long as it takes.
    explicit PipeConnection(HANDLE h) noexcept : h_(h) {}
    // An overlapped handle and a manual-reset event of its own: no call waits past `deadline`.
    PipeConnection(HANDLE h, HANDLE done, rt::Deadline deadline) noexcept
        : h_(h), done_(done), deadline_(deadline) {}

    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        return transfer(
            [&](DWORD* n, OVERLAPPED* o) { return ReadFile(h_, buf.data(), clamp(buf.size()), n, o); });
    }

    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        return transfer(
            [&](DWORD* n, OVERLAPPED* o) { return WriteFile(h_, data.data(), clamp(data.size()), n, o); });
    }

  private:
    static DWORD clamp(std::size_t n) noexcept { return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n); }

    template <typename Start> tl::expected<std::size_t, rt::IoError> transfer(Start start) {
        DWORD n = 0;
        if (done_ == nullptr) {
            if (!start(&n, nullptr)) {
                return tl::unexpected(last_error());
            }
            return n;
        }
        OVERLAPPED o{};
        o.hEvent = done_;
        if (!start(nullptr, &o) && GetLastError() != ERROR_IO_PENDING) {
            return tl::unexpected(last_error());
        }
        const DWORD waited = WaitForSingleObject(done_, deadline_.time_left());
        if (waited != WAIT_OBJECT_0) {
            const DWORD why = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
            // Cancelled or not, the call must be over before `o` and the buffer go.
            CancelIoEx(h_, &o);
            if (GetOverlappedResult(h_, &o, &n, TRUE)) {
                return n; // it completed before the cancellation took
            }
            return tl::unexpected(rt::IoError::os(why));
        }
        if (!GetOverlappedResult(h_, &o, &n, FALSE)) {
            return tl::unexpected(last_error());
        }
        return n;
    }

    HANDLE h_;
    HANDLE done_ = nullptr;
    rt::Deadline deadline_;
};

LONGLONG ticks_now() noexcept {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void pause_between_attempts() noexcept {
    const rt::UniqueHandle timer(
        CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
    if (timer) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(BUSY_RETRY_SLEEP.count()) * 10000; // relative, 100 ns units
        if (SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE) &&
            WaitForSingleObject(timer.get(), INFINITE) == WAIT_OBJECT_0) {
            return;
        }
    }
    Sleep(static_cast<DWORD>(BUSY_RETRY_SLEEP.count()));
}

tl::expected<rt::UniqueHandle, rt::IoError> connect(std::string_view pipe_name) {
    if (pipe_name.find('\0') != std::string_view::npos) {
        return tl::unexpected(rt::IoError::with_message(rt::IoErrorKind::InvalidInput, NUL_IN_NAME_TEXT));
    }
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    const LONGLONG deadline = ticks_now() + freq.QuadPart * CONNECT_BUSY_WINDOW.count() / 1000;
    std::string path(PIPE_PATH_PREFIX);
    path += pipe_name;
    const std::u16string wide = rt::utf16_from_wtf8(path);
    for (;;) {
        HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), PIPE_ACCESS_RIGHTS,
                               PIPE_SHARE_MODE, nullptr, OPEN_EXISTING, PIPE_OPEN_FLAGS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            return rt::UniqueHandle(h);
        }
        const DWORD err = GetLastError();
        if (err != ERROR_PIPE_BUSY || ticks_now() >= deadline) {
            return tl::unexpected(rt::IoError::os(err));
        }
        pause_between_attempts();
    }
}

// The process of the service, from the service manager: 0 while it is stopped. This needs no
// right beyond an interactive user's and never opens the service's process.
tl::expected<DWORD, rt::IoError> service_process_id(std::string_view service_name) {
    const rt::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        return tl::unexpected(last_error());
    }
    const std::u16string wide = rt::utf16_from_wtf8(service_name);
    const rt::UniqueScHandle service(
        OpenServiceW(manager.get(), reinterpret_cast<const wchar_t*>(wide.c_str()), SERVICE_QUERY_STATUS));
    if (!service) {
        return tl::unexpected(last_error());
    }
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                              sizeof status, &needed)) {
        return tl::unexpected(last_error());
    }
    return status.dwProcessId;
}

} // namespace

// Whoever can create a pipe of that name while the service is not serving it would otherwise
// receive the user's sites and answer for the service.
tl::expected<void, ConnectError> check_pipe_server(void* pipe, const ServiceEndpoint& endpoint) {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(static_cast<HANDLE>(pipe), &server)) {
        return tl::unexpected(last_error());
    }
    auto service = service_process_id(endpoint.service_name);
    if (!service) {
        return tl::unexpected(service.error());
    }
    if (!served_by_service(server, *service)) {
        return tl::unexpected(ConnectError::NotTheService{endpoint.pipe_name, endpoint.service_name});
    }
    return {};
}

std::unique_ptr<Connection> pipe_connection(void* handle) {
    return std::make_unique<PipeConnection>(static_cast<HANDLE>(handle));
}

tl::expected<proto::ResponseBody, std::string>
ipc_call_on(const ServiceEndpoint& endpoint, proto::RequestBody body, std::chrono::milliseconds reply_limit) {
    auto pipe = connect(endpoint.pipe_name);
    if (!pipe) {
        return tl::unexpected(ConnectError(pipe.error()).text());
    }
    const rt::Deadline deadline(reply_limit);
    if (auto checked = check_pipe_server(pipe->get(), endpoint); !checked) {
        return tl::unexpected(checked.error().text());
    }
    const rt::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        return tl::unexpected(IpcError(IpcError::Io{last_error()}).text());
    }
    PipeConnection conn(pipe->get(), done.get(), deadline);
    return exchange_on(conn, std::move(body));
}

} // namespace quenor::ipc
