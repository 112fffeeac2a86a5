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

TEST(PipeName, FromTheIdentityRecordOrBuiltIn) {
    // Another pipe than the built-in one, so that a name read from the record and the fall-back differ.
    const std::string other =
        replaced(std::string(brand::BRAND_TOML), "pipe_name = \"quenor-ipc\"", "pipe_name = \"otro-pipe\"");
    const struct {
        const char* what;
        std::string text;
        std::string_view pipe;
    } cases[] = {
        {"another pipe", other, "otro-pipe"},
        {"no record", "", "quenor-ipc"},
        {"not TOML", other + "[windows]\n", "quenor-ipc"},
        {"a rule broken", replaced(other, "slug = \"quenor\"", "slug = \"Otro\""), "quenor-ipc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_pipe_name(c.text), c.pipe) << c.what;
    }
}

TEST(PipeName, OfTheProgramsOwnRecord) {
    auto shipped = brand::load_brand();
    ASSERT_TRUE(shipped) << shipped.error().text();
    EXPECT_EQ(service_pipe_name(), shipped->windows.pipe_name);
}

} // namespace
} // namespace quenor::ipc
