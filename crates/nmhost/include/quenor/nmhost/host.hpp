#pragma once

// The native-messaging loop: length-prefixed JSON requests of the browser extension in, one
// service exchange per request, length-prefixed compact JSON replies out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/json/json.hpp"
#include "quenor/proto/proto.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::nmhost {

// Largest request text; 4096 is accepted.
inline constexpr std::uint32_t MAX_REQUEST_BYTES = 4096;
inline constexpr std::size_t MAX_HOST_BYTES = 253;
// Unicode scalar values of `browser` passed on.
inline constexpr std::size_t MAX_BROWSER_CHARS = 16;
inline constexpr std::uint32_t DEFAULT_BLOCKLIST_MAX = 2000;
inline constexpr std::uint32_t DEFAULT_ONCE_MINUTES = 30;
// Longest reply text the browser takes from the host (the length prefix not counted); it drops
// the connection on a longer one.
inline constexpr std::size_t MAX_REPLY_BYTES = 1048576;

inline constexpr std::string_view INVALID_MESSAGE_TEXT = "mensaje no válido";
inline constexpr std::string_view INVALID_SITE_TEXT = "sitio no válido";
inline constexpr std::string_view UNKNOWN_OPERATION_TEXT = "operación desconocida";
inline constexpr std::string_view UNEXPECTED_ANSWER_TEXT = "respuesta inesperada del servicio";
// The reply's size, then MAX_REPLY_BYTES.
inline constexpr std::string_view REPLY_TOO_LARGE_TEXT =
    "respuesta demasiado grande para el navegador: {} bytes (máximo {})";

// One request to the protection service: the response body, or the error text to forward.
using Exchange = std::function<tl::expected<proto::ResponseBody, std::string>(proto::RequestBody)>;

// A reply before it is written. `id`, when set, points into the request's document and is
// written as the last member.
struct Reply {
    struct Blocklist {
        std::vector<std::string> domains;
    };
    struct Verdict {
        bool block = false;
        std::string reason;
    };
    struct Acknowledged {};
    struct Failure {
        std::string error;
    };

    std::variant<Blocklist, Verdict, Acknowledged, Failure> outcome;
    const json::Value* id = nullptr;
};

Reply error_reply(std::string text);

// The reply as compact JSON.
std::string write_reply(const Reply& reply);

// The reply text to one request text, after at most one exchange; a reply longer than
// MAX_REPLY_BYTES becomes the error reply that gives its size.
std::string answer(std::string_view request, const Exchange& exchange);

// Serves requests until the input ends, a read or write fails, a request announces more than
// MAX_REQUEST_BYTES, or a reply does not fit its length prefix.
void host_main(rt::ByteReader& in, rt::ByteWriter& out, const Exchange& exchange);

} // namespace quenor::nmhost
