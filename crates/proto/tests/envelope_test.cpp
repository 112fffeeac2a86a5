#include "support.hpp"

#include <quenor/proto/proto.hpp>

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::decode_text;
using testing::decoder_text;
using testing::hex;
using testing::ld;
using testing::nested_groups;

const std::string& PREFIX = testing::DECODE_PREFIX;

TEST(DecodeEnvelope, SizeLimitIsCheckedBeforeDecoding) {
    // 08 01, then an unknown length-delimited field filling the input to exactly the limit.
    std::vector<std::uint8_t> at_limit = hex("08 01 7A");
    const std::size_t content = MAX_ENVELOPE_BYTES - at_limit.size() - 3;
    at_limit.push_back(static_cast<std::uint8_t>(content | 0x80));
    at_limit.push_back(static_cast<std::uint8_t>((content >> 7) | 0x80));
    at_limit.push_back(static_cast<std::uint8_t>(content >> 14));
    at_limit.resize(MAX_ENVELOPE_BYTES, 0x61);
    auto ok = decode_envelope(at_limit);
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->schema_version, 1u);

    // Zero bytes would fail as field number 0 if anything were read.
    const std::vector<std::uint8_t> over(MAX_ENVELOPE_BYTES + 1, 0);
    auto r = decode_envelope(over);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (CodecError{CodecError::TooLarge{1048577, 1048576}}));
    EXPECT_EQ(r.error().text(), "mensaje de 1048577 bytes excede el máximo de 1048576");
}

TEST(DecodeEnvelope, SchemaVersionIsCheckedAfterDecoding) {
    struct Case {
        const char* input;
        std::string text;
    };
    const Case cases[] = {
        {"", "versión de esquema 0 demasiado antigua (mínima soportada: 1)"},
        {"08 00", "versión de esquema 0 demasiado antigua (mínima soportada: 1)"},
        {"08 02", "versión de esquema 2 más nueva que la soportada (1)"},
        {"08 FF FF FF FF 0F", "versión de esquema 4294967295 más nueva que la soportada (1)"},
        // Version 2 and then a malformed field: the decoding failure wins.
        {"08 02 0A", "mensaje malformado: " + PREFIX +
                         "Envelope.schema_version: invalid wire type: LengthDelimited (expected Varint)"},
        // 4294967297 keeps its low 32 bits.
        {"08 81 80 80 80 10", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_text(hex(c.input)), c.text) << c.input;
    }
    auto old = decode_envelope({});
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error(), (CodecError{CodecError::SchemaTooOld{0}}));
    auto newer = decode_envelope(hex("08 02"));
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error(), (CodecError{CodecError::SchemaTooNew{2}}));
}

TEST(DecodeEnvelope, DecoderDescriptionsAndContext) {
    struct Case {
        const char* input;
        std::string text;
    };
    const Case cases[] = {
        {"08 01 52 05 0A 00", "Envelope.payload: buffer underflow"},
        {"0E", "invalid wire type value: 6"},
        {"0F", "invalid wire type value: 7"},
        {"00", "invalid tag value: 0"},
        {"80 80 80 80 10", "invalid key value: 4294967296"},
        {"80", "invalid varint"},
        {"08", "Envelope.schema_version: invalid varint"},
        {"08 FF FF FF FF FF FF FF FF FF 02", "Envelope.schema_version: invalid varint"},
        {"08 01 0B", "Envelope.schema_version: invalid wire type: StartGroup (expected Varint)"},
        {"08 01 11", "Envelope.request_id: invalid wire type: SixtyFourBit (expected Varint)"},
        {"08 01 5D", "Envelope.payload: invalid wire type: ThirtyTwoBit (expected LengthDelimited)"},
        {"08 01 24", "unexpected end group tag"},
        {"08 01 23 2C", "unexpected end group tag"},
        {"08 01 23", "invalid varint"},
        {"08 01 79 00 00 00", "buffer underflow"},
        {"08 01 7D 00 00 00", "buffer underflow"},
        {"08 01 7A 02 00", "buffer underflow"},
        // A reply member runs past the end of its Response but not past the input.
        {"08 01 5A 02 12 03 0A 01 61", "Envelope.payload: delimited length exceeded"},
        {"08 01 5A 06 C2 01 03 12 01 FF", "SiteVerdict.reason: Response.body: Envelope.payload: invalid "
                                          "string value: data is not UTF-8 encoded"},
        // Skipped: an unknown varint, a group opened and closed, unknown fixed-width fields.
        {"08 01 A8 02 01", "ok"},
        {"08 01 23 24", "ok"},
        {"08 01 23 08 01 1A 01 61 2B 2C 24 79 00 00 00 00 00 00 00 00 7D 00 00 00 00", "ok"},
    };
    for (const auto& c : cases) {
        const std::string expected = c.text == "ok" ? "ok" : PREFIX + c.text;
        EXPECT_EQ(decoder_text(hex(c.input)), expected) << c.input;
    }
    auto skipped = decode_envelope(hex("08 01 A8 02 01"));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(*skipped, (Envelope{1, 0, std::nullopt}));
}

