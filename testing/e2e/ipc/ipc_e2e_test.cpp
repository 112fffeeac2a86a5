#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/io_error.hpp"
#include "service.hpp"

namespace quenor {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::Service;

const std::string UNEXPECTED = "respuesta inesperada del servidor";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

DWORD handle_count() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

TEST(IpcCall, NoServiceFailsAtOnce) {
    auto start = Clock::now();
    auto got = ipc::ipc_call_on(e2e::own_endpoint("absent"), proto::CheckSiteRequest{"a.b", "x"});
    const double took = seconds_since(start);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "sin conexión con Quenor: " + rt::os_error_text(2));
    EXPECT_LT(took, 1.0) << "a missing pipe is not retried";
}

TEST(IpcCall, EveryInstanceBusyPastTheWindow) {
    const auto endpoint = e2e::own_endpoint("busy");
    Service service(endpoint, {"--busy", "8000", "--count", "0"});
    ASSERT_TRUE(service.wait_ready());
    auto start = Clock::now();
    auto got = ipc::ipc_call_on(endpoint, proto::CheckSiteRequest{"a.b", "x"});
    const double took = seconds_since(start);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "sin conexión con Quenor: " + rt::os_error_text(231));
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 7.5);
    EXPECT_EQ(service.finish().status, 0u);
}

TEST(IpcCall, InstanceFreedWithinTheWindow) {
    const auto endpoint = e2e::own_endpoint("freed");
    Service service(endpoint, {"--busy", "1500", "--count", "1"});
    ASSERT_TRUE(service.wait_ready());
    auto start = Clock::now();
    auto got = ipc::ipc_call_on(endpoint, proto::CheckSiteRequest{"www.malware.example", "x"});
    const double took = seconds_since(start);
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->is<proto::SiteVerdict>());
    EXPECT_TRUE(got->get_if<proto::SiteVerdict>()->block);
    EXPECT_GE(took, 1.3);
    EXPECT_EQ(service.finish().status, 0u);
}

// Scripted replies, one connection each: what the call makes of them.
TEST(IpcCall, RepliesAsTheServiceSendsThem) {
    struct Case {
        const char* reply;
        std::optional<proto::ResponseBody> ok;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"0C000000 0801 5A08C20105080112 0178", proto::SiteVerdict{true, "x"}, ""},
        {"0E000000 08011000 5A08C20105080112 0178", proto::SiteVerdict{true, "x"}, ""},
        {"0E000000 08011002 5A08C20105080112 0178", std::nullopt, UNEXPECTED},
        {"0E000000 08011001 5A080A0608051202 6E6F", std::nullopt, "no"},
        {"0E000000 08011007 5A080A0608051202 6E6F", std::nullopt, UNEXPECTED},
        {"08000000 08011001 62020A00", std::nullopt, UNEXPECTED},
        {"0C000000 08011001 5206CA030308D00F", std::nullopt, UNEXPECTED},
        {"06000000 08011001 5A00", std::nullopt, UNEXPECTED},
        {"00000000", std::nullopt, "versión de esquema 0 demasiado antigua (mínima soportada: 1)"},
        {"", std::nullopt, "el servidor cerró la conexión"},
        {"0E00", std::nullopt, "E/S: unexpected end of file"},
        {"0A000000 080110", std::nullopt, "E/S: failed to fill whole buffer"},
        {"01001000 0801", std::nullopt, "fotograma de 1048577 bytes supera el máximo de 1048576"},
    };
    const auto endpoint = e2e::own_endpoint("replies");
    const std::string record = e2e::temp_path("record");
    // One connection more than the cases, so that the service still waits while handles are counted.
    std::vector<std::string> args = {"--record", record, "--count", std::to_string(cases.size() + 1)};
    for (const auto& c : cases) {
        args.insert(args.end(), {"--reply", c.reply});
    }
    args.insert(args.end(), {"--reply", "08000000 08011001 5A023200"});
    Service service(endpoint, args);
    ASSERT_TRUE(service.wait_ready());

    // Wine counts no handles (0); Windows does.
    const DWORD handles_before = handle_count();
    for (const auto& c : cases) {
        auto got = ipc::ipc_call_on(endpoint, proto::CheckSiteRequest{"a.b", "x"});
        if (c.ok) {
            ASSERT_TRUE(got) << c.reply << ": " << got.error();
            EXPECT_EQ(*got, *c.ok) << c.reply;
        } else {
            ASSERT_FALSE(got) << c.reply;
            EXPECT_EQ(got.error(), c.error) << c.reply;
        }
    }
    if (handles_before > 0) {
        EXPECT_EQ(handle_count(), handles_before) << "every call closes its pipe";
    }
    auto last = ipc::ipc_call_on(endpoint, proto::GetWebBlocklistRequest{2000});
    ASSERT_TRUE(last) << last.error();
    EXPECT_TRUE(last->is<proto::Empty>());

    EXPECT_EQ(service.finish().status, 0u);
    auto recorded = rt::read_file(record);
    ASSERT_TRUE(recorded);
    auto lines = harness::lines_of(*recorded);
    ASSERT_EQ(lines.size(), cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i], "1100000008011001520BFA02080A03612E62120178") << i;
    }
}

