#include "quenor/inspect/commands.hpp"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quenor/inspect/diff.hpp"
#include "quenor/inspect/report.hpp"
#include "quenor/rt/stdio.hpp"
#include "query_platform.hpp"

namespace quenor::inspect {

tl::expected<void, rt::IoError> run_snapshot(std::string_view out, const QueryLimits& limits) {
    Snapshot snapshot;
    snapshot.format = FORMAT_ID;
    for (const CategorySpec& row : CATEGORIES) {
        QueryOutcome outcome = run_query(row, limits);
        std::string name(row.name);
        if (auto* items = std::get_if<std::vector<Item>>(&outcome)) {
            snapshot.categories.emplace(std::move(name), std::move(*items));
        } else {
            snapshot.errors.emplace(std::move(name), std::move(std::get<QueryFailure>(outcome).text));
        }
    }
    snapshot.taken_unix = platform::unix_now();
    if (auto saved = save_snapshot(snapshot, out); !saved) {
        return tl::unexpected(saved.error());
    }
    rt::print(rt::StdStream::Out, summary_text(snapshot, out));
    return {};
}

tl::expected<void, SnapshotError> run_diff(std::string_view old_path, std::string_view new_path, bool json) {
    // OLD is read whole before NEW is opened, so a failing OLD is the only error reported.
    auto old_snapshot = load_snapshot(old_path);
    if (!old_snapshot) {
        return tl::unexpected(std::move(old_snapshot.error()));
    }
    auto new_snapshot = load_snapshot(new_path);
    if (!new_snapshot) {
        return tl::unexpected(std::move(new_snapshot.error()));
    }
    DiffResult result = diff_snapshots(*old_snapshot, *new_snapshot);
    if (json) {
        write_json_report(result);
    } else {
        write_text_report(result);
    }
    return {};
}

} // namespace quenor::inspect
