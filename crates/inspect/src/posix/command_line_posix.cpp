#include <fstream>
#include <iterator>

#include "quenor/inspect/cli.hpp"

namespace quenor::inspect {

// Natively the kernel has split the words already.
std::vector<std::string> command_line_words() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        words.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return words;
}

} // namespace quenor::inspect
