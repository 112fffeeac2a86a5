#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quenor/harness/harness.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/proto/proto.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/wtf8.hpp"
#include "service.hpp"

namespace quenor {
namespace {

std::string prefix(std::uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
            static_cast<char>(n >> 24)};
}

std::string frame(std::string_view text) {
    return prefix(static_cast<std::uint32_t>(text.size())) + std::string(text);
}

const std::string ACK = "08000000 08011001 5A023200";

// Runs the host (or its probe) on `input` and checks that it ended by itself, silently, with
// status 0.
std::string host(std::string input, std::string_view program = "quenor_nmhost") {
    harness::RunOptions options;
    options.stdin_bytes = std::move(input);
    auto result =
        harness::run(harness::program_path(program), {"--ignored", "chrome-extension://x/"}, options);
    EXPECT_EQ(result.status, 0u);
    EXPECT_EQ(result.err, "");
    return result.out;
}

TEST(Nmhost, FramingWithoutTheService) {
    std::string largest = "{}";
    largest += std::string(4096 - largest.size(), ' ');
    const std::string out = host(std::string("\x02\x00\x00\x00{}", 6) + prefix(0) + frame(largest) +
                                 prefix(4097) + std::string(4097, ' ') + frame("{}"));
    EXPECT_EQ(out, std::string("\x27\x00\x00\x00", 4) + R"({"ok":false,"error":"sitio no válido"})" +
                       std::string("\x29\x00\x00\x00", 4) + R"({"ok":false,"error":"mensaje no válido"})" +
                       std::string("\x27\x00\x00\x00", 4) + R"({"ok":false,"error":"sitio no válido"})");
}

TEST(Nmhost, ServiceNotRunning) {
    EXPECT_EQ(
        host(frame(R"({"op":"check","host":"a.b","id":1})")),
        frame(R"({"ok":false,"error":"sin conexión con Quenor: )" + rt::os_error_text(2) + R"(","id":1})"));
}

TEST(Nmhost, DemoServiceAnswersTheThreeOperations) {
    const std::string record = e2e::temp_path("record");
    e2e::Service service(ipc::service_endpoint(), {"--count", "4", "--record", record});
    ASSERT_TRUE(service.wait_ready());
    const std::string out = host(
        frame(R"({"op":"check","host":"malware.example","browser":"Navegador de prueba","id":"x"})") +
        frame(R"({"op":"once","host":"a.b","id":null})") +
        frame(R"({"op":"blocklist","max":2,"id":[1.0,"a\/b"]})") + frame(R"({"op":"check","host":"a.b"})"));
    EXPECT_EQ(out,
              frame(R"({"ok":true,"block":true,"reason":"sitio bloqueado por la protección web: )"
                    R"(malware.example figura en la lista","id":"x"})") +
                  frame(R"({"ok":true,"id":null})") +
                  frame(R"({"ok":true,"domains":["malware.example","phishing.example"],"id":[1.0,"a/b"]})") +
                  frame(R"({"ok":true,"block":false,"reason":""})"));
    EXPECT_EQ(service.finish().status, 0u);

    auto recorded = rt::read_file(record);
    ASSERT_TRUE(recorded);
    const auto lines = harness::lines_of(*recorded);
    ASSERT_EQ(lines.size(), 4u);
    // The browser's name cut to 16 characters; `once` with its default of 30 minutes.
    EXPECT_EQ(lines[0], "2C000000080110015226FA02230A0F6D616C776172652E6578616D706C6512104E6176656761646F72"
                        "20646520707275");
    EXPECT_EQ(lines[1], "1000000008011001520A8203070A03612E62101E");
    EXPECT_EQ(lines[2], "0B000000080110015205CA03020802");
}

TEST(Nmhost, ServiceRefusalAndUnexpectedAnswer) {
    e2e::Service service(
        ipc::service_endpoint(),
        {"--count", "2", "--reply", "0E000000 08011001 5A08 0A06 0805 12026E6F", "--reply", ACK});
    ASSERT_TRUE(service.wait_ready());
    EXPECT_EQ(host(frame(R"({"op":"check","host":"a.b","id":7})") + frame(R"({"op":"check","host":"a.b"})")),
              frame(R"({"ok":false,"error":"no","id":7})") +
                  frame(R"({"ok":false,"error":"respuesta inesperada del servicio"})"));
    EXPECT_EQ(service.finish().status, 0u);
}

// The longest stay there is: far beyond what the service's clock can count, not a stay in the past.
TEST(Nmhost, LongestOnceLetsTheSiteThrough) {
    e2e::Service service(ipc::service_endpoint(), {"--count", "2"});
    ASSERT_TRUE(service.wait_ready());
    EXPECT_EQ(host(frame(R"({"op":"once","host":"malware.example","minutes":4294967295})") +
                   frame(R"({"op":"check","host":"malware.example"})")),
              frame(R"({"ok":true})") + frame(R"({"ok":true,"block":false,"reason":""})"));
    EXPECT_EQ(service.finish().status, 0u);
}

