#include "quenor/rt/stdio.hpp"

#include <string>

#include "quenor/rt/fatal.hpp"

namespace quenor::rt {

std::string_view stream_name(StdStream stream) noexcept {
    return stream == StdStream::Out ? "stdout" : "stderr";
}

void print(StdStream stream, std::string_view utf8) {
    auto written = write_text(stream, utf8);
    if (!written) {
        std::string diagnostic = "failed printing to ";
        diagnostic += stream_name(stream);
        diagnostic += ": ";
        diagnostic += written.error().text();
        fatal(diagnostic);
    }
}

} // namespace quenor::rt
