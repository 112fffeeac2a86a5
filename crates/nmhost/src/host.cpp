#include "quenor/nmhost/host.hpp"

#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "quenor/rt/text.hpp"
#include "quenor/rt/utf8.hpp"

namespace quenor::nmhost {
namespace {

// A value that is not an object behaves as an object without keys.
const json::Value* member(const json::Value& request, std::string_view name) {
    return request.is_object() ? request.find(name) : nullptr;
}

bool is_string(const json::Value* value, std::string_view text) {
    return value != nullptr && value->is_string() && value->as_string() == text;
}

// Digits only and at most 4294967295; anything else takes the default.
std::uint32_t usable_or(const json::Value* value, std::uint32_t fallback) {
    if (value == nullptr || value->kind() != json::Kind::UInt ||
        value->as_uint() > std::numeric_limits<std::uint32_t>::max()) {
        return fallback;
    }
    return static_cast<std::uint32_t>(value->as_uint());
}

// The first MAX_BROWSER_CHARS scalar values; the parser has checked the UTF-8.
std::string browser_of(const json::Value* value) {
    if (value == nullptr || !value->is_string()) {
        return {};
    }
    return std::string(rt::utf8_prefix(value->as_string(), MAX_BROWSER_CHARS));
}

Reply unexpected_answer() {
    return error_reply(std::string(UNEXPECTED_ANSWER_TEXT));
}

Reply run(const json::Value& request, const Exchange& exchange) {
    const json::Value* op = member(request, "op");
    if (is_string(op, "blocklist")) {
        auto answer =
            exchange(proto::GetWebBlocklistRequest{usable_or(member(request, "max"), DEFAULT_BLOCKLIST_MAX)});
        if (!answer) {
            return error_reply(std::move(answer).error());
        }
        if (auto* list = answer->get_if<proto::WebBlocklist>()) {
            return Reply{Reply::Blocklist{std::move(list->domains)}};
        }
        return unexpected_answer();
    }

    const json::Value* host = member(request, "host");
    if (host == nullptr || !host->is_string() || host->as_string().empty() ||
        host->as_string().size() > MAX_HOST_BYTES) {
        return error_reply(std::string(INVALID_SITE_TEXT));
    }

    if (is_string(op, "check")) {
        auto answer = exchange(
            proto::CheckSiteRequest{std::string(host->as_string()), browser_of(member(request, "browser"))});
        if (!answer) {
            return error_reply(std::move(answer).error());
        }
        if (auto* verdict = answer->get_if<proto::SiteVerdict>()) {
            return Reply{Reply::Verdict{verdict->block, std::move(verdict->reason)}};
        }
        return unexpected_answer();
    }
    if (is_string(op, "once")) {
        auto answer = exchange(proto::AllowSiteOnceRequest{
            std::string(host->as_string()), usable_or(member(request, "minutes"), DEFAULT_ONCE_MINUTES)});
        if (!answer) {
            return error_reply(std::move(answer).error());
        }
        if (answer->is<proto::Empty>()) {
            return Reply{Reply::Acknowledged{}};
        }
        return unexpected_answer();
    }
    return error_reply(std::string(UNKNOWN_OPERATION_TEXT));
}

} // namespace

Reply error_reply(std::string text) {
    return Reply{Reply::Failure{std::move(text)}};
}

std::string write_reply(const Reply& reply) {
    std::string out;
    json::Writer w(out, json::Layout::Compact);
    w.begin_object();
    w.key("ok");
    w.boolean(!std::holds_alternative<Reply::Failure>(reply.outcome));
    if (const auto* list = std::get_if<Reply::Blocklist>(&reply.outcome)) {
        w.key("domains");
        w.begin_array();
        for (const auto& domain : list->domains) {
            w.string(domain);
        }
        w.end_array();
    } else if (const auto* verdict = std::get_if<Reply::Verdict>(&reply.outcome)) {
        w.key("block");
        w.boolean(verdict->block);
        w.key("reason");
        w.string(verdict->reason);
    } else if (const auto* failure = std::get_if<Reply::Failure>(&reply.outcome)) {
        w.key("error");
        w.string(failure->error);
    }
    if (reply.id != nullptr) {
        w.key("id");
        w.value(*reply.id);
    }
    w.end_object();
    return out;
}

std::string answer(std::string_view request, const Exchange& exchange) {
    auto document = json::parse(request);
    if (!document) {
        return write_reply(error_reply(std::string(INVALID_MESSAGE_TEXT)));
    }
    const json::Value& root = document->root();
    Reply reply = run(root, exchange);
    reply.id = member(root, "id");
    std::string text = write_reply(reply);
    if (text.size() > MAX_REPLY_BYTES) {
        Reply refused = error_reply(rt::fill_text(
            REPLY_TOO_LARGE_TEXT, {std::to_string(text.size()), std::to_string(MAX_REPLY_BYTES)}));
        refused.id = reply.id;
        text = write_reply(refused);
    }
    return text;
}

void host_main(rt::ByteReader& in, rt::ByteWriter& out, const Exchange& exchange) {
    for (;;) {
        // Each request gets a buffer of its own announced size, gone with its reply.
        std::vector<std::uint8_t> request;
        auto got = rt::read_with_length(in, MAX_REQUEST_BYTES, request);
        if (!got || !*got) {
            return;
        }

        std::string reply =
            answer(std::string_view(reinterpret_cast<const char*>(request.data()), request.size()), exchange);
        if (reply.size() > std::numeric_limits<std::uint32_t>::max()) {
            return;
        }
        const auto text = std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
        if (!rt::write_with_length(out, text) || !out.flush()) {
            return;
        }
    }
}

} // namespace quenor::nmhost