TEST(Nmhost, ReplyTooLargeForTheBrowser) {
    // 61000 domains of 15 bytes: a frame within the service's limit, a reply beyond the browser's.
    proto::Envelope envelope{proto::SCHEMA_VERSION, 1, proto::Response{}};
    proto::WebBlocklist list;
    for (int i = 0; i < 61000; ++i) {
        list.domains.push_back("sitio-" + std::to_string(10000 + i) + ".net");
    }
    envelope.payload->get_if<proto::Response>()->body = std::move(list);
    std::vector<std::uint8_t> encoded;
    proto::encode_envelope(envelope, encoded);
    ASSERT_EQ(encoded.size(), 1037013u);
    const std::string reply = e2e::temp_path("reply");
    ASSERT_TRUE(rt::write_file(reply, prefix(static_cast<std::uint32_t>(encoded.size())) +
                                          std::string(encoded.begin(), encoded.end())));

    e2e::Service service(ipc::service_endpoint(), {"--count", "2", "--reply-file", reply, "--reply", ACK});
    ASSERT_TRUE(service.wait_ready());
    EXPECT_EQ(
        host(frame(R"({"op":"blocklist","max":61000,"id":1})") +
             frame(R"({"op":"once","host":"a.b","id":2})")),
        frame(
            R"j({"ok":false,"error":"respuesta demasiado grande para el navegador: 1098030 bytes (máximo 1048576)","id":1})j") +
            frame(R"({"ok":true,"id":2})"));
    EXPECT_EQ(service.finish().status, 0u);
    DeleteFileW(reinterpret_cast<const wchar_t*>(rt::utf16_from_wtf8(reply).c_str()));
}

// While the service is stopped, another process has taken its pipe's name: it receives nothing.
TEST(Nmhost, PipeTakenWhileTheServiceIsStopped) {
    const ipc::ServiceEndpoint endpoint = ipc::service_endpoint();
    e2e::StoppedService stopped(endpoint.service_name);
    ASSERT_TRUE(stopped);
    const std::string record = e2e::temp_path("record");
    e2e::Service squatter(endpoint, {"--count", "1", "--record", record}, e2e::Role::Squatter);
    ASSERT_TRUE(squatter.wait_ready());
    EXPECT_EQ(host(frame(R"({"op":"check","host":"mybank.example","id":7})")),
              frame(R"({"ok":false,"error":"sin conexión con Quenor: el pipe «quenor-ipc» no pertenece al )"
                    R"(servicio «QuenorSvc»: posible ocupación del nombre por otro proceso","id":7})"));
    EXPECT_EQ(squatter.finish().status, 0u);
    auto recorded = rt::read_file(record);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, "closed\n") << "the squatter received no request byte";
}

// The service reads the first request and never answers it. The probe is the host with a bound of
// 2 s: it answers the time-out, then the next request; the service ends once it has served both.
TEST(Nmhost, ServiceThatNeverAnswers) {
    e2e::Service service(ipc::service_endpoint(), {"--count", "2", "--no-reply", "--reply", ACK});
    ASSERT_TRUE(service.wait_ready());
    EXPECT_EQ(
        host(frame(R"({"op":"check","host":"a.b","id":1})") + frame(R"({"op":"once","host":"a.b","id":2})"),
             "nmhost_probe"),
        frame(R"({"ok":false,"error":"E/S: )" + rt::os_error_text(1460) + R"(","id":1})") +
            frame(R"({"ok":true,"id":2})"));
    EXPECT_EQ(service.finish().status, 0u);
}

// The service answers a byte every 250 ms: every read gets its byte well within the probe's bound
// of 2 s, the whole reply would take 7.75 s. The bound holds for the whole exchange: the host
// answers the time-out at 2 s, then the next request.
TEST(Nmhost, ServiceThatAnswersByteByByte) {
    const std::string verdict = "1C000000 08011001 5A16 C20113 0801 120F 726573707565737461206C656E7461";
    e2e::Service service(ipc::service_endpoint(),
                         {"--count", "2", "--reply", verdict, "--trickle", "250", "--reply", ACK});
    ASSERT_TRUE(service.wait_ready());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(
        host(frame(R"({"op":"check","host":"a.b","id":1})") + frame(R"({"op":"once","host":"a.b","id":2})"),
             "nmhost_probe"),
        frame(R"({"ok":false,"error":"E/S: )" + rt::os_error_text(1460) + R"(","id":1})") +
            frame(R"({"ok":true,"id":2})"));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took.count(), 2.0);
    EXPECT_LT(took.count(), 6.0) << "the host waited for the trickle, not its bound";
    EXPECT_EQ(service.finish().status, 0u);
}

} // namespace
} // namespace quenor
