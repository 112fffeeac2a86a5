// Any bytes give a tree or an error; a tree written out reads back as the same text, and the compact
// copy from the tokens gives that text or that error too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quenor/json/json.hpp"
#include "quenor/json/tokenizer.hpp"

namespace {

// The document copied compact from its tokens, or its error.
tl::expected<std::string, quenor::json::Error> copied(std::string_view text) {
    quenor::json::Tokenizer tk(text);
    std::string out;
    return tk.value()
        .and_then([&](quenor::json::Token first) { return tk.copy_compact(first, 0, &out); })
        .and_then([&](bool) { return tk.finish(); })
        .map([&] { return out; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = quenor::json::parse(text);
    auto copy = copied(text);
    if (doc.has_value() != copy.has_value() || (!doc && doc.error() != copy.error())) {
        std::abort();
    }
    if (doc) {
        std::string once;
        quenor::json::write_compact(once, doc->root());
        if (once != *copy) {
            std::abort();
        }
        std::string pretty;
        quenor::json::write_pretty(pretty, doc->root());
        for (const std::string& written : {once, pretty}) {
            auto again = quenor::json::parse(written);
            if (!again) {
                std::abort();
            }
            std::string twice;
            quenor::json::write_compact(twice, again->root());
            if (twice != once) {
                std::abort();
            }
        }
    }
    quenor::json::Tokenizer tokenizer(text);
    if (tokenizer.skip_value()) {
        (void)tokenizer.finish();
    }
    return 0;
}
