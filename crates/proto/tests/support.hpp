#pragma once

// Envelopes and fields written out by hand for the codec's tests, and what decoding them gives.

#include "wire.hpp"

#include <quenor/proto/proto.hpp>
#include <quenor/test_support/hex.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::proto::testing {

using test_support::hex;
using test_support::to_hex;

inline std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A length-delimited field: the key bytes, the varint of the content's length, the content.
inline std::vector<std::uint8_t> ld(std::string_view key, const std::vector<std::uint8_t>& content) {
    auto out = hex(key);
    auto n = content.size();
    while (n >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(n | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(n));
    return cat(out, content);
}

// `depth` groups of field 13 (unknown to the messages they are put in), nested and each closed.
inline std::vector<std::uint8_t> nested_groups(std::size_t depth) {
    std::vector<std::uint8_t> out(depth, 0x6B);
    out.insert(out.end(), depth, 0x6C);
    return out;
}

inline std::vector<std::uint8_t> encode(const Envelope& e) {
    std::vector<std::uint8_t> out;
    encode_envelope(e, out);
    return out;
}

inline Envelope request_envelope(RequestBody body, std::uint64_t request_id = 1) {
    return Envelope{1, request_id, Payload{Request{std::move(body)}}};
}
inline Envelope response_envelope(ResponseBody body, std::uint64_t request_id = 1) {
    return Envelope{1, request_id, Payload{Response{std::move(body)}}};
}
inline Envelope event_envelope(EventBody body) {
    return Envelope{1, 1, Payload{Event{std::move(body)}}};
}

inline const std::string DECODE_PREFIX = "failed to decode Protobuf message: ";

// The key of each container's member in the envelope's payload.
template <class Container> inline constexpr std::string_view PAYLOAD_KEY = {};
template <> inline constexpr std::string_view PAYLOAD_KEY<Request> = "52";
template <> inline constexpr std::string_view PAYLOAD_KEY<Response> = "5A";

// An envelope (version 1, request 1) whose payload is a Container holding `content` (hex).
template <class Container> std::vector<std::uint8_t> in_payload(std::string_view content) {
    return cat(hex("08 01 10 01"), ld(PAYLOAD_KEY<Container>, hex(content)));
}

// The body of an envelope's payload; none when the payload is another or has no body.
template <class Container> decltype(Container::body) body_in(const Envelope& e) {
    const auto* container = e.payload ? e.payload->get_if<Container>() : nullptr;
    return container == nullptr ? std::nullopt : container->body;
}

// The body that a Container holding `content` decodes to.
template <class Container>
std::optional<typename decltype(Container::body)::value_type> body_of(std::string_view content) {
    auto e = decode_envelope(in_payload<Container>(content));
    if (!e) {
        ADD_FAILURE() << content << ": " << e.error().text();
        return std::nullopt;
    }
    if (!e->payload || !e->payload->template is<Container>()) {
        ADD_FAILURE() << content << ": another payload";
        return std::nullopt;
    }
    return body_in<Container>(*e);
}

// The text of a failed decode, or "ok".
inline std::string decode_text(const std::vector<std::uint8_t>& bytes) {
    auto r = decode_envelope(bytes);
    return r ? std::string("ok") : r.error().text();
}

// The decoder's own text after the fixed prefixes.
inline std::string decoder_text(const std::vector<std::uint8_t>& bytes) {
    auto r = decode_envelope(bytes);
    if (r) {
        return "ok";
    }
    const auto* d = std::get_if<CodecError::Decode>(&r.error().kind);
    return d == nullptr ? r.error().text() : d->error.text();
}

inline std::optional<ResponseBody> response_body(const Envelope& e) {
    return body_in<Response>(e);
}
inline std::optional<RequestBody> request_body(const Envelope& e) {
    return body_in<Request>(e);
}

} // namespace quenor::proto::testing
