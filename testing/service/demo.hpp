#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/proto/proto.hpp"

namespace quenor::standin {

// The demo service's answers: a fixed blocklist, and sites let through for a while.
class DemoService {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::string_view BLOCK_REASON =
        "sitio bloqueado por la protección web: {} figura en la lista";
    static constexpr std::string_view NOT_SUPPORTED_TEXT =
        "solicitud no admitida por el servicio de demostración";
    static constexpr std::string_view MISSING_BODY_TEXT = "solicitud sin contenido";

    // The reply envelope to one decoded request (or to the reason it could not be decoded).
    proto::Envelope answer(const tl::expected<proto::Envelope, proto::CodecError>& request,
                           Clock::time_point now);

    static const std::vector<std::string>& blocklist();

  private:
    proto::ResponseBody answer_body(const proto::RequestBody& body, Clock::time_point now);

    std::map<std::string, Clock::time_point> allowed_until_;
};

} // namespace quenor::standin
