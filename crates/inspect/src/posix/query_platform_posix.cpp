// Natively there is no PowerShell: the portable core is tested without starting children.

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "query_platform.hpp"

namespace quenor::inspect::platform {

std::optional<std::string> system_root() {
    const char* value = std::getenv("SystemRoot");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::uint64_t unix_now() {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

tl::expected<rt::ChildOutput, rt::IoError> run_child(const std::u16string&, const std::u16string&,
                                                     const QueryLimits&) {
    return tl::unexpected(rt::IoError::os(ENOSYS));
}

} // namespace quenor::inspect::platform
