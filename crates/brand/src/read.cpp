// Typed reading of the identity text. toml++ gives the syntax and the positions; the record rules
// and their messages are ours.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "quenor/brand/brand.hpp"
#include "quenor/rt/utf8.hpp"

namespace quenor::brand {
namespace {

struct RecordShape {
    std::string_view name;
    std::span<const std::string_view> fields;
};

constexpr std::array<std::string_view, 4> PRODUCT_FIELDS = {"name", "slug", "vendor", "copyright"};
constexpr std::array<std::string_view, 5> WINDOWS_FIELDS = {"service_name", "service_display", "pipe_name",
                                                            "registry_root", "data_dir"};
constexpr std::array<std::string_view, 4> URLS_FIELDS = {"update_base", "support", "edge_extension_id",
                                                         "edge_extension_url"};
constexpr std::array<std::string_view, 4> SUPPORT_FIELDS = {"email", "samples_email", "samples_password",
                                                            "telegram"};

// Top-level keys in declaration order of Brand.
constexpr std::array<RecordShape, 4> RECORDS = {{
    {"Product", PRODUCT_FIELDS},
    {"Windows", WINDOWS_FIELDS},
    {"Urls", URLS_FIELDS},
    {"Support", SUPPORT_FIELDS},
}};
constexpr std::array<std::string_view, 4> RECORD_KEYS = {"product", "windows", "urls", "support"};

// A reading failure; without a region it is reported as the bare message.
struct Failure {
    std::string message;
    std::optional<toml::source_region> where;
};

std::string join(std::span<const std::string_view> items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += items[i];
    }
    return out;
}

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c; break;
        }
    }
    out += '"';
}

std::string format_float(double value) {
    std::array<char, 32> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    std::string text(buf.data(), ec == std::errc{} ? end : buf.data());
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// What a value is, as the invalid-type message names it.
std::string describe(const toml::node& node) {
    switch (node.type()) {
    case toml::node_type::string: {
        std::string out = "string ";
        append_quoted(out, node.as_string()->get());
        return out;
    }
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point:
        return "floating point `" + format_float(node.as_floating_point()->get()) + "`";
    case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
    case toml::node_type::array: return "sequence";
    default: return "map"; // tables and date-times
    }
}

Failure invalid_type(const toml::node& node, std::string_view expected) {
    return {"invalid type: " + describe(node) + ", expected " + std::string(expected), node.source()};
}

Failure missing_field(std::string_view field, std::optional<toml::source_region> where) {
    return {"missing field `" + std::string(field) + "`", std::move(where)};
}

using Entry = std::pair<const toml::key*, const toml::node*>;

// A table's keys in the order of the text (toml++ keeps them sorted by name).
std::vector<Entry> in_text_order(const toml::table& table) {
    std::vector<Entry> entries;
    entries.reserve(table.size());
    for (auto&& [key, node] : table) {
        entries.emplace_back(&key, &node);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

std::optional<Failure> read_field(const toml::node& node, std::string& out) {
    if (const auto* text = node.as_string()) {
        out = text->get();
        return std::nullopt;
    }
    return invalid_type(node, "a string");
}

std::optional<Failure> read_table(const toml::table& table, const RecordShape& shape,
                                  std::span<std::string> out) {
    const auto entries = in_text_order(table);
    auto field_index = [&](std::string_view key) -> std::optional<std::size_t> {
        auto it = std::find(shape.fields.begin(), shape.fields.end(), key);
        if (it == shape.fields.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(it - shape.fields.begin());
    };

    std::vector<std::string_view> foreign;
    const toml::key* first_foreign = nullptr;
    for (const auto& [key, node] : entries) {
        if (!field_index(key->str())) {
            if (first_foreign == nullptr) {
                first_foreign = key;
            }
            foreign.push_back(key->str());
        }
    }
    if (first_foreign != nullptr) {
        return Failure{"unexpected keys in table: " + join(foreign) +
                           ", available keys: " + join(shape.fields),
                       first_foreign->source()};
    }

    std::vector<bool> given(shape.fields.size(), false);
    for (const auto& [key, node] : entries) {
        const std::size_t index = *field_index(key->str());
        if (auto failure = read_field(*node, out[index])) {
            return failure;
        }
        given[index] = true;
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (!given[i]) {
            return missing_field(shape.fields[i], table.source());
        }
    }
    return std::nullopt;
}

std::optional<Failure> read_record(const toml::node& node, const RecordShape& shape,
                                   std::span<std::string> out) {
    if (const auto* table = node.as_table()) {
        return read_table(*table, shape, out);
    }
    if (const auto* array = node.as_array()) {
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (i >= array->size()) {
                return Failure{"invalid length " + std::to_string(array->size()) + ", expected struct " +
                                   std::string(shape.name) + " with " + std::to_string(shape.fields.size()) +
                                   " elements",
                               array->source()};
            }
            if (auto failure = read_field(*array->get(i), out[i])) {
                return failure;
            }
        }
        return std::nullopt;
    }
    if (node.is_date() || node.is_time() || node.is_date_time()) {
        // A date-time reads as a table that holds none of the fields.
        return missing_field(shape.fields.front(), node.source());
    }
    return invalid_type(node, "struct " + std::string(shape.name));
}

// The text of a 1-based line, without its line end.
std::string_view line_text(std::string_view text, std::size_t line) {
    std::size_t start = 0;
    for (std::size_t n = 1; n < line; ++n) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            return {};
        }
        start = nl + 1;
    }
    std::string_view rest = text.substr(start);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') {
        rest.remove_suffix(1);
    }
    return rest;
}

