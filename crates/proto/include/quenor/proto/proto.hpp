#pragma once

// The IPC schema quenor.ipc.v1: the generated messages with their encoders, and the envelope
// decoder with its errors.

#include <quenor/proto/decode_error.hpp>
#include <quenor/proto/messages.hpp>

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace quenor::proto {

// The only schema version sent and the only one accepted.
inline constexpr std::uint32_t SCHEMA_VERSION = 1;
// Largest envelope that decode_envelope reads; the same bound as a frame.
inline constexpr std::uint64_t MAX_ENVELOPE_BYTES = 1048576;

// The error of the envelope codec.
struct CodecError {
    struct TooLarge {
        std::uint64_t len = 0;
        std::uint64_t max = 0;
        friend bool operator==(const TooLarge&, const TooLarge&) = default;
    };
    struct Decode {
        DecodeError error;
        friend bool operator==(const Decode&, const Decode&) = default;
    };
    struct SchemaTooOld {
        std::uint32_t version = 0;
        friend bool operator==(const SchemaTooOld&, const SchemaTooOld&) = default;
    };
    struct SchemaTooNew {
        std::uint32_t version = 0;
        friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
    };

    std::variant<TooLarge, Decode, SchemaTooOld, SchemaTooNew> kind;

    std::string text() const;

    friend bool operator==(const CodecError&, const CodecError&) = default;
};

// One frame payload into an owned Envelope: refused above MAX_ENVELOPE_BYTES before anything is
// read, then decoded whole, then refused unless its schema_version is SCHEMA_VERSION.
tl::expected<Envelope, CodecError> decode_envelope(std::span<const std::uint8_t> input);

} // namespace quenor::proto
