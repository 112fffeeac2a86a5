// The service's pipe exists on Windows only; natively every call finds no service.
#include <cerrno>

#include "quenor/ipc/ipc.hpp"

namespace quenor::ipc {

tl::expected<proto::ResponseBody, std::string> ipc_call_on(std::string_view, proto::RequestBody) {
    return tl::unexpected(connect_error_text(rt::IoError::os(ENOENT)));
}

} // namespace quenor::ipc
