#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory_peer.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/test_support/hex.hpp"

namespace quenor::ipc {
namespace {

using test_support::hex;

struct Peer : Connection {
    testing::MemoryPeer mem;
    tl::expected<std::size_t, rt::IoError> read(std::span<std::uint8_t> buf) override {
        return mem.read(buf);
    }
    tl::expected<std::size_t, rt::IoError> write(std::span<const std::uint8_t> data) override {
        return mem.write(data);
    }
};

const char* const ACK = "08 00 00 00 08 01 10 01 5A 02 32 00";

TEST(Exchange, RequestFramesOfTheHostsOperations) {
    struct Case {
        proto::RequestBody body;
        const char* frame;
    };
    const Case cases[] = {
        {proto::GetWebBlocklistRequest{2000}, "0C 00 00 00 08 01 10 01 52 06 CA 03 03 08 D0 0F"},
        {proto::GetWebBlocklistRequest{0}, "09 00 00 00 08 01 10 01 52 03 CA 03 00"},
        {proto::CheckSiteRequest{"a.b", "x"},
         "11 00 00 00 08 01 10 01 52 0B FA 02 08 0A 03 61 2E 62 12 01 78"},
        {proto::CheckSiteRequest{"a.b", ""}, "0E 00 00 00 08 01 10 01 52 08 FA 02 05 0A 03 61 2E 62"},
        {proto::AllowSiteOnceRequest{"a.b", 30},
         "10 00 00 00 08 01 10 01 52 0A 82 03 07 0A 03 61 2E 62 10 1E"},
    };
    for (const auto& c : cases) {
        Peer peer;
        peer.mem.incoming = hex(ACK);
        auto got = exchange_on(peer, c.body);
        ASSERT_TRUE(got) << got.error();
        EXPECT_TRUE(got->is<proto::Empty>());
        EXPECT_EQ(peer.mem.written, hex(c.frame)) << c.frame;
        EXPECT_EQ(peer.mem.writes, 1u) << "header and envelope leave in one write";
    }
}

// What each reply comes back as: a response body (checked by `ok`) or the error text.
TEST(Exchange, RepliesAndTheirOutcome) {
    const std::string unexpected = "respuesta inesperada del servidor";
    struct Case {
        const char* reply;
        std::optional<proto::ResponseBody> ok;
        std::string error;
    };
    const Case cases[] = {
        {ACK, proto::Empty{}, ""},
        {"0E 00 00 00 08 01 10 01 5A 08 C2 01 05 08 01 12 01 78", proto::SiteVerdict{true, "x"}, ""},
        {"0E 00 00 00 08 01 10 01 5A 08 EA 01 05 0A 03 78 2E 79", proto::WebBlocklist{{"x.y"}}, ""},
        // request_id absent, 0, or 2
        {"0C 00 00 00 08 01 5A 08 C2 01 05 08 01 12 01 78", proto::SiteVerdict{true, "x"}, ""},
        {"0E 00 00 00 08 01 10 00 5A 08 C2 01 05 08 01 12 01 78", proto::SiteVerdict{true, "x"}, ""},
        {"0E 00 00 00 08 01 10 02 5A 08 C2 01 05 08 01 12 01 78", std::nullopt, unexpected},
        // the service's refusal, with its message, with an empty one, and for another request
        {"0E 00 00 00 08 01 10 01 5A 08 0A 06 08 05 12 02 6E 6F", std::nullopt, "no"},
        {"0A 00 00 00 08 01 10 01 5A 04 0A 02 08 05", std::nullopt, ""},
        {"0E 00 00 00 08 01 10 07 5A 08 0A 06 08 05 12 02 6E 6F", std::nullopt, unexpected},
        // no payload, an Event, a Request, a Response without body
        {"02 00 00 00 08 01", std::nullopt, unexpected},
        {"08 00 00 00 08 01 10 01 62 02 0A 00", std::nullopt, unexpected},
        {"0C 00 00 00 08 01 10 01 52 06 CA 03 03 08 D0 0F", std::nullopt, unexpected},
        {"06 00 00 00 08 01 10 01 5A 00", std::nullopt, unexpected},
        // envelope refused by the decoder
        {"00 00 00 00", std::nullopt, "versión de esquema 0 demasiado antigua (mínima soportada: 1)"},
        {"02 00 00 00 08 02", std::nullopt, "versión de esquema 2 más nueva que la soportada (1)"},
        {"04 00 00 00 08 01 5A 05", std::nullopt,
         "mensaje malformado: failed to decode Protobuf message: Envelope.payload: buffer underflow"},
        // frames cut short or too long
        {"", std::nullopt, "el servidor cerró la conexión"},
        {"0E 00", std::nullopt, "E/S: unexpected end of file"},
        {"0A 00 00 00 08 01 10", std::nullopt, "E/S: failed to fill whole buffer"},
        {"01 00 10 00 08 01", std::nullopt, "fotograma de 1048577 bytes supera el máximo de 1048576"},
    };
    for (const auto& c : cases) {
        Peer peer;
        peer.mem.incoming = hex(c.reply);
        auto got = exchange_on(peer, proto::CheckSiteRequest{"a.b", "x"});
        if (c.ok) {
            ASSERT_TRUE(got) << c.reply << ": " << got.error();
            EXPECT_EQ(*got, *c.ok) << c.reply;
        } else {
            ASSERT_FALSE(got) << c.reply;
            EXPECT_EQ(got.error(), c.error) << c.reply;
        }
    }
}

TEST(Exchange, OversizedRequestIsNeitherWrittenNorAnswered) {
    Peer peer;
    peer.mem.incoming = hex(ACK);
    auto got = exchange_on(peer, proto::CheckSiteRequest{std::string(MAX_FRAME_BYTES, 'a'), ""});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "mensaje de 1048593 bytes excede el máximo de 1048576");
    EXPECT_EQ(peer.mem.writes, 0u);
    EXPECT_EQ(peer.mem.pos, 0u);
}

TEST(Exchange, LargestRequestThatFitsIsSent) {
    // 17 bytes of envelope, member and field overhead around the host name.
    Peer peer;
    peer.mem.incoming = hex(ACK);
    ASSERT_TRUE(exchange_on(peer, proto::CheckSiteRequest{std::string(MAX_FRAME_BYTES - 17, 'a'), ""}));
    EXPECT_EQ(peer.mem.written.size(), 4 + MAX_FRAME_BYTES);
}

TEST(Exchange, WriteFailuresStopBeforeReading) {
    Peer zero;
    zero.mem.incoming = hex(ACK);
    zero.mem.write_chunk = 0;
    auto got = exchange_on(zero, proto::GetWebBlocklistRequest{2000});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "E/S: failed to write whole buffer");
    EXPECT_EQ(zero.mem.pos, 0u);

