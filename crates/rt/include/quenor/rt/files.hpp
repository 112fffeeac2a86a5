#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stream.hpp"

namespace quenor::rt {

// Paths are carried as WTF-8 (see wtf8.hpp) so that any Windows path survives unchanged.

// Reads a whole file into memory.
tl::expected<std::string, IoError> read_file(std::string_view path);

// Creates or truncates the file (others may read, write and delete it meanwhile) and writes all
// of `data`; a write that takes no bytes fails with "failed to write whole buffer". On a failure
// after the open the file is left as far as it was written.
tl::expected<void, IoError> write_file(std::string_view path, std::string_view data);

// Writes a file's whole content to `writer`.
using FileContent = std::function<tl::expected<void, IoError>(ByteWriter& writer)>;

// Puts `data` at `path` only once all of it is on disk, so that a failure never leaves a file cut
// short there: it goes to a new file of our own beside `path`, which takes the protection of the
// file it replaces (who may read and write it, its owner and group where we may set them, and its
// attributes), is flushed, closed and then moved over `path` in one step; a move that another
// program's open handle refuses is tried again for about a second. On a failure that new file is
// removed, a file at `path` is left as it was, and the error is the first failure. Where `path`
// names something that is not a file on disk (a device such as NUL, a pipe) the data is written
// straight to it, as write_file does.
tl::expected<void, IoError> replace_file(std::string_view path, std::string_view data);

// replace_file with the content written by `fill`.
tl::expected<void, IoError> replace_file_with(std::string_view path, const FileContent& fill);

} // namespace quenor::rt
