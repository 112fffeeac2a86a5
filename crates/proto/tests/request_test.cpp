#include "support.hpp"

#include <quenor/proto/proto.hpp>

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::body_of;
using testing::decoder_text;
using testing::hex;
using testing::in_payload;
using testing::ld;

const std::string& PREFIX = testing::DECODE_PREFIX;

TEST(RequestBody, MembersMergeOrReplace) {
    struct Case {
        const char* content;
        std::optional<RequestBody> body;
    };
    const Case cases[] = {
        // Fields out of order, list elements in arrival order.
        {"2A 0B 22 01 62 0A 01 61 22 01 63 18 01", RestoreQuarantineRequest{"a", "", true, {"b", "c"}}},
        {"0A 03 0A 01 61 1A 03 0A 01 62", ScanFileRequest{"b"}},
        {"2A 06 0A 01 61 22 01 78 2A 06 0A 01 62 22 01 79",
         RestoreQuarantineRequest{"b", "", false, {"x", "y"}}},
        {"2A 06 0A 01 61 22 01 78 0A 03 0A 01 70 2A 03 22 01 79",
         RestoreQuarantineRequest{"", "", false, {"y"}}},
        {"EA 04 00", std::nullopt},
        {"C2 05 02 08 01", std::nullopt},
        {"2A 00", RestoreQuarantineRequest{}},
        {"12 05 08 01 12 01 61", EmptyRequest<2>{}},
        {"0A 05 4A 01 61 48 07", PingRequest{}},
        {"0A 04 4B 08 01 4C", PingRequest{}},
        {"92 04 03 12 01 61", SetFirewallRuleRequest{.enabled = "a"}},
        {"D2 02 0B 08 FF FF FF FF FF FF FF FF FF 01", SetUsbPolicyRequest{.mode = -1}},
        {"AA 05 09 0A 01 61 18 85 80 80 80 10", SetNetLimitRequest{"a", "", 5}},
        {"FA 01 0B 08 FF FF FF FF FF FF FF FF FF 01", GetScanFeedRequest{~0ULL}},
        {"B2 02 06 08 80 80 80 80 10", SetRealtimeRequest{true}},
        {"B2 02 02 08 00", SetRealtimeRequest{false}},
        {"DA 03 03 0A 01 FF", ImportProxyCertRequest{{0xFF}}},
        {"B2 03 07 22 01 61 22 00 18 01", SetProxyRequest{.port = 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body_of<Request>(c.content), c.body) << c.content;
    }
}

TEST(RequestBody, SecondRequestPayloadMergesIntoTheFirst) {
    const auto first = ld("52", hex("2A 06 0A 01 61 22 01 78"));
    auto same =
        decode_envelope(testing::cat(testing::cat(hex("08 01"), first), ld("52", hex("2A 03 22 01 79"))));
    ASSERT_TRUE(same);
    EXPECT_EQ(testing::request_body(*same),
              (RequestBody{RestoreQuarantineRequest{"a", "", false, {"x", "y"}}}));
    auto other =
        decode_envelope(testing::cat(testing::cat(hex("08 01"), first), ld("52", hex("0A 03 0A 01 70"))));
    ASSERT_TRUE(other);
    EXPECT_EQ(testing::request_body(*other), RequestBody{PingRequest{"p"}});
}

TEST(RequestBody, FailuresNameTheirFields) {
    struct Case {
        const char* content;
        std::string text;
    };
    const std::string tail = "Request.body: Envelope.payload: ";
    const Case cases[] = {
        {"28 01", tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"92 04 02 10 01",
         "SetFirewallRuleRequest.enabled: " + tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"B2 04 02 08 01",
         "SetScanResourcesRequest.mode: " + tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"8A 05 02 08 01",
         "SetScanRemediationRequest.mode: " + tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"D2 02 03 0A 01 61",
         "SetUsbPolicyRequest.mode: " + tail + "invalid wire type: LengthDelimited (expected Varint)"},
        {"B2 03 02 1A 00",
         "SetProxyRequest.port: " + tail + "invalid wire type: LengthDelimited (expected Varint)"},
        {"2A 09 0A 01 61", tail + "buffer underflow"},
        {"2A 02 00 00", tail + "invalid tag value: 0"},
        {"2A 01 0E", tail + "invalid wire type value: 6"},
        {"E2 03 03 0A 01 FF",
         "RemoveProxyCertRequest.id: " + tail + "invalid string value: data is not UTF-8 encoded"},
        {"2A 06 22 01 61 22 01 FF",
         "RestoreQuarantineRequest.more_ids: " + tail + "invalid string value: data is not UTF-8 encoded"},
        {"00", "Envelope.payload: invalid tag value: 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder_text(in_payload<Request>(c.content)), PREFIX + c.text) << c.content;
    }
}

TEST(RequestBody, NestingBudgetOfARequestMessage) {
    auto in_member = [](std::size_t depth) {
        return testing::cat(hex("08 01"), ld("52", ld("0A", testing::nested_groups(depth))));
    };
    EXPECT_EQ(decoder_text(in_member(98)), "ok");
    EXPECT_EQ(decoder_text(in_member(99)),
              PREFIX + "Request.body: Envelope.payload: recursion limit reached");
    auto in_empty = [](std::size_t depth) {
        return testing::cat(hex("08 01"), ld("52", ld("12", testing::nested_groups(depth))));
    };
    EXPECT_EQ(decoder_text(in_empty(98)), "ok");
    EXPECT_EQ(decoder_text(in_empty(99)), PREFIX + "Request.body: Envelope.payload: recursion limit reached");
}

} // namespace
} // namespace quenor::proto
