#include "quenor/inspect/queries.hpp"

#include <utility>

#include "quenor/json/json.hpp"
#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/text.hpp"
#include "quenor/rt/wtf8.hpp"
#include "query_platform.hpp"

namespace quenor::inspect {

namespace {

// The texts below have been through utf8_lossy, so every sequence is valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

char32_t scalar_at(std::string_view text, std::size_t pos, std::size_t len) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    switch (len) {
    case 1: return byte(0);
    case 2: return (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return (char32_t(byte(0) & 0x07) << 18) | (char32_t(byte(1) & 0x3F) << 12) |
               (char32_t(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
        if (!is_white_space(scalar_at(text, begin, len))) {
            break;
        }
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        if (!is_white_space(scalar_at(text, start, end - start))) {
            break;
        }
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
        pos += sequence_length(static_cast<unsigned char>(text[pos]));
    }
    return text.substr(0, pos);
}

std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

void append_name_column(std::string& out, std::string_view name) {
    out += name;
    for (std::size_t n = scalar_count(name); n < SUMMARY_WIDTH; ++n) {
        out += ' ';
    }
    out += ' ';
}

} // namespace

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

QueryOutcome query_outcome(const CategorySpec& row, const tl::expected<rt::ChildOutput, rt::IoError>& child,
                           std::chrono::seconds time_limit) {
    if (!child) {
        return QueryFailure{child.error().text()};
    }
    if (child->end == rt::ChildEnd::Killed) {
        return QueryFailure{rt::fill_text(QUERY_TIMED_OUT_TEXT, {std::to_string(time_limit.count())})};
    }
    if (child->exit_code != 0) {
        std::string text = rt::utf8_lossy(child->err);
        return QueryFailure{std::string(first_scalars(trim_white_space(text), MAX_ERROR_CHARS))};
    }
    std::string text = rt::utf8_lossy(child->out);
    std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) {
        return std::vector<Item>{};
    }
    auto document = json::parse(trimmed);
    if (!document) {
        return QueryFailure{std::string(INVALID_JSON_TEXT) + document.error().text()};
    }
    return collect_items(document->root(), row.key_fields, row.skip_fields);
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
        text += failure;
        text += '\n';
    }
    text += SAVED_TEXT;
    text += rt::utf8_lossy(out);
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

QueryOutcome run_query_with(const CategorySpec& row, std::string_view powershell,
                            std::chrono::seconds time_limit) {
    return query_outcome(row,
                         platform::run_child(rt::utf16_from_wtf8(powershell),
                                             powershell_command_line(powershell, row), time_limit),
                         time_limit);
}

QueryOutcome run_query(const CategorySpec& row, std::chrono::seconds time_limit) {
    std::optional<std::string> root = platform::system_root();
    return run_query_with(row, powershell_path(root ? std::optional<std::string_view>(*root) : std::nullopt),
                          time_limit);
}

} // namespace quenor::inspect