TEST(DecodeEnvelope, PayloadMembersReplaceOrMerge) {
    auto later_kind = decode_envelope(hex("08 01 5A 00 62 00"));
    ASSERT_TRUE(later_kind);
    EXPECT_EQ(later_kind->payload, Payload{Event{}});

    // A Response with PingResponse, then one with TestReputationResponse {ok true}.
    auto other_member = decode_envelope(hex("08 01 5A 02 12 00 5A 04 7A 02 08 01"));
    ASSERT_TRUE(other_member);
    EXPECT_EQ(other_member->payload, (Payload{Response{TestReputationResponse{true, ""}}}));

    auto same_member = decode_envelope(hex("08 01 5A 05 12 03 0A 01 61 5A 05 12 03 12 01 62"));
    ASSERT_TRUE(same_member);
    EXPECT_EQ(same_member->payload, (Payload{Response{PingResponse{"a", "b", 0}}}));

    // Request, then a Response that fails: nothing is returned.
    EXPECT_EQ(decoder_text(hex("08 01 52 00 5A 02 10 00")),
              PREFIX +
                  "Response.body: Envelope.payload: invalid wire type: Varint (expected LengthDelimited)");
}

TEST(DecodeEnvelope, NestingBudget) {
    auto envelope = [](std::vector<std::uint8_t> rest) { return testing::cat(hex("08 01"), rest); };
    auto in_body = [&](std::size_t depth) { return envelope(ld("5A", ld("9A 01", nested_groups(depth)))); };
    auto in_element = [&](std::size_t depth) {
        return envelope(ld("5A", ld("9A 01", ld("0A", nested_groups(depth)))));
    };
    const std::string limit = "recursion limit reached";
    EXPECT_EQ(decoder_text(envelope(nested_groups(100))), "ok");
    EXPECT_EQ(decoder_text(envelope(nested_groups(101))), PREFIX + limit);
    EXPECT_EQ(decoder_text(in_body(98)), "ok");
    EXPECT_EQ(decoder_text(in_body(99)), PREFIX + "Response.body: Envelope.payload: " + limit);
    EXPECT_EQ(decoder_text(in_element(97)), "ok");
    EXPECT_EQ(decoder_text(in_element(98)),
              PREFIX + "TargetsResponse.items: Response.body: Envelope.payload: " + limit);
    // A scalar inside the innermost group counts as one level more.
    auto with_scalar = envelope(std::vector<std::uint8_t>(100, 0x6B));
    with_scalar.insert(with_scalar.end(), {0x08, 0x01});
    with_scalar.insert(with_scalar.end(), 100, 0x6C);
    EXPECT_EQ(decoder_text(with_scalar), PREFIX + limit);
}

} // namespace
} // namespace quenor::proto
