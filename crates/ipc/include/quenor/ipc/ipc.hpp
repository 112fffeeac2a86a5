#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "quenor/ipc/frame.hpp"
#include "quenor/proto/proto.hpp"
#include "quenor/rt/io_error.hpp"

namespace quenor::ipc {

// The service's pipe and Windows service when the identity record cannot be loaded.
inline constexpr std::string_view DEFAULT_PIPE_NAME = "quenor-ipc";
inline constexpr std::string_view DEFAULT_SERVICE_NAME = "QuenorSvc";
inline constexpr std::string_view PIPE_PATH_PREFIX = "\\\\.\\pipe\\";
// From the first attempt, how long a busy pipe is tried again, and how often.
inline constexpr std::chrono::milliseconds CONNECT_BUSY_WINDOW{5000};
inline constexpr std::chrono::milliseconds BUSY_RETRY_SLEEP{10};
// From the open connection to the whole reply frame: how long the service may take to take the
// request and to answer it. A service that hangs must not hang the browser's host with it.
inline constexpr std::chrono::milliseconds REPLY_TIME_LIMIT{30000};
// One request per connection, so every request envelope carries the same number.
inline constexpr std::uint64_t REQUEST_ID = 1;

// The pipe that the service serves, and the Windows service that must be its server.
struct ServiceEndpoint {
    std::string pipe_name;
    std::string service_name;
};

// Why a connection could not be used: the system's failure, or a server on the pipe that is not
// the service.
class ConnectError {
  public:
    struct NotTheService {
        std::string pipe_name;
        std::string service_name;
    };

    static constexpr std::string_view PREFIX = "sin conexión con Quenor: ";
    static constexpr std::string_view NOT_THE_SERVICE_TEXT =
        "el pipe «{}» no pertenece al servicio «{}»: posible ocupación del nombre por otro proceso";

    ConnectError(rt::IoError error) noexcept : v_(error) {}
    ConnectError(NotTheService v) : v_(std::move(v)) {}

    const std::variant<rt::IoError, NotTheService>& value() const noexcept { return v_; }
    // "sin conexión con Quenor: " and the reason.
    std::string text() const;

  private:
    std::variant<rt::IoError, NotTheService> v_;
};

// Whether the pipe's server is the service's own process. A stopped service has none (0).
constexpr bool served_by_service(std::uint32_t server_pid, std::uint32_t service_pid) noexcept {
    return service_pid != 0 && server_pid == service_pid;
}

// The error of an exchange with the service.
class IpcError {
  public:
    struct Io {
        rt::IoError error;
    };
    // Raised by the side that creates the pipe, when the name is already served.
    struct PipeTaken {
        std::string name;
    };
    struct Frame {
        FrameError error;
    };
    struct Codec {
        proto::CodecError error;
    };
    struct Unexpected {};
    struct Closed {};

    static constexpr std::string_view IO_PREFIX = "E/S: ";
    static constexpr std::string_view PIPE_TAKEN_TEXT =
        "el pipe «{}» ya existe: posible ocupación del nombre por otro proceso";
    static constexpr std::string_view UNEXPECTED_TEXT = "respuesta inesperada del servidor";
    static constexpr std::string_view CLOSED_TEXT = "el servidor cerró la conexión";

    using Value = std::variant<Io, PipeTaken, Frame, Codec, Unexpected, Closed>;

    template <typename T> IpcError(T v) : v_(std::move(v)) {}

    const Value& value() const noexcept { return v_; }
    std::string text() const;

  private:
    Value v_;
};

// One exchange with the protection service over a new connection to the identity record's pipe,
// served by its service: the request body in, the response body or the text of the failure (an
// ErrorResponse's message included) out. No wait lasts beyond `reply_limit` from the open
// connection on.
tl::expected<proto::ResponseBody, std::string>
ipc_call(proto::RequestBody body, std::chrono::milliseconds reply_limit = REPLY_TIME_LIMIT);

// ipc_call on an endpoint of the caller's choosing (the pipe's name without "\\.\pipe\").
tl::expected<proto::ResponseBody, std::string>
ipc_call_on(const ServiceEndpoint& endpoint, proto::RequestBody body,
            std::chrono::milliseconds reply_limit = REPLY_TIME_LIMIT);

// The pipe and service names of an identity record (its TOML text), or DEFAULT_PIPE_NAME and
// DEFAULT_SERVICE_NAME when the record cannot be loaded.
ServiceEndpoint service_endpoint(std::string_view identity_text);

// service_endpoint of the program's own identity record.
ServiceEndpoint service_endpoint();

// The open connection that an exchange runs over.
class Connection : public rt::ByteReader, public rt::ByteWriter {};

// A connection over a borrowed, connected pipe handle opened for synchronous calls (Windows
// builds only): the service's side of the pipe reads and writes through it.
std::unique_ptr<Connection> pipe_connection(void* handle);

// Whether the server of a connected pipe (a borrowed handle; Windows builds only) is the
// endpoint's service: what every exchange makes sure of before it writes.
tl::expected<void, ConnectError> check_pipe_server(void* pipe, const ServiceEndpoint& endpoint);

// Everything of an exchange after the connection is open: the request envelope written as one
// frame, one reply frame read and checked. The connection is left for the caller to close.
tl::expected<proto::ResponseBody, std::string> exchange_on(Connection& conn, proto::RequestBody body);

// A decoded reply checked: a Response with a body, from this request (request_id 0 or 1); an
// ErrorResponse becomes its message.
tl::expected<proto::ResponseBody, std::string> take_response(proto::Envelope reply);

} // namespace quenor::ipc
