#pragma once

// Windows builds only.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace quenor::rt {

// A moment that no wait may pass, on GetTickCount64's clock; or none, and waits last as long as
// they take.
class Deadline {
  public:
    Deadline() noexcept = default;
    explicit Deadline(std::chrono::milliseconds from_now) noexcept
        : at_(GetTickCount64() + static_cast<ULONGLONG>(std::max<std::int64_t>(from_now.count(), 0))) {}

    // How long a wait may last: INFINITE without a deadline, 0 once it has passed.
    DWORD time_left() const noexcept {
        if (!at_) {
            return INFINITE;
        }
        const ULONGLONG now = GetTickCount64();
        return now >= *at_ ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(*at_ - now, INFINITE - 1));
    }

    explicit operator bool() const noexcept { return at_.has_value(); }

  private:
    std::optional<ULONGLONG> at_;
};

} // namespace quenor::rt
