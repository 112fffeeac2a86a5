// Two query outputs (JSON texts split at the first NUL byte; one text is compared with itself)
// become item lists by collect_items under one category's fields, chosen by the first byte, and
// are compared with diff_category. Checked: items_from_output reads each text into the same list
// as collect_items does from its tree, or fails with the tree's error; the lists are sorted and
// without equal neighbours;
// a list compared with itself or with nothing gives no change or only removals; every reported
// item and field is one that the lists hold; the text report writes one line per change and per
// changed field and the count, none broken or carrying a control byte or a format character.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quenor/inspect/diff.hpp"
#include "quenor/inspect/items.hpp"
#include "quenor/inspect/report.hpp"
#include "quenor/json/json.hpp"

namespace {

using namespace quenor::inspect;

struct Fields {
    std::vector<std::string_view> key;
    std::vector<std::string_view> skip;
};

const std::array<Fields, 6> CATEGORIES = {{
    {{"ExecutablePath", "CommandLine", "Name"}, {"ProcessId"}},
    {{"Name"}, {}},
    {{"Location", "Name"}, {}},
    {{"Path"}, {}},
    {{"State", "Local", "Remote", "Process"}, {"OwningProcess"}},
    {{}, {}},
}};

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void check_list(const std::vector<Item>& items, const Fields& fields) {
    for (std::size_t i = 1; i < items.size(); ++i) {
        check(items[i - 1] < items[i]);
    }
    for (const Item& item : items) {
        for (std::size_t i = 1; i < item.attrs.size(); ++i) {
            check(item.attrs[i - 1].first < item.attrs[i].first);
        }
        for (std::string_view skipped : fields.skip) {
            check(std::none_of(item.attrs.begin(), item.attrs.end(),
                               [&](const Attr& a) { return a.first == skipped; }));
        }
    }
}

void check_read_from_text(std::string_view text,
                          const tl::expected<quenor::json::Document, quenor::json::Error>& tree,
                          const Fields& fields) {
    auto items = items_from_output(text, fields.key, fields.skip);
    if (!tree) {
        const auto* error = items ? nullptr : std::get_if<quenor::json::Error>(&items.error());
        check(error != nullptr && *error == tree.error());
    } else {
        check(items && *items == collect_items(tree->root(), fields.key, fields.skip));
    }
}

bool holds(const std::vector<Item>& items, const Item& item) {
    return std::binary_search(items.begin(), items.end(), item);
}

// Every line ends with its one line feed, and holds no other C0 control, DEL or C1 control
// (U+0080 to U+009F, C2 80 to C2 9F in UTF-8), nor any other character that shown text escapes
// (a format character): shown again, the line stays as it is.
void check_report(const DiffResult& result, std::size_t expected_lines) {
    std::size_t lines = 0;
    std::string again;
    write_text_report(result, [&](std::string_view line) {
        ++lines;
        check(!line.empty() && line.back() == '\n');
        line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            check(c >= 0x20 && c != 0x7F);
            if (c == 0xC2 && i + 1 < line.size()) {
                check(static_cast<unsigned char>(line[i + 1]) > 0x9F);
            }
        }
        again.clear();
        quenor::json::write_shown_text(again, line);
        check(again == line);
    });
    check(lines == expected_lines);
}

std::string_view attr(const Item& item, std::string_view name) {
    for (const Attr& a : item.attrs) {
        if (a.first == name) {
            return a.second;
        }
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Fields& fields = CATEGORIES[data[0] % CATEGORIES.size()];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t nul = rest.find('\0');
    std::string_view old_text = rest.substr(0, nul);
    std::string_view new_text = nul == std::string_view::npos ? old_text : rest.substr(nul + 1);

    auto old_doc = quenor::json::parse(old_text);
    auto new_doc = quenor::json::parse(new_text);
    check_read_from_text(old_text, old_doc, fields);
    check_read_from_text(new_text, new_doc, fields);
    if (!old_doc || !new_doc) {
        return 0;
    }
    std::vector<Item> old_items = collect_items(old_doc->root(), fields.key, fields.skip);
    std::vector<Item> new_items = collect_items(new_doc->root(), fields.key, fields.skip);
    check_list(old_items, fields);
    check_list(new_items, fields);

    check(diff_category(old_items, old_items).empty());
    std::vector<Change> gone = diff_category(old_items, {});
    check(gone.size() == old_items.size());
    check(std::all_of(gone.begin(), gone.end(),
                      [](const Change& c) { return std::holds_alternative<Removed>(c); }));

    std::vector<Change> changes = diff_category(old_items, new_items);
    std::size_t report_lines = 1;
    for (const Change& change : changes) {
        const auto* changed = std::get_if<Changed>(&change);
        report_lines += 1 + (changed != nullptr ? changed->fields.size() : 0);
    }
    check_report(DiffResult{{"processes", changes}}, report_lines);

    for (const Change& change : changes) {
        if (const auto* added = std::get_if<Added>(&change)) {
            check(holds(new_items, added->item));
        } else if (const auto* removed = std::get_if<Removed>(&change)) {
            check(holds(old_items, removed->item));
        } else {
            const auto& changed = std::get<Changed>(change);
            check(!changed.fields.empty());
            auto same_key = [&](const Item& i) { return i.key == changed.key; };
            auto o = std::find_if(old_items.begin(), old_items.end(), same_key);
            auto n = std::find_if(new_items.begin(), new_items.end(), same_key);
            check(o != old_items.end() && n != new_items.end());
            for (const FieldChange& field : changed.fields) {
                check(field.old_value == attr(*o, field.name) && field.new_value == attr(*n, field.name));
                check(field.old_value != field.new_value || attr(*o, field.name).empty());
            }
        }
    }
    return 0;
}
