#include "support.hpp"

#include <quenor/proto/proto.hpp>

#include <gtest/gtest.h>

namespace quenor::proto {
namespace {

using testing::body_of;
using testing::decoder_text;
using testing::in_payload;

const std::string& PREFIX = testing::DECODE_PREFIX;

ScanResult result_of(std::string target, std::string data_version) {
    ScanResult r;
    r.target = std::move(target);
    r.data_version = std::move(data_version);
    return r;
}

TEST(ResponseBody, Values) {
    GetStatusResponse two_modules;
    two_modules.modules = {ModuleStatus{"a", "", 0, ""}, ModuleStatus{"b", "", 0, ""}};
    ScanResult hashes_merged;
    hashes_merged.hashes = Hashes{{0x02}, {0x03}, {}};
    GetScanStatusResponse zones;
    zones.queue = {QueuedScan{.zones = {"a", "", "c"}}};
    RealtimeStatus drives;
    drives.enabled = true;
    drives.usb_drives = {"a", "b"};
    FirewallRules rules;
    rules.rules = {FirewallRuleDetail{.quenor = true}};
    rules.total = 1;
    NetUsage history;
    history.history = {NetPoint{10, 20}, NetPoint{0, 0}};

    struct Case {
        const char* content;
        std::optional<ResponseBody> body;
    };
    const Case cases[] = {
        {"12 08 0A 01 6E 12 01 76 18 01", PingResponse{"n", "v", 1}},
        {"12 03 0A 01 61 7A 02 08 01", TestReputationResponse{true, ""}},
        {"12 03 0A 01 61 12 03 12 01 62", PingResponse{"a", "b", 0}},
        {"12 03 0A 01 61 12 03 0A 01 62", PingResponse{"b", "", 0}},
        {"1A 05 0A 03 0A 01 61 1A 05 0A 03 0A 01 62", two_modules},
        {"22 05 0A 03 12 01 61 22 05 0A 03 5A 01 62", ScanFileResponse{result_of("a", "b")}},
        {"22 11 0A 0F 1A 03 0A 01 01 1A 03 0A 01 02 1A 03 12 01 03", ScanFileResponse{hashes_merged}},
        {"12 00 32 00", Empty{}},
        {"32 00 12 00", PingResponse{}},
        {"32 05 08 01 12 01 61", Empty{}},
        {"DA 02 01 00 93 03 08 01 94 03", std::nullopt},
        {"12 03 0A 01 61 D8 02 01", PingResponse{"a", "", 0}},
        {"22 00", ScanFileResponse{}},
        {"22 02 0A 00", ScanFileResponse{ScanResult{}}},
        {"52 02 48 00", GetUpdateStatusResponse{.signature_count = 0}},
        {"52 04 48 00 48 05", GetUpdateStatusResponse{.signature_count = 5}},
        {"8A 01 08 10 01 12 02 02 03 10 04", GetActivityResponse{{}, {1, 2, 3, 4}, 0}},
        {"8A 01 0D 10 FF FF FF FF FF FF FF FF FF 01 12 00", GetActivityResponse{{}, {0xFFFFFFFFu}, 0}},
        {"8A 01 08 0A 00 10 01 10 02 18 05", GetActivityResponse{{ActivityEntry{}}, {1, 2}, 5}},
        {"42 02 10 02", StartScanResponse{"", true, ""}},
        {"4A 0B BA 01 08 22 01 61 22 00 22 01 63", zones},
        {"AA 01 0D 08 FF FF FF FF FF FF FF FF FF 01 10 01", UsbPolicy{-1, true, false, false, false}},
        {"9A 01 08 0A 06 0A 01 74 30 AC 02", TargetsResponse{{Target{.id = "t", .size = 300}}}},
        {"9A 01 00", TargetsResponse{}},
        {"9A 01 04 0A 00 0A 00", TargetsResponse{{Target{}, Target{}}}},
        {"9A 01 08 0A 06 0A 01 74 98 06 01", TargetsResponse{{Target{.id = "t"}}}},
        {"8A 02 06 0A 02 58 01 10 01", rules},
        {"B2 01 08 10 81 80 80 80 10 08 02", WebProtection{true, 1, 0, 0}},
        {"A2 01 0A 82 01 01 61 08 01 82 01 01 62", drives},
        {"A2 01 04 08 01 08 00", RealtimeStatus{}},
        {"82 02 06 0A 04 12 02 FF 00", Diagnostics{{DiagnosticFile{"", {0xFF, 0x00}}}}},
        {"CA 02 08 22 04 08 0A 10 14 22 00", history},
        {"D2 02 04 0A 02 7B 7D", PerfHealth{"{}"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(body_of<Response>(c.content), c.body) << c.content;
    }
}

TEST(ResponseBody, FailuresNameEveryLevel) {
    const std::string tail = "Response.body: Envelope.payload: ";
    const std::string utf8 = "invalid string value: data is not UTF-8 encoded";
    struct Case {
        const char* content;
        std::string text;
    };
    const Case cases[] = {
        {"9A 01 05 0A 03 0A 01 FF", "Target.id: TargetsResponse.items: " + tail + utf8},
        {"A2 01 02 80 01",
         "RealtimeStatus.usb_drives: " + tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"A2 01 06 8A 01 03 12 01 61", "UsbPending.threats: RealtimeStatus.usb_pending: " + tail +
                                           "invalid wire type: LengthDelimited (expected Varint)"},
        {"AA 01 03 0A 01 61",
         "UsbPolicy.mode: " + tail + "invalid wire type: LengthDelimited (expected Varint)"},
        {"9A 01 03 0A 01 00", "TargetsResponse.items: " + tail + "invalid tag value: 0"},
        {"9A 01 02 0A 05", "TargetsResponse.items: " + tail + "buffer underflow"},
        {"82 02 05 0A 03 0A 01 FF", "DiagnosticFile.name: Diagnostics.files: " + tail + utf8},
        {"CA 02 0E 22 0C 08 FF FF FF FF FF FF FF FF FF FF 01",
         "NetPoint.down: NetUsage.history: " + tail + "invalid varint"},
        {"9A 01 02 08 01",
         "TargetsResponse.items: " + tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"9A 01 06 0A 03 0A 02 61 62", "TargetsResponse.items: " + tail + "delimited length exceeded"},
        {"12 00 7A 02 0A 00",
         "TestReputationResponse.ok: " + tail + "invalid wire type: LengthDelimited (expected Varint)"},
        {"10 00", tail + "invalid wire type: Varint (expected LengthDelimited)"},
        {"00", "Envelope.payload: invalid tag value: 0"},
        {"12 02 00 00", tail + "invalid tag value: 0"},
        {"22 07 0A 05 3A 03 2A 01 00", "Evidence.severity: ScanResult.evidence: ScanFileResponse.result: " +
                                           tail + "invalid wire type: LengthDelimited (expected Varint)"},
        {"22 06 0A 04 1A 02 18 00", "Hashes.md5: ScanResult.hashes: ScanFileResponse.result: " + tail +
                                        "invalid wire type: Varint (expected LengthDelimited)"},
        {"8A 01 04 12 02 01 80", "GetActivityResponse.threats_per_day: " + tail + "invalid varint"},
        {"8A 01 04 12 01 80 01",
         "GetActivityResponse.threats_per_day: " + tail + "delimited length exceeded"},
        {"8A 01 02 11 00", "GetActivityResponse.threats_per_day: " + tail +
                               "invalid wire type: SixtyFourBit (expected Varint)"},
        {"4A 0A BA 01 07 22 05 61 62 63 64 FF",
         "QueuedScan.zones: GetScanStatusResponse.queue: " + tail + utf8},
        {"52 02 4A 00", "GetUpdateStatusResponse.signature_count: " + tail +
                            "invalid wire type: LengthDelimited (expected Varint)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decoder_text(in_payload<Response>(c.content)), PREFIX + c.text) << c.content;
    }
}

TEST(ResponseBody, DecodedValueIsWrittenBackTheSame) {
    const auto in = in_payload<Response>("AA 01 0D 08 FF FF FF FF FF FF FF FF FF 01 10 01");
    auto value = decode_envelope(in);
    ASSERT_TRUE(value);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(value->payload && value->payload->is<Response>());
    encode_response_body(*value->payload->get_if<Response>(), out);
    EXPECT_EQ(testing::to_hex(out), "AA 01 0D 08 FF FF FF FF FF FF FF FF FF 01 10 01");
}

} // namespace
} // namespace quenor::proto
