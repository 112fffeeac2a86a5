#include "quenor/inspect/queries.hpp"

#include <utility>

#include "quenor/inspect/columns.hpp"
#include "quenor/json/json.hpp"
#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/text.hpp"
#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"
#include "query_platform.hpp"

namespace quenor::inspect {

std::string powershell_path(std::optional<std::string_view> system_root) {
    std::string_view root = system_root.value_or(DEFAULT_SYSTEM_ROOT);
    std::string path(root);
    if (!root.empty() && root.back() != '\\' && root.back() != '/') {
        path += '\\';
    }
    path += POWERSHELL_BELOW_ROOT;
    return path;
}

std::vector<std::string> powershell_arguments(const CategorySpec& row) {
    std::string command(POWERSHELL_PREFIX);
    command += row.script;
    return {"-NoProfile", "-NonInteractive", "-Command", std::move(command)};
}

QueryOutcome query_outcome(const CategorySpec& row, tl::expected<rt::ChildOutput, rt::IoError> child,
                           const QueryLimits& limits) {
    if (!child) {
        return QueryFailure{child.error().text()};
    }
    if (child->end == rt::ChildEnd::Killed) {
        return QueryFailure{rt::fill_text(QUERY_TIMED_OUT_TEXT, {std::to_string(limits.time.count())})};
    }
    if (child->end == rt::ChildEnd::TooMuchOutput) {
        return QueryFailure{rt::fill_text(OUTPUT_TOO_LARGE_TEXT, {std::to_string(limits.output)})};
    }
    if (child->exit_code != 0) {
        std::string text = rt::utf8_lossy(child->err);
        return QueryFailure{std::string(rt::utf8_prefix(rt::trim_white_space(text), MAX_ERROR_CHARS))};
    }
    // Output is mostly valid UTF-8 already, and then it is read where it is. Where its replacement
    // characters make it longer, what it grew by is taken from what the items may hold.
    std::string& text = child->out;
    std::size_t budget = limits.items;
    if (!rt::is_valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        const std::size_t raw = text.size();
        text = rt::utf8_lossy(text);
        budget -= std::min(budget, text.size() - raw);
    }
    std::string_view trimmed = rt::trim_white_space(text);
    if (trimmed.empty()) {
        return std::vector<Item>{};
    }
    auto items = items_from_output(trimmed, row.key_fields, row.skip_fields, budget);
    if (!items) {
        if (const auto* error = std::get_if<json::Error>(&items.error())) {
            return QueryFailure{std::string(INVALID_JSON_TEXT) + error->text()};
        }
        return QueryFailure{rt::fill_text(ITEMS_TOO_LARGE_TEXT, {std::to_string(limits.items)})};
    }
    return std::move(*items);
}

std::string summary_text(const Snapshot& snapshot, std::string_view out) {
    std::string text;
    for (const auto& [name, items] : snapshot.categories) {
        append_name_column(text, name);
        text += std::to_string(items.size());
        text += '\n';
    }
    for (const auto& [name, failure] : snapshot.errors) {
        append_name_column(text, name);
        text += NOT_COLLECTED_TEXT;
        json::write_shown_text(text, failure);
        text += '\n';
    }
    text += SAVED_TEXT;
    text += rt::wtf8_lossy(out);
    text += '\n';
    return text;
}

std::u16string powershell_command_line(std::string_view powershell, const CategorySpec& row) {
    std::u16string line = u"\"";
    line += rt::utf16_from_wtf8(powershell);
    line += u'"';
    for (const std::string& argument : powershell_arguments(row)) {
        rt::append_quoted_argument(line, rt::utf16_from_wtf8(argument));
    }
    return line;
}

QueryOutcome run_query_with(const CategorySpec& row, std::string_view powershell, const QueryLimits& limits) {
    return query_outcome(row,
                         platform::run_child(rt::utf16_from_wtf8(powershell),
                                             powershell_command_line(powershell, row), limits),
                         limits);
}

QueryOutcome run_query(const CategorySpec& row, const QueryLimits& limits) {
    std::optional<std::string> root = platform::system_root();
    return run_query_with(row, powershell_path(root ? std::optional<std::string_view>(*root) : std::nullopt),
                          limits);
}

} // namespace quenor::inspect
