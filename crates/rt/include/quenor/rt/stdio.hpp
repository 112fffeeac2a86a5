#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt {

enum class StdStream { Out, Err };

// The stream's name in diagnostics: "stdout" or "stderr".
std::string_view stream_name(StdStream stream) noexcept;

// Raw standard input and output: bytes both ways, no newline translation, no conversion, no
// buffer (every write goes out at once, so flush has nothing to do). The end of a pipe whose
// writer has gone reads as the end of the stream. Used by the native-messaging host, whose
// streams are the browser's pipes.
ByteReader& raw_stdin();
ByteWriter& raw_stdout();

// Writes UTF-8 text to standard output or standard error. Files and pipes receive the bytes; a
// console whose output code page is not UTF-8 receives the text as UTF-16, never with a
// character cut between two writes. Unbuffered; for the main thread.
tl::expected<void, IoError> write_text(StdStream stream, std::string_view utf8);

// write_text, or the fatal end with "failed printing to {stream}: {error}" when it fails.
void print(StdStream stream, std::string_view utf8);

} // namespace quenor::rt
