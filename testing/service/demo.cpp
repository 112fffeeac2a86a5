#include "demo.hpp"

#include <algorithm>

#include "quenor/rt/text.hpp"

namespace quenor::standin {

namespace {

// Codes of the demo's refusals; the host ignores them.
constexpr std::int32_t CODE_NOT_SUPPORTED = 12;
constexpr std::int32_t CODE_BAD_REQUEST = 3;

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The listed domain that `host` is, or lies under.
const std::string* listed_domain(std::string_view host) {
    const std::string name = lower_ascii(host);
    for (const auto& domain : DemoService::blocklist()) {
        if (name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                               name[name.size() - domain.size() - 1] == '.')) {
            return &domain;
        }
    }
    return nullptr;
}

// `minutes` after `now`, or the clock's last instant when that lies beyond it.
DemoService::Clock::time_point minutes_after(DemoService::Clock::time_point now, std::uint32_t minutes) {
    const auto room =
        std::chrono::duration_cast<std::chrono::minutes>(DemoService::Clock::time_point::max() - now);
    const std::chrono::minutes wanted(minutes);
    return wanted >= room ? DemoService::Clock::time_point::max() : now + wanted;
}

proto::ErrorResponse refusal(std::int32_t code, std::string message) {
    return proto::ErrorResponse{code, std::move(message)};
}

} // namespace

const std::vector<std::string>& DemoService::blocklist() {
    static const std::vector<std::string> domains = {
        "malware.example",     "phishing.example",      "estafa-bancaria.test",
        "tracker.example.net", "descargas-falsas.test",
    };
    return domains;
}

proto::ResponseBody DemoService::answer_body(const proto::RequestBody& body, Clock::time_point now) {
    if (const auto* check = body.get_if<proto::CheckSiteRequest>()) {
        const std::string* domain = listed_domain(check->host);
        auto allowed = allowed_until_.find(lower_ascii(check->host));
        if (domain == nullptr || (allowed != allowed_until_.end() && now < allowed->second)) {
            return proto::SiteVerdict{false, ""};
        }
        return proto::SiteVerdict{true, rt::fill_text(BLOCK_REASON, {*domain})};
    }
    if (const auto* once = body.get_if<proto::AllowSiteOnceRequest>()) {
        allowed_until_[lower_ascii(once->host)] = minutes_after(now, once->minutes);
        return proto::Empty{};
    }
    if (const auto* list = body.get_if<proto::GetWebBlocklistRequest>()) {
        const auto& all = blocklist();
        const std::size_t n = std::min<std::size_t>(all.size(), list->max);
        return proto::WebBlocklist{
            std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n))};
    }
    return refusal(CODE_NOT_SUPPORTED, std::string(NOT_SUPPORTED_TEXT));
}

proto::Envelope DemoService::answer(const tl::expected<proto::Envelope, proto::CodecError>& request,
                                    Clock::time_point now) {
    proto::Envelope reply{proto::SCHEMA_VERSION, 0, proto::Response{}};
    auto& response = *reply.payload->get_if<proto::Response>();
    if (!request) {
        response.body = refusal(CODE_BAD_REQUEST, request.error().text());
        return reply;
    }
    reply.request_id = request->request_id;
    const auto* req = request->payload ? request->payload->get_if<proto::Request>() : nullptr;
    if (req == nullptr || !req->body) {
        response.body = refusal(CODE_BAD_REQUEST, std::string(MISSING_BODY_TEXT));
    } else {
        response.body = answer_body(*req->body, now);
    }
    return reply;
}

} // namespace quenor::standin
