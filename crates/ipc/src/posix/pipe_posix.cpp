// The service's pipe exists on Windows only; natively every call finds no service.
#include <cerrno>

#include "quenor/ipc/ipc.hpp"

namespace quenor::ipc {

tl::expected<proto::ResponseBody, std::string> ipc_call_on(const ServiceEndpoint&, proto::RequestBody,
                                                           std::chrono::milliseconds) {
    return tl::unexpected(ConnectError(rt::IoError::os(ENOENT)).text());
}

} // namespace quenor::ipc
