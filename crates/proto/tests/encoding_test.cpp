#include "support.hpp"

#include <quenor/proto/proto.hpp>
#include <quenor/rt/fatal.hpp>

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::decode_text;
using testing::encode;
using testing::event_envelope;
using testing::hex;
using testing::request_envelope;
using testing::response_envelope;
using testing::to_hex;

struct Frame {
    const char* content;
    Envelope value;
    const char* bytes;
};

// Written exactly so, and read back to the same value.
void expect_both_ways(const Frame& f) {
    SCOPED_TRACE(f.content);
    const auto bytes = encode(f.value);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(f.bytes)));
    EXPECT_EQ(envelope_encoded_len(f.value), bytes.size());
    // Decoded without the version check: some values carry schema_version 0.
    auto back = wire::decode_envelope_fields(bytes);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, f.value);
    EXPECT_EQ(to_hex(encode(*back)), to_hex(bytes));
}

TEST(SiteMessages, HostFramesAreWrittenExactlyAndReadBack) {
    const Frame frames[] = {
        {"blocklist 2000", request_envelope(GetWebBlocklistRequest{2000}),
         "08 01 10 01 52 06 CA 03 03 08 D0 0F"},
        {"blocklist 0", request_envelope(GetWebBlocklistRequest{0}), "08 01 10 01 52 03 CA 03 00"},
        {"check with browser", request_envelope(CheckSiteRequest{"a.b", "x"}),
         "08 01 10 01 52 0B FA 02 08 0A 03 61 2E 62 12 01 78"},
        {"check without browser", request_envelope(CheckSiteRequest{"a.b", ""}),
         "08 01 10 01 52 08 FA 02 05 0A 03 61 2E 62"},
        {"once", request_envelope(AllowSiteOnceRequest{"a.b", 30}),
         "08 01 10 01 52 0A 82 03 07 0A 03 61 2E 62 10 1E"},
        {"acknowledgement", response_envelope(Empty{}), "08 01 10 01 5A 02 32 00"},
        {"verdict", response_envelope(SiteVerdict{true, "x"}), "08 01 10 01 5A 08 C2 01 05 08 01 12 01 78"},
        {"blocklist reply", response_envelope(WebBlocklist{{"x.y"}}),
         "08 01 10 01 5A 08 EA 01 05 0A 03 78 2E 79"},
        {"error 5", response_envelope(ErrorResponse{5, "no"}), "08 01 10 01 5A 08 0A 06 08 05 12 02 6E 6F"},
        {"error -1", response_envelope(ErrorResponse{-1, "x"}),
         "08 01 10 01 5A 10 0A 0E 08 FF FF FF FF FF FF FF FF FF 01 12 01 78"},
        {"verdict defaults", response_envelope(SiteVerdict{}), "08 01 10 01 5A 03 C2 01 00"},
        {"empty blocklist", response_envelope(WebBlocklist{}), "08 01 10 01 5A 03 EA 01 00"},
        {"reply with request id 0", response_envelope(SiteVerdict{true, "x"}, 0),
         "08 01 5A 08 C2 01 05 08 01 12 01 78"},
    };
    for (const auto& f : frames) {
        expect_both_ways(f);
    }
}

TEST(SiteMessages, RequestMemberEncodersWriteTheBodyField) {
    std::vector<std::uint8_t> out = {0xEE};
    encode_check_site_request(CheckSiteRequest{"a.b", "x"}, out);
    encode_allow_site_once_request(AllowSiteOnceRequest{"a.b", 30}, out);
    encode_get_web_blocklist_request(GetWebBlocklistRequest{2000}, out);
    encode_empty_request_2(out);
    encode_empty_request_86(out);
    EXPECT_EQ(to_hex(out),
              "EE FA 02 08 0A 03 61 2E 62 12 01 78 82 03 07 0A 03 61 2E 62 10 1E CA 03 03 08 D0 0F "
              "12 00 B2 05 00");
}

TEST(SiteMessages, LenientReading) {
    const auto verdict = decode_envelope(hex("08 01 10 01 5A 05 C2 01 02 08 02"));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(testing::response_body(*verdict), (ResponseBody{SiteVerdict{true, ""}}));

    const auto ack = decode_envelope(hex("08 01 10 01 5A 04 32 02 08 01"));
    ASSERT_TRUE(ack);
    EXPECT_EQ(testing::response_body(*ack), ResponseBody{Empty{}});

    EXPECT_EQ(decode_text(hex("08 01 10 01 5A 05 EA 01 02 08 01")),
              "mensaje malformado: failed to decode Protobuf message: WebBlocklist.domains: Response.body: "
              "Envelope.payload: invalid wire type: Varint (expected LengthDelimited)");
}

