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

// The service's pipe when the identity record cannot be loaded.
inline constexpr std::string_view DEFAULT_PIPE_NAME = "quenor-ipc";
inline constexpr std::string_view PIPE_PATH_PREFIX = "\\\\.\\pipe\\";
// From the first attempt, how long a busy pipe is tried again, and how often.
inline constexpr std::chrono::milliseconds CONNECT_BUSY_WINDOW{5000};
inline constexpr std::chrono::milliseconds BUSY_RETRY_SLEEP{10};
// One request per connection, so every request envelope carries the same number.
inline constexpr std::uint64_t REQUEST_ID = 1;

// A connection that could not be opened; followed by the error's text.
inline constexpr std::string_view CONNECT_FAILED_PREFIX = "sin conexión con Quenor: ";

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

// One exchange with the protection service over a new connection: the request body in, the
// response body or the text of the failure (an ErrorResponse's message included) out.
tl::expected<proto::ResponseBody, std::string> ipc_call(proto::RequestBody body);

// ipc_call on a pipe of the caller's choosing (the name without the "\\.\pipe\" prefix).
tl::expected<proto::ResponseBody, std::string> ipc_call_on(std::string_view pipe_name,
                                                           proto::RequestBody body);

// The pipe name of an identity record (its TOML text), or DEFAULT_PIPE_NAME when the record
// cannot be loaded.
std::string service_pipe_name(std::string_view identity_text);

// service_pipe_name of the program's own identity record.
std::string service_pipe_name();

// "sin conexión con Quenor: " and the error's text.
std::string connect_error_text(const rt::IoError& error);

// The open connection that an exchange runs over.
class Connection : public rt::ByteReader, public rt::ByteWriter {};

// A connection over a borrowed, connected pipe handle (Windows builds only): both sides of the
// pipe read and write through it.
std::unique_ptr<Connection> pipe_connection(void* handle);

// Everything of an exchange after the connection is open: the request envelope written as one
// frame, one reply frame read and checked. The connection is left for the caller to close.
tl::expected<proto::ResponseBody, std::string> exchange_on(Connection& conn, proto::RequestBody body);

// A decoded reply checked: a Response with a body, from this request (request_id 0 or 1); an
// ErrorResponse becomes its message.
tl::expected<proto::ResponseBody, std::string> take_response(proto::Envelope reply);

} // namespace quenor::ipc
