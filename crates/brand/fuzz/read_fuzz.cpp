// Any text gives an identity record or the TOML reader's report; no text ends the process.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quenor/brand/brand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto brand = quenor::brand::read_brand(text);
    if (!brand) {
        if (!brand.error().is_toml() || brand.error().text().empty()) {
            std::abort();
        }
        return 0;
    }
    auto valid = brand->validate();
    if (!valid && (!valid.error().is_invalid() || valid.error().text().empty())) {
        std::abort();
    }
    (void)quenor::brand::is_valid_email(brand->support.email);
    return 0;
}
