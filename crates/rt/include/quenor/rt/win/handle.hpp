#pragma once

// Windows builds only.

#include <windows.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace quenor::rt {

// The one owner of a kernel handle. Both null and INVALID_HANDLE_VALUE mean "none": the system's
// calls give one or the other for no handle, and neither is ever closed.
class UniqueHandle {
  public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(HANDLE h) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.h_, nullptr));
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    // Closes the handle now, for a caller that must know that the close succeeded (a file whose
    // last writes the close may still report); false with GetLastError's code when it failed.
    bool close() noexcept {
        HANDLE h = std::exchange(h_, nullptr);
        return CloseHandle(h) != 0;
    }
    // Gives the handle up to a caller that owns it from now on.
    HANDLE release() noexcept { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) noexcept {
        if (*this) {
            CloseHandle(h_);
        }
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

// The one owner of a service manager's or a service's handle.
struct ScHandleCloser {
    void operator()(SC_HANDLE h) const noexcept { CloseServiceHandle(h); }
};
using UniqueScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScHandleCloser>;

} // namespace quenor::rt