TEST(Encoding, CanonicalForm) {
    const Frame frames[] = {
        {"no payload", Envelope{1, 1, std::nullopt}, "08 01 10 01"},
        {"request without body", Envelope{1, 1, Payload{Request{}}}, "08 01 10 01 52 00"},
        {"defaults everywhere", Envelope{0, 0, Payload{Request{PingRequest{}}}}, "52 02 0A 00"},
        {"request id 2^63", Envelope{1, 1ULL << 63, Payload{Request{PingRequest{}}}},
         "08 01 10 80 80 80 80 80 80 80 80 80 01 52 02 0A 00"},
        {"empty member 2", request_envelope(EmptyRequest<2>{}), "08 01 10 01 52 02 12 00"},
        {"empty member 16", request_envelope(EmptyRequest<16>{}), "08 01 10 01 52 03 82 01 00"},
        {"negative int32", request_envelope(SetPolicyRequest{-1, {}}),
         "08 01 10 01 52 0D 42 0B 08 FF FF FF FF FF FF FF FF FF 01"},
        {"uint32 max", response_envelope(PingResponse{"", "", 0xFFFFFFFFu}),
         "08 01 10 01 5A 08 12 06 18 FF FF FF FF 0F"},
        {"packed with an empty entry", response_envelope(GetActivityResponse{{ActivityEntry{}}, {1, 2}, 5}),
         "08 01 10 01 5A 0B 8A 01 08 0A 00 12 02 01 02 18 05"},
        {"packed zero and 300", response_envelope(GetActivityResponse{{}, {1, 0, 300}, 0}),
         "08 01 10 01 5A 09 8A 01 06 12 04 01 00 AC 02"},
        {"optional present at 0",
         response_envelope(GetUpdateStatusResponse{.checking = true, .signature_count = 0}),
         "08 01 10 01 5A 06 52 04 08 01 48 00"},
        {"optional absent", response_envelope(GetUpdateStatusResponse{.checking = true}),
         "08 01 10 01 5A 04 52 02 08 01"},
        {"result absent", response_envelope(ScanFileResponse{}), "08 01 10 01 5A 02 22 00"},
        {"result present", response_envelope(ScanFileResponse{ScanResult{}}),
         "08 01 10 01 5A 04 22 02 0A 00"},
        {"hashes present", response_envelope(ScanFileResponse{ScanResult{.hashes = Hashes{}}}),
         "08 01 10 01 5A 06 22 04 0A 02 1A 00"},
        {"empty text element", response_envelope(WebBlocklist{{"", "x"}}),
         "08 01 10 01 5A 08 EA 01 05 0A 00 0A 01 78"},
        {"response without body", Envelope{1, 1, Payload{Response{}}}, "08 01 10 01 5A 00"},
        {"scan progress defaults", event_envelope(ScanProgress{}), "08 01 10 01 62 02 0A 00"},
        {"threat detected", event_envelope(ThreatDetected{"t", -1, "n"}),
         "08 01 10 01 62 13 12 11 0A 01 74 10 FF FF FF FF FF FF FF FF FF 01 1A 01 6E"},
        {"event without body", Envelope{1, 1, Payload{Event{}}}, "08 01 10 01 62 00"},
        {"varint64 all bits", request_envelope(GetScanFeedRequest{~0ULL}),
         "08 01 10 01 52 0E FA 01 0B 08 FF FF FF FF FF FF FF FF FF 01"},
        {"field above 15", response_envelope(GetScanStatusResponse{.current_zone = 1}),
         "08 01 10 01 5A 05 4A 03 88 01 01"},
    };
    for (const auto& f : frames) {
        expect_both_ways(f);
    }
}

TEST(Encoding, LongTextAndFieldOrder) {
    const auto ping = encode(request_envelope(PingRequest{std::string(200, 'a')}));
    EXPECT_EQ(ping.size(), 213u);
    EXPECT_EQ(to_hex({ping.begin(), ping.begin() + 13}), "08 01 10 01 52 CE 01 0A CB 01 0A C8 01");

    SetProxyRequest proxy;
    proxy.host = "h";
    proxy.enabled = true;
    EXPECT_EQ(to_hex(encode(request_envelope(proxy))), "08 01 10 01 52 08 B2 03 05 08 01 12 01 68");
}

TEST(Encoding, NonCanonicalInputComesBackCanonical) {
    // threats_per_day as three varint fields, an over-long varint, a field sent twice.
    const auto in = hex("08 81 00 10 01 5A 0D 8A 01 0A 10 01 10 02 10 03 18 09 18 05");
    auto value = decode_envelope(in);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(to_hex(encode(*value)), "08 01 10 01 5A 0A 8A 01 07 12 03 01 02 03 18 05");
}

TEST(Encoding, ContainerLengthsAndBodyEncoders) {
    EXPECT_EQ(request_encoded_len(Request{}), 0u);
    EXPECT_EQ(request_encoded_len(Request{EmptyRequest<14>{}}), 2u);
    EXPECT_EQ(request_encoded_len(Request{EmptyRequest<17>{}}), 3u);
    EXPECT_EQ(response_encoded_len(Response{}), 0u);
    EXPECT_EQ(response_encoded_len(Response{Empty{}}), 2u);
    EXPECT_EQ(event_encoded_len(Event{}), 0u);
    EXPECT_EQ(event_encoded_len(Event{ScanProgress{"a", 1, 2}}), 9u);

    std::vector<std::uint8_t> out;
    encode_response_body(Response{}, out);
    encode_event_body(Event{}, out);
    EXPECT_TRUE(out.empty());
    encode_response_body(Response{SiteVerdict{true, ""}}, out);
    encode_event_body(Event{ThreatDetected{"t", 0, ""}}, out);
    EXPECT_EQ(to_hex(out), "C2 01 02 08 01 12 03 0A 01 74");
}

// Every encoder hands what it wrote to check_written with the length it computed first. Any
// other count means the bytes already run past the buffer it grew, or leave some of it unwritten:
// the process ends there, before anything is sent.
TEST(EncodingDeathTest, WrittenCountOtherThanTheComputedLengthIsTheFatalEnd) {
#ifdef _WIN32
    const auto fatal_status = ::testing::ExitedWithCode(static_cast<int>(rt::FATAL_EXIT_STATUS));
#else
    const auto fatal_status = ::testing::ExitedWithCode(static_cast<int>(rt::FATAL_EXIT_STATUS & 0xFF));
#endif
    std::uint8_t buffer[8] = {};
    wire::check_written(buffer + 4, buffer, 4);
    for (std::uint64_t computed : {3, 5}) {
        EXPECT_EXIT(wire::check_written(buffer + 4, buffer, computed), fatal_status,
                    "encoded length mismatch")
            << computed;
    }
}

} // namespace
} // namespace quenor::proto