// The demo service records the request frames of the host's three operations as they arrive.
TEST(IpcCall, RequestFramesOfTheHostsOperations) {
    struct Case {
        proto::RequestBody body;
        const char* frame;
    };
    const std::vector<Case> cases = {
        {proto::GetWebBlocklistRequest{2000}, "0C000000 08011001 5206 CA0303 08D00F"},
        {proto::GetWebBlocklistRequest{0}, "09000000 08011001 5203 CA0300"},
        {proto::CheckSiteRequest{"a.b", "x"}, "11000000 08011001 520B FA0208 0A03612E62 120178"},
        {proto::CheckSiteRequest{"a.b", ""}, "0E000000 08011001 5208 FA0205 0A03612E62"},
        {proto::AllowSiteOnceRequest{"a.b", 30}, "10000000 08011001 520A 820307 0A03612E62 101E"},
    };
    const auto endpoint = e2e::own_endpoint("frames");
    const std::string record = e2e::temp_path("record");
    Service service(endpoint, {"--record", record, "--count", std::to_string(cases.size())});
    ASSERT_TRUE(service.wait_ready());
    for (const auto& c : cases) {
        auto got = ipc::ipc_call_on(endpoint, c.body);
        EXPECT_TRUE(got) << c.frame << ": " << got.error();
    }
    EXPECT_EQ(service.finish().status, 0u);
    auto recorded = rt::read_file(record);
    ASSERT_TRUE(recorded);
    auto lines = harness::lines_of(*recorded);
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string expected = cases[i].frame;
        std::erase(expected, ' ');
        EXPECT_EQ(lines[i], expected);
    }
}

// A plain process that serves the pipe is not the service, whatever state the service is in: it
// gets nothing, not even the request.
TEST(IpcCall, OnlyTheServiceIsBelieved) {
    enum class State { Stopped, RunningElsewhere, NotInstalled };
    for (State state : {State::Stopped, State::RunningElsewhere, State::NotInstalled}) {
        const auto endpoint = e2e::own_endpoint("squatted");
        // The service, running, serves a pipe of its own.
        const ipc::ServiceEndpoint own_pipe{e2e::own_pipe_name("elsewhere"), endpoint.service_name};
        std::optional<e2e::StoppedService> stopped;
        std::optional<Service> elsewhere;
        if (state == State::Stopped) {
            stopped.emplace(endpoint.service_name);
            ASSERT_TRUE(*stopped);
        } else if (state == State::RunningElsewhere) {
            elsewhere.emplace(own_pipe, std::vector<std::string>{"--count", "1"});
            ASSERT_TRUE(elsewhere->wait_ready());
        }
        const std::string record = e2e::temp_path("record");
        Service squatter(endpoint, {"--record", record, "--count", "1"}, e2e::Role::Squatter);
        ASSERT_TRUE(squatter.wait_ready());

        auto got = ipc::ipc_call_on(endpoint, proto::CheckSiteRequest{"mybank.example", "x"});
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), state == State::NotInstalled
                                   ? "sin conexión con Quenor: " + rt::os_error_text(1060)
                                   : "sin conexión con Quenor: el pipe «" + endpoint.pipe_name +
                                         "» no pertenece al servicio «" + endpoint.service_name +
                                         "»: posible ocupación del nombre por otro proceso");
        EXPECT_EQ(squatter.finish().status, 0u);
        auto recorded = rt::read_file(record);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(*recorded, "closed\n") << "the squatter received no request byte";
        if (elsewhere) {
            EXPECT_TRUE(ipc::ipc_call_on(own_pipe, proto::GetWebBlocklistRequest{1}));
            EXPECT_EQ(elsewhere->finish().status, 0u);
        }
    }
}

// A service that takes the request and never answers: the call gives up at its bound, and the
// service's next connection is served as usual.
TEST(IpcCall, ServiceThatNeverAnswers) {
    const auto endpoint = e2e::own_endpoint("silent");
    const std::string record = e2e::temp_path("record");
    Service service(endpoint, {"--no-reply", "--reply", "08000000 08011001 5A023200", "--count", "2",
                               "--record", record});
    ASSERT_TRUE(service.wait_ready());

    auto start = Clock::now();
    auto got =
        ipc::ipc_call_on(endpoint, proto::CheckSiteRequest{"a.b", "x"}, std::chrono::milliseconds(1500));
    const double took = seconds_since(start);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "E/S: " + rt::os_error_text(1460));
    EXPECT_GE(took, 1.4);
    EXPECT_LT(took, 4.0);

    auto next =
        ipc::ipc_call_on(endpoint, proto::AllowSiteOnceRequest{"a.b", 30}, std::chrono::milliseconds(1500));
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(next->is<proto::Empty>());
    EXPECT_EQ(service.finish().status, 0u);
    auto recorded = rt::read_file(record);
    ASSERT_TRUE(recorded);
    EXPECT_EQ(harness::lines_of(*recorded).size(), 2u) << "the first request was read whole";
}

// Asked to stop, the service answers the service manager before it stops, every time: a service
// that ended as soon as it had said so lost that answer now and then.
TEST(StandinService, StopsWhenAsked) {
    for (int round = 0; round < 20; ++round) {
        const auto endpoint = e2e::own_endpoint("stopped");
        Service service(endpoint, {});
        ASSERT_TRUE(service.wait_ready());
        const harness::RunResult stopper = harness::run(harness::program_path("quenor-svc-standin"),
                                                        {"--stop-service", endpoint.service_name});
        EXPECT_EQ(stopper.err, "") << round;
        EXPECT_EQ(stopper.status, 0u) << round;
        EXPECT_EQ(service.finish().status, 0u) << round;
    }
}

} // namespace
} // namespace quenor
