#include <quenor/proto/proto.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace quenor::proto {
namespace {

TEST(Oneof, MemberIsNamedByItsFieldNumber) {
    struct Case {
        RequestBody body;
        std::uint32_t which;
    };
    const Case cases[] = {
        {PingRequest{"p"}, 1},    {EmptyRequest<2>{}, 2},    {CheckSiteRequest{"a.b", "x"}, 47},
        {EmptyRequest<86>{}, 86}, {PerfActionRequest{}, 87},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.body.which(), c.which);
    }
    const RequestBody check = CheckSiteRequest{"a.b", "x"};
    EXPECT_TRUE(check.is<CheckSiteRequest>());
    ASSERT_NE(check.get_if<CheckSiteRequest>(), nullptr);
    EXPECT_EQ(*check.get_if<CheckSiteRequest>(), (CheckSiteRequest{"a.b", "x"}));
    EXPECT_FALSE(check.is<AllowSiteOnceRequest>());
    EXPECT_EQ(check.get_if<AllowSiteOnceRequest>(), nullptr);
    EXPECT_EQ(check.get_if<EmptyRequest<2>>(), nullptr);
}

// Members without fields are still told apart, and a member's fields count.
TEST(Oneof, EqualOnlyWithTheSameMemberAndFields) {
    EXPECT_EQ(RequestBody{EmptyRequest<2>{}}, RequestBody{EmptyRequest<2>{}});
    EXPECT_NE(RequestBody{EmptyRequest<2>{}}, RequestBody{EmptyRequest<4>{}});
    EXPECT_NE(RequestBody{PingRequest{}}, RequestBody{ScanFileRequest{}});
    EXPECT_NE((ResponseBody{SiteVerdict{true, "a"}}), (ResponseBody{SiteVerdict{true, "b"}}));
    EXPECT_EQ((ResponseBody{SiteVerdict{true, "a"}}), (ResponseBody{SiteVerdict{true, "a"}}));
}

// Copies, moves and assignments from one member to another: texts long enough to live on the
// heap, so that a member destroyed twice or never is a sanitizer's finding.
TEST(Oneof, CopiesAndMovesBetweenMembersLeaveBothSidesWhole) {
    const std::string host(40, 'h');
    const std::string nonce(40, 'n');
    const RequestBody check = CheckSiteRequest{host, "edge"};

    RequestBody body = PingRequest{nonce};
    body = check;
    EXPECT_EQ(body, check);
    EXPECT_EQ(check.get_if<CheckSiteRequest>()->host, host);

    RequestBody moved = std::move(body);
    EXPECT_EQ(moved, check);

    body = PingRequest{nonce};
    moved = std::move(body);
    EXPECT_EQ(moved, RequestBody{PingRequest{nonce}});

    const RequestBody& same = moved;
    moved = same;
    EXPECT_EQ(moved, RequestBody{PingRequest{nonce}});
    RequestBody& alias = moved;
    moved = std::move(alias);
    EXPECT_EQ(moved, RequestBody{PingRequest{nonce}});

    Envelope envelope{1, 1, Payload{Request{check}}};
    Envelope copy = envelope;
    envelope.payload = Payload{Response{ResponseBody{Empty{}}}};
    ASSERT_TRUE(copy.payload && copy.payload->is<Request>());
    EXPECT_EQ(copy.payload->get_if<Request>()->body, check);
    EXPECT_EQ(envelope.payload->which(), 11u);
}

} // namespace
} // namespace quenor::proto
