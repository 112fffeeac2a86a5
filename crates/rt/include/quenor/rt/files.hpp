#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "quenor/rt/io_error.hpp"

namespace quenor::rt {

// Paths are carried as WTF-8 (see wtf8.hpp) so that any Windows path survives unchanged.

// Reads a whole file into memory.
tl::expected<std::string, IoError> read_file(std::string_view path);

// Creates or truncates the file (others may read, write and delete it meanwhile) and writes all
// of `data`; a write that takes no bytes fails with "failed to write whole buffer". On a failure
// after the open the file is left as far as it was written.
tl::expected<void, IoError> write_file(std::string_view path, std::string_view data);

} // namespace quenor::rt
