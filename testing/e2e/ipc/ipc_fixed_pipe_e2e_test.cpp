#include <gtest/gtest.h>

#include "quenor/ipc/ipc.hpp"
#include "service.hpp"

namespace quenor {
namespace {

// The host's own path: the name from the identity record, and the demo service's answers.
TEST(IpcCall, ServiceOnTheIdentityRecordsPipe) {
    e2e::Service service(ipc::service_endpoint(), {"--count", "4"});
    ASSERT_TRUE(service.wait_ready());

    auto blocked = ipc::ipc_call(proto::CheckSiteRequest{"cuentas.PHISHING.example", "edge"});
    ASSERT_TRUE(blocked) << blocked.error();
    const auto* verdict = blocked->get_if<proto::SiteVerdict>();
    ASSERT_NE(verdict, nullptr);
    EXPECT_TRUE(verdict->block);
    EXPECT_NE(verdict->reason.find("phishing.example"), std::string::npos) << verdict->reason;

    auto once = ipc::ipc_call(proto::AllowSiteOnceRequest{"cuentas.PHISHING.example", 30});
    ASSERT_TRUE(once) << once.error();
    EXPECT_TRUE(once->is<proto::Empty>());

    auto allowed = ipc::ipc_call(proto::CheckSiteRequest{"cuentas.phishing.example", "edge"});
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_EQ(*allowed, (proto::ResponseBody{proto::SiteVerdict{false, ""}}));

    // A second service on the same name must not take it over.
    auto rival =
        harness::run(harness::program_path("quenor-svc-standin"), {"--count", "1", "--lifetime", "5000"});
    EXPECT_EQ(rival.status, 1u);
    EXPECT_EQ(rival.err, "el pipe «quenor-ipc» ya existe: posible ocupación del nombre por otro proceso\n");

    auto list = ipc::ipc_call(proto::GetWebBlocklistRequest{2});
    ASSERT_TRUE(list) << list.error();
    ASSERT_TRUE(list->is<proto::WebBlocklist>());
    EXPECT_EQ(list->get_if<proto::WebBlocklist>()->domains.size(), 2u);

    EXPECT_EQ(service.finish().status, 0u);
}

} // namespace
} // namespace quenor
