#include "posix/fd_io.hpp"
#include "quenor/rt/stdio.hpp"

namespace quenor::rt {

ByteReader& raw_stdin() {
    static detail::FdReader reader(STDIN_FILENO);
    return reader;
}

ByteWriter& raw_stdout() {
    static detail::FdWriter writer(STDOUT_FILENO);
    return writer;
}

// Terminals here take UTF-8, so text is bytes everywhere.
tl::expected<void, IoError> write_text(StdStream stream, std::string_view utf8) {
    static detail::FdWriter out(STDOUT_FILENO);
    static detail::FdWriter err(STDERR_FILENO);
    return write_all(stream == StdStream::Out ? out : err, detail::as_bytes(utf8));
}

} // namespace quenor::rt
