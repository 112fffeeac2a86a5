#pragma once

#include <string_view>

#include <tl/expected.hpp>

#include "quenor/inspect/queries.hpp"
#include "quenor/inspect/snapshot.hpp"
#include "quenor/rt/io_error.hpp"

namespace quenor::inspect {

// The six queries, each within `limits`, the file at `out` (WTF-8, as typed), then the summary on
// standard output. The error is the failure to write the file; the summary is then not printed.
tl::expected<void, rt::IoError> run_snapshot(std::string_view out, const QueryLimits& limits = {});

// Loads OLD whole, then NEW, compares them and prints the report (JSON when `json`).
tl::expected<void, SnapshotError> run_diff(std::string_view old_path, std::string_view new_path, bool json);

} // namespace quenor::inspect