std::string render(std::string_view text, const Failure& failure) {
    if (!failure.where) {
        return failure.message + "\n";
    }
    const toml::source_position begin = failure.where->begin;
    const toml::source_position end = failure.where->end;
    const std::size_t line = begin.line == 0 ? 1 : begin.line;
    const std::size_t column = begin.column == 0 ? 1 : begin.column;
    const std::string_view source_line = line_text(text, line);
    const std::size_t line_chars = rt::utf8_count(source_line);

    const std::size_t to_line_end = column <= line_chars ? line_chars - column + 1 : 0;
    // A span that runs on to later lines is marked to the end of its first line.
    std::size_t carets = end.line > begin.line ? to_line_end : 1;
    if (end.line == begin.line && end.column > begin.column) {
        carets = end.column - begin.column;
    }
    carets = std::max<std::size_t>(std::min(carets, to_line_end), 1);

    const std::string number = std::to_string(line);
    const std::string gutter(number.size() + 1, ' ');
    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
    out += gutter + "|\n";
    out += number + " | ";
    out += source_line;
    out += "\n";
    out += gutter + "|" + std::string(column, ' ') + std::string(carets, '^') + "\n";
    out += failure.message + "\n";
    return out;
}

std::optional<Failure> read_root(const toml::table& root, Brand& brand) {
    std::array<std::string, 4> product;
    std::array<std::string, 5> windows;
    std::array<std::string, 4> urls;
    std::array<std::string, 4> support;
    const std::array<std::span<std::string>, 4> outputs = {product, windows, urls, support};

    std::array<bool, 4> given{};
    for (const auto& [key, node] : in_text_order(root)) {
        const auto it = std::find(RECORD_KEYS.begin(), RECORD_KEYS.end(), key->str());
        if (it == RECORD_KEYS.end()) {
            continue;
        }
        const auto index = static_cast<std::size_t>(it - RECORD_KEYS.begin());
        if (auto failure = read_record(*node, RECORDS[index], outputs[index])) {
            return failure;
        }
        given[index] = true;
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!given[i]) {
            return missing_field(RECORD_KEYS[i], std::nullopt);
        }
    }

    brand.product = {std::move(product[0]), std::move(product[1]), std::move(product[2]),
                     std::move(product[3])};
    brand.windows = {std::move(windows[0]), std::move(windows[1]), std::move(windows[2]),
                     std::move(windows[3]), std::move(windows[4])};
    brand.urls = {std::move(urls[0]), std::move(urls[1]), std::move(urls[2]), std::move(urls[3])};
    brand.support = {std::move(support[0]), std::move(support[1]), std::move(support[2]),
                     std::move(support[3])};
    return std::nullopt;
}

} // namespace

tl::expected<Brand, BrandError> read_brand(std::string_view toml_text) {
    toml::parse_result parsed = toml::parse(toml_text);
    if (!parsed) {
        const toml::parse_error& error = parsed.error();
        // A syntax error points at the one place where parsing stopped.
        toml::source_region where = error.source();
        where.end = where.begin;
        return tl::make_unexpected(BrandError(
            BrandError::Toml{render(toml_text, Failure{std::string(error.description()), where})}));
    }
    Brand brand;
    if (auto failure = read_root(parsed.table(), brand)) {
        return tl::make_unexpected(BrandError(BrandError::Toml{render(toml_text, *failure)}));
    }
    return brand;
}

} // namespace quenor::brand
