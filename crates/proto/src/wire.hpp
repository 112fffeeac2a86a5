#pragma once

// The wire runtime shared by the generated messages: varints, keys, lengths, skipping, UTF-8
// checks and the decoder error with its context.

#include <quenor/proto/decode_error.hpp>
#include <quenor/proto/messages.hpp>
#include <quenor/rt/fatal.hpp>
#include <quenor/rt/utf8.hpp>

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenor::proto::wire {

// Fields of the top-level Envelope may skip groups this deep; each level below has one less.
inline constexpr std::uint32_t ENVELOPE_BUDGET = 100;

inline constexpr std::uint32_t VARINT = 0;
inline constexpr std::uint32_t LENGTH_DELIMITED = 2;
inline constexpr std::uint32_t START_GROUP = 3;
inline constexpr std::uint32_t END_GROUP = 4;

// Decoder descriptions.
inline constexpr std::string_view INVALID_VARINT = "invalid varint";
inline constexpr std::string_view INVALID_KEY_VALUE = "invalid key value: ";
inline constexpr std::string_view INVALID_WIRE_TYPE_VALUE = "invalid wire type value: ";
inline constexpr std::string_view INVALID_TAG_VALUE = "invalid tag value: 0";
inline constexpr std::string_view BUFFER_UNDERFLOW = "buffer underflow";
inline constexpr std::string_view DELIMITED_LENGTH_EXCEEDED = "delimited length exceeded";
inline constexpr std::string_view UNEXPECTED_END_GROUP = "unexpected end group tag";
inline constexpr std::string_view RECURSION_LIMIT = "recursion limit reached";
inline constexpr std::string_view INVALID_UTF8 = "invalid string value: data is not UTF-8 encoded";
inline constexpr std::string_view WIRE_TYPE_NAMES[] = {"Varint",     "SixtyFourBit", "LengthDelimited",
                                                       "StartGroup", "EndGroup",     "ThirtyTwoBit"};

inline std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    return rt::checked_add(a, b);
}

// Bytes of the varint of v: (h * 9 + 73) / 64 with h the highest set bit of v | 1.
inline std::uint64_t varint_len(std::uint64_t v) {
    const auto h = static_cast<std::uint64_t>(63 - __builtin_clzll(v | 1));
    return (h * 9 + 73) / 64;
}

// A length varint and the n bytes it announces.
inline std::uint64_t delimited_len(std::uint64_t n) {
    return add(varint_len(n), n);
}

inline std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t v) {
    while (v >= 0x80) {
        *p++ = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<std::uint8_t>(v);
    return p;
}

template <class Bytes> std::uint8_t* put_delimited(std::uint8_t* p, const Bytes& b) {
    p = put_varint(p, b.size());
    if (!b.empty()) {
        std::memcpy(p, b.data(), b.size());
    }
    return p + b.size();
}

// Makes room for n more bytes at the end of out and returns where they start.
std::uint8_t* grow(std::vector<std::uint8_t>& out, std::uint64_t n);

// The fatal end when an encoder wrote another count than its length promised.
void check_written(const std::uint8_t* end, const std::uint8_t* start, std::uint64_t n);

// Reads from one input. Every read is bounded by the end of the whole input; the end of an
// enclosing message is the caller's to check. A failing read records the description and returns
// nullptr; callers add their context entry on the way out.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> in) : end_(in.data() + in.size()) {}

    const std::uint8_t* varint(const std::uint8_t* p, std::uint64_t& v) {
        if (p < end_ && *p < 0x80) [[likely]] {
            v = *p;
            return p + 1;
        }
        return varint_slow(p, v);
    }

    const std::uint8_t* key(const std::uint8_t* p, std::uint32_t& field, std::uint32_t& wire_type) {
        if (p < end_ && *p < 0x80) [[likely]] {
            const std::uint32_t k = *p;
            if ((k & 7) < 6 && k >= 8) [[likely]] {
                field = k >> 3;
                wire_type = k & 7;
                return p + 1;
            }
        }
        return key_slow(p, field, wire_type);
    }

    // A length varint that fits in the input left; limit is where the announced bytes end.
    const std::uint8_t* length(const std::uint8_t* p, const std::uint8_t*& limit) {
        std::uint64_t n = 0;
        p = varint(p, n);
        if (p == nullptr) [[unlikely]] {
            return nullptr;
        }
        if (n > static_cast<std::uint64_t>(end_ - p)) [[unlikely]] {
            return fail(BUFFER_UNDERFLOW);
        }
        limit = p + n;
        return p;
    }

    const std::uint8_t* string(const std::uint8_t* p, std::string& out) {
        const std::uint8_t* limit = nullptr;
        p = length(p, limit);
        if (p == nullptr) [[unlikely]] {
            return nullptr;
        }
        const auto n = static_cast<std::size_t>(limit - p);
        if (!rt::is_valid_utf8(p, n)) [[unlikely]] {
            return fail(INVALID_UTF8);
        }
        // Built in place and moved in: cheaper than assign's general replace.
        out = std::string(reinterpret_cast<const char*>(p), n);
        return limit;
    }

    const std::uint8_t* bytes(const std::uint8_t* p, std::vector<std::uint8_t>& out) {
        const std::uint8_t* limit = nullptr;
        p = length(p, limit);
        if (p == nullptr) [[unlikely]] {
            return nullptr;
        }
        out.assign(p, limit);
        return limit;
    }

    // One packed run of varints, each kept to its low 32 bits.
    const std::uint8_t* packed_uint32(const std::uint8_t* p, std::vector<std::uint32_t>& out);

    // A message ends exactly where its length said.
    const std::uint8_t* check_end(const std::uint8_t* p, const std::uint8_t* limit) {
        if (p != limit) [[unlikely]] {
            return fail(DELIMITED_LENGTH_EXCEEDED);
        }
        return p;
    }

    // An unknown field of any wire type, groups included.
    const std::uint8_t* skip(const std::uint8_t* p, std::uint32_t field, std::uint32_t wire_type,
                             std::uint32_t budget);

    // A length-delimited message whose every field is skipped (Empty); budget is its fields'.
    const std::uint8_t* skip_message(const std::uint8_t* p, std::uint32_t budget);

    std::nullptr_t fail(std::string_view description) {
        error_.description.assign(description);
        return nullptr;
    }
    std::nullptr_t wrong_wire_type(std::uint32_t got, std::uint32_t expected, std::string_view message,
                                   std::string_view field);
    // Adds the entry of the field that held the failure.
    std::nullptr_t at(std::string_view message, std::string_view field) {
        error_.stack.push_back({message, field});
        return nullptr;
    }

    DecodeError take_error() { return std::move(error_); }

  private:
    const std::uint8_t* varint_slow(const std::uint8_t* p, std::uint64_t& v);
    const std::uint8_t* key_slow(const std::uint8_t* p, std::uint32_t& field, std::uint32_t& wire_type);

    const std::uint8_t* end_;
    DecodeError error_;
};

// How many fields with this key stand in [p, limit): a count of what is there, made before the
// first element is read. It stops early at anything malformed or at a group; the decoding
// proper reports those.
std::size_t count_field(const std::uint8_t* p, const std::uint8_t* limit, std::uint64_t key);

// The envelope's fields from the whole input, before any size or version check.
tl::expected<Envelope, DecodeError> decode_envelope_fields(std::span<const std::uint8_t> in);

} // namespace quenor::proto::wire
