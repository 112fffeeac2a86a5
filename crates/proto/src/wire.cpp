#include "wire.hpp"

#include <new>

namespace quenor::proto::wire {

std::uint8_t* grow(std::vector<std::uint8_t>& out, std::uint64_t n) {
    const std::size_t old = out.size();
    if (n > out.max_size() - old) {
        rt::fatal("encoded message too large");
    }
    try {
        out.resize(old + static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
        rt::fatal("out of memory");
    }
    return out.data() + old;
}

void check_written(const std::uint8_t* end, const std::uint8_t* start, std::uint64_t n) {
    if (static_cast<std::uint64_t>(end - start) != n) {
        rt::fatal("encoded length mismatch");
    }
}

namespace {

const std::uint8_t* scan_varint(const std::uint8_t* p, const std::uint8_t* limit, std::uint64_t& v) {
    v = 0;
    for (unsigned shift = 0; p < limit && shift < 64; shift += 7) {
        const std::uint8_t b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (b < 0x80) {
            return p;
        }
    }
    return nullptr;
}

} // namespace

std::size_t count_field(const std::uint8_t* p, const std::uint8_t* limit, std::uint64_t key) {
    std::size_t count = 0;
    while (p < limit) {
        std::uint64_t k = 0;
        std::uint64_t v = 0;
        p = scan_varint(p, limit, k);
        if (p == nullptr) {
            break;
        }
        count += k == key ? 1 : 0;
        switch (k & 7) {
        case VARINT: p = scan_varint(p, limit, v); break;
        case 1: p = limit - p >= 8 ? p + 8 : nullptr; break;
        case 5: p = limit - p >= 4 ? p + 4 : nullptr; break;
        case LENGTH_DELIMITED:
            p = scan_varint(p, limit, v);
            p = p != nullptr && v <= static_cast<std::uint64_t>(limit - p) ? p + v : nullptr;
            break;
        default: p = nullptr;
        }
        if (p == nullptr) {
            break;
        }
    }
    return count;
}

const std::uint8_t* Reader::varint_slow(const std::uint8_t* p, std::uint64_t& v) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 10; ++i) {
        if (p >= end_) {
            return fail(INVALID_VARINT);
        }
        const std::uint8_t b = *p++;
        if (i == 9 && b > 1) {
            return fail(INVALID_VARINT);
        }
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) {
            v = value;
            return p;
        }
    }
    return fail(INVALID_VARINT);
}

const std::uint8_t* Reader::key_slow(const std::uint8_t* p, std::uint32_t& field, std::uint32_t& wire_type) {
    std::uint64_t k = 0;
    p = varint(p, k);
    if (p == nullptr) {
        return nullptr;
    }
    if (k > 0xFFFFFFFFULL) {
        error_.description = std::string(INVALID_KEY_VALUE) + std::to_string(k);
        return nullptr;
    }
    if ((k & 7) > 5) {
        error_.description = std::string(INVALID_WIRE_TYPE_VALUE) + std::to_string(k & 7);
        return nullptr;
    }
    if ((k >> 3) == 0) {
        return fail(INVALID_TAG_VALUE);
    }
    field = static_cast<std::uint32_t>(k >> 3);
    wire_type = static_cast<std::uint32_t>(k & 7);
    return p;
}

std::nullptr_t Reader::wrong_wire_type(std::uint32_t got, std::uint32_t expected, std::string_view message,
                                       std::string_view field) {
    error_.description = "invalid wire type: ";
    error_.description += WIRE_TYPE_NAMES[got];
    error_.description += " (expected ";
    error_.description += WIRE_TYPE_NAMES[expected];
    error_.description += ")";
    return at(message, field);
}

const std::uint8_t* Reader::packed_uint32(const std::uint8_t* p, std::vector<std::uint32_t>& out) {
    const std::uint8_t* limit = nullptr;
    p = length(p, limit);
    if (p == nullptr) {
        return nullptr;
    }
    while (p < limit) {
        std::uint64_t v = 0;
        p = varint(p, v);
        if (p == nullptr) {
            return nullptr;
        }
        out.push_back(static_cast<std::uint32_t>(v));
    }
    return check_end(p, limit);
}

const std::uint8_t* Reader::skip(const std::uint8_t* p, std::uint32_t field, std::uint32_t wire_type,
                                 std::uint32_t budget) {
    if (budget == 0) {
        return fail(RECURSION_LIMIT);
    }
    switch (wire_type) {
    case VARINT: {
        std::uint64_t v = 0;
        return varint(p, v);
    }
    case 1:
    case 5: {
        const std::ptrdiff_t width = wire_type == 1 ? 8 : 4;
        if (end_ - p < width) {
            return fail(BUFFER_UNDERFLOW);
        }
        return p + width;
    }
    case LENGTH_DELIMITED: {
        const std::uint8_t* limit = nullptr;
        p = length(p, limit);
        return p == nullptr ? nullptr : limit;
    }
    case START_GROUP:
        for (;;) {
            std::uint32_t inner = 0;
            std::uint32_t inner_type = 0;
            p = key(p, inner, inner_type);
            if (p == nullptr) {
                return nullptr;
            }
            if (inner_type == END_GROUP) {
                if (inner != field) {
                    return fail(UNEXPECTED_END_GROUP);
                }
                return p;
            }
            p = skip(p, inner, inner_type, budget - 1);
            if (p == nullptr) {
                return nullptr;
            }
        }
    default: return fail(UNEXPECTED_END_GROUP);
    }
}

const std::uint8_t* Reader::skip_message(const std::uint8_t* p, std::uint32_t budget) {
    const std::uint8_t* limit = nullptr;
    p = length(p, limit);
    while (p != nullptr && p < limit) {
        std::uint32_t field = 0;
        std::uint32_t wire_type = 0;
        p = key(p, field, wire_type);
        if (p != nullptr) {
            p = skip(p, field, wire_type, budget);
        }
    }
    return p == nullptr ? nullptr : check_end(p, limit);
}

} // namespace quenor::proto::wire