    Peer failing;
    failing.mem.write_error = rt::IoError::os(5);
    got = exchange_on(failing, proto::GetWebBlocklistRequest{2000});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "E/S: " + rt::IoError::os(5).text());
}

// A service that stops answering half-way: the time-out reaches the host as a read failure.
TEST(Exchange, ReplyTimedOut) {
    for (const char* sent : {"", "0E 00", "0E 00 00 00 08 01 10"}) {
        Peer peer;
        peer.mem.incoming = hex(sent);
        peer.mem.end_error = rt::IoError::os(1460);
        auto got = exchange_on(peer, proto::CheckSiteRequest{"a.b", "x"});
        ASSERT_FALSE(got) << sent;
        EXPECT_EQ(got.error(), "E/S: " + rt::os_error_text(1460)) << sent;
    }
}

TEST(Exchange, ConnectionTexts) {
    EXPECT_EQ(ConnectError(rt::IoError::os(2)).text(), "sin conexión con Quenor: " + rt::os_error_text(2));
    EXPECT_EQ(ConnectError(ConnectError::NotTheService{"quenor-ipc", "QuenorSvc"}).text(),
              "sin conexión con Quenor: el pipe «quenor-ipc» no pertenece al servicio «QuenorSvc»: posible "
              "ocupación del nombre por otro proceso");
    EXPECT_EQ(IpcError(IpcError::PipeTaken{"quenor-ipc"}).text(),
              "el pipe «quenor-ipc» ya existe: posible ocupación del nombre por otro proceso");
}

TEST(Exchange, OnlyTheServicesProcessServes) {
    const struct {
        std::uint32_t server;
        std::uint32_t service;
        bool served;
    } cases[] = {
        {4242, 4242, true},
        {4242, 4243, false}, // another process holds the name while the service runs
        {4242, 0, false},    // the service is stopped
        {0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(served_by_service(c.server, c.service), c.served) << c.server << " " << c.service;
    }
}

} // namespace
} // namespace quenor::ipc
