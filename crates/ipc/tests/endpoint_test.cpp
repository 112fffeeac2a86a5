#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "quenor/brand/brand.hpp"
#include "quenor/ipc/ipc.hpp"

namespace quenor::ipc {
namespace {

// `text` with the first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(ServiceEndpoint, FromTheIdentityRecordOrBuiltIn) {
    // Other names than the built-in ones, so that names read from the record and the fall-back differ.
    const std::string other = replaced(
        replaced(std::string(brand::BRAND_TOML), "pipe_name = \"quenor-ipc\"", "pipe_name = \"otro-pipe\""),
        "service_name = \"QuenorSvc\"", "service_name = \"OtroSvc\"");
    const struct {
        const char* what;
        std::string text;
        std::string_view pipe;
        std::string_view service;
    } cases[] = {
        {"other names", other, "otro-pipe", "OtroSvc"},
        {"no record", "", "quenor-ipc", "QuenorSvc"},
        {"not TOML", other + "[windows]\n", "quenor-ipc", "QuenorSvc"},
        {"a rule broken", replaced(other, "slug = \"quenor\"", "slug = \"Otro\""), "quenor-ipc", "QuenorSvc"},
    };
    for (const auto& c : cases) {
        const ServiceEndpoint endpoint = service_endpoint(c.text);
        EXPECT_EQ(endpoint.pipe_name, c.pipe) << c.what;
        EXPECT_EQ(endpoint.service_name, c.service) << c.what;
    }
}

TEST(ServiceEndpoint, OfTheProgramsOwnRecord) {
    auto shipped = brand::load_brand();
    ASSERT_TRUE(shipped) << shipped.error().text();
    const ServiceEndpoint endpoint = service_endpoint();
    EXPECT_EQ(endpoint.pipe_name, shipped->windows.pipe_name);
    EXPECT_EQ(endpoint.service_name, shipped->windows.service_name);
}

} // namespace
} // namespace quenor::ipc
