// Any bytes give a tree or an error; a tree written out reads back as the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quenor/json/json.hpp"
#include "quenor/json/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = quenor::json::parse(text);
    if (doc) {
        std::string once;
        quenor::json::write_compact(once, doc->root());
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
