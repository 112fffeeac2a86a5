// Any text gives a snapshot or a positioned error; an accepted snapshot written out reads back
// equal, and its text is then stable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quenor/inspect/snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto snapshot = quenor::inspect::read_snapshot(text);
    if (!snapshot) {
        if (snapshot.error().line() == 0) {
            std::abort();
        }
        return 0;
    }
    std::string written = quenor::inspect::snapshot_text(*snapshot);
    auto again = quenor::inspect::read_snapshot(written);
    if (!again || *again != *snapshot || quenor::inspect::snapshot_text(*again) != written) {
        std::abort();
    }
    for (const auto& [name, items] : snapshot->categories) {
        for (const auto& item : items) {
            std::string compact;
            quenor::inspect::write_item_json(compact, item);
            if (compact.empty() || compact.find('\n') != std::string::npos) {
                std::abort();
            }
        }
    }
    return 0;
}
