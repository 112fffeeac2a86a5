#include "wire.hpp"

#include <quenor/proto/proto.hpp>
#include <quenor/rt/overload.hpp>
#include <quenor/rt/text.hpp>

#include <new>

namespace quenor::proto {

namespace {

constexpr std::string_view DECODE_PREFIX = "failed to decode Protobuf message: ";

// The message's size, then the limit.
constexpr std::string_view TOO_LARGE_TEXT = "mensaje de {} bytes excede el máximo de {}";
constexpr std::string_view MALFORMED_TEXT = "mensaje malformado: ";
// The envelope's version, then the oldest or the newest one supported.
constexpr std::string_view SCHEMA_TOO_OLD_TEXT =
    "versión de esquema {} demasiado antigua (mínima soportada: {})";
constexpr std::string_view SCHEMA_TOO_NEW_TEXT = "versión de esquema {} más nueva que la soportada ({})";

} // namespace

std::string DecodeError::text() const {
    std::string out(DECODE_PREFIX);
    for (const auto& entry : stack) {
        out += entry.message;
        out += '.';
        out += entry.field;
        out += ": ";
    }
    out += description;
    return out;
}

std::string CodecError::text() const {
    return std::visit(
        rt::Overload{
            [](const TooLarge& e) {
                return rt::fill_text(TOO_LARGE_TEXT, {std::to_string(e.len), std::to_string(e.max)});
            },
            [](const Decode& e) { return std::string(MALFORMED_TEXT) + e.error.text(); },
            [](const SchemaTooOld& e) {
                return rt::fill_text(SCHEMA_TOO_OLD_TEXT,
                                     {std::to_string(e.version), std::to_string(SCHEMA_VERSION)});
            },
            [](const SchemaTooNew& e) {
                return rt::fill_text(SCHEMA_TOO_NEW_TEXT,
                                     {std::to_string(e.version), std::to_string(SCHEMA_VERSION)});
            },
        },
        kind);
}

tl::expected<Envelope, CodecError> decode_envelope(std::span<const std::uint8_t> input) {
    if (input.size() > MAX_ENVELOPE_BYTES) {
        return tl::make_unexpected(CodecError{CodecError::TooLarge{input.size(), MAX_ENVELOPE_BYTES}});
    }
    tl::expected<Envelope, DecodeError> envelope;
    try {
        envelope = wire::decode_envelope_fields(input);
    } catch (const std::bad_alloc&) {
        rt::fatal("out of memory");
    }
    if (!envelope) {
        return tl::make_unexpected(CodecError{CodecError::Decode{std::move(envelope.error())}});
    }
    const std::uint32_t version = envelope->schema_version;
    if (version == 0) {
        return tl::make_unexpected(CodecError{CodecError::SchemaTooOld{version}});
    }
    if (version != SCHEMA_VERSION) {
        return tl::make_unexpected(CodecError{CodecError::SchemaTooNew{version}});
    }
    return std::move(*envelope);
}

} // namespace quenor::proto
