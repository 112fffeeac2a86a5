#include "quenor/inspect/report.hpp"

#include <quenor/json/json.hpp>
#include <quenor/rt/fatal.hpp>
#include <quenor/rt/stdio.hpp>

#include "quenor/inspect/columns.hpp"
#include "quenor/inspect/snapshot.hpp"

namespace quenor::inspect {

namespace {

constexpr std::string_view ADDED_MARK = "+ ";
constexpr std::string_view REMOVED_MARK = "- ";
constexpr std::string_view CHANGED_MARK = "~ ";
constexpr std::string_view FIELD_INDENT = "      ";
constexpr std::string_view FIELD_OPEN = ": \u00ab";
constexpr std::string_view FIELD_ARROW = "\u00bb \u2192 \u00ab";
constexpr std::string_view FIELD_CLOSE = "\u00bb\n";
constexpr std::string_view COUNT_SUFFIX = " cambio(s)\n";

// Change kinds as the JSON report names them.
constexpr std::string_view ADDED_NAME = "Added";
constexpr std::string_view REMOVED_NAME = "Removed";
constexpr std::string_view CHANGED_NAME = "Changed";

constexpr std::string_view COUNTER_OVERFLOW = "change counter overflow";

std::string item_line(std::string_view mark, std::string_view category, std::string_view key) {
    std::string line(mark);
    // As wide as the snapshot summary's column.
    append_name_column(line, category);
    json::write_shown_text(line, key);
    line += '\n';
    return line;
}

std::string field_line(const FieldChange& field) {
    std::string line(FIELD_INDENT);
    json::write_shown_text(line, field.name);
    line += FIELD_OPEN;
    json::write_shown_text(line, field.old_value);
    line += FIELD_ARROW;
    json::write_shown_text(line, field.new_value);
    line += FIELD_CLOSE;
    return line;
}

void write_change(json::Writer& writer, const Change& change) {
    writer.begin_object();
    if (const auto* added = std::get_if<Added>(&change)) {
        writer.key(ADDED_NAME);
        write_item_json(writer, added->item);
    } else if (const auto* removed = std::get_if<Removed>(&change)) {
        writer.key(REMOVED_NAME);
        write_item_json(writer, removed->item);
    } else {
        const auto& changed = std::get<Changed>(change);
        writer.key(CHANGED_NAME);
        writer.begin_object();
        writer.key("key");
        writer.string(changed.key);
        writer.key("fields");
        writer.begin_array();
        for (const FieldChange& field : changed.fields) {
            writer.begin_array();
            writer.string(field.name);
            writer.string(field.old_value);
            writer.string(field.new_value);
            writer.end_array();
        }
        writer.end_array();
        writer.end_object();
    }
    writer.end_object();
}

void print_line(std::string_view line) {
    rt::print(rt::StdStream::Out, line);
}

} // namespace

void ChangeCounter::add_one() noexcept {
    if (__builtin_add_overflow(count_, 1, &count_)) {
        rt::fatal(COUNTER_OVERFLOW);
    }
}

void write_text_report(const DiffResult& result, const LineSink& sink, ChangeCounter& counter) {
    for (const auto& [category, changes] : result) {
        for (const Change& change : changes) {
            counter.add_one();
            if (const auto* added = std::get_if<Added>(&change)) {
                sink(item_line(ADDED_MARK, category, added->item.key));
            } else if (const auto* removed = std::get_if<Removed>(&change)) {
                sink(item_line(REMOVED_MARK, category, removed->item.key));
            } else {
                const auto& changed = std::get<Changed>(change);
                sink(item_line(CHANGED_MARK, category, changed.key));
                for (const FieldChange& field : changed.fields) {
                    sink(field_line(field));
                }
            }
        }
    }
    std::string count = std::to_string(counter.value());
    count += COUNT_SUFFIX;
    sink(count);
}

void write_text_report(const DiffResult& result, const LineSink& sink) {
    ChangeCounter counter;
    write_text_report(result, sink, counter);
}

std::string json_report(const DiffResult& result) {
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.begin_object();
    for (const auto& [category, changes] : result) {
        writer.key(category);
        writer.begin_array();
        for (const Change& change : changes) {
            write_change(writer, change);
        }
        writer.end_array();
    }
    writer.end_object();
    return out;
}

void write_text_report(const DiffResult& result) {
    write_text_report(result, print_line);
}

void write_json_report(const DiffResult& result) {
    std::string line = json_report(result);
    line += '\n';
    print_line(line);
}

} // namespace quenor::inspect
