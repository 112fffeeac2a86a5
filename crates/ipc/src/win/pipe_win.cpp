#include <windows.h>

#include <string>
#include <utility>

#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::ipc {

namespace {

// FILE_READ_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
constexpr DWORD PIPE_ACCESS_RIGHTS = 0x00100083;
constexpr DWORD PIPE_SHARE_MODE = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The service may identify the caller, never impersonate it.
constexpr DWORD PIPE_OPEN_FLAGS = SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
static_assert(PIPE_SHARE_MODE == 7 && PIPE_OPEN_FLAGS == 0x00110000);

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

constexpr std::string_view NUL_IN_NAME_TEXT = "pipe name contains a NUL character";

class PipeConnection final : public Connection {
  public:
    explicit PipeConnection(HANDLE h) noexcept : h_(h) {}

    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        DWORD got = 0;
        if (!ReadFile(h_, buf.data(), clamp(buf.size()), &got, nullptr)) {
            return tl::unexpected(rt::IoError::os(GetLastError()));
        }
        return got;
    }

    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        DWORD put = 0;
        if (!WriteFile(h_, data.data(), clamp(data.size()), &put, nullptr)) {
            return tl::unexpected(rt::IoError::os(GetLastError()));
        }
        return put;
    }

  private:
    static DWORD clamp(std::size_t n) noexcept { return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n); }
    HANDLE h_;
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

} // namespace

std::unique_ptr<Connection> pipe_connection(void* handle) {
    return std::make_unique<PipeConnection>(static_cast<HANDLE>(handle));
}

tl::expected<proto::ResponseBody, std::string> ipc_call_on(std::string_view pipe_name,
                                                           proto::RequestBody body) {
    auto pipe = connect(pipe_name);
    if (!pipe) {
        return tl::unexpected(connect_error_text(pipe.error()));
    }
    PipeConnection conn(pipe->get());
    return exchange_on(conn, std::move(body));
}

} // namespace quenor::ipc
