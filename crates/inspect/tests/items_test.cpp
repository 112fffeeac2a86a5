#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quenor/inspect/items.hpp"
#include "test_print.hpp"

namespace quenor::inspect {
namespace {

constexpr std::string_view PROCESS_KEYS[] = {"ExecutablePath", "CommandLine", "Name"};
constexpr std::string_view PROCESS_SKIPS[] = {"ProcessId"};
constexpr std::string_view NAME_KEY[] = {"Name"};
constexpr std::string_view CONNECTION_KEYS[] = {"State", "Local", "Remote", "Process"};
constexpr std::string_view AUTORUN_KEYS[] = {"Location", "Name"};

json::Document parsed(std::string_view text) {
    auto document = json::parse(text);
    EXPECT_TRUE(document.has_value()) << text;
    return std::move(*document);
}

// The items of an output by its tree, or the reader's error; the items read straight from the
// text must be the same.
using Outcome = std::variant<std::vector<Item>, std::string>;

Outcome from_tree(std::string_view text, FieldList keys, FieldList skips) {
    auto document = json::parse(text);
    if (!document) {
        return document.error().text();
    }
    return collect_items(document->root(), keys, skips);
}

Outcome from_text(std::string_view text, FieldList keys, FieldList skips) {
    auto items = items_from_output(text, keys, skips);
    if (!items) {
        const auto* error = std::get_if<json::Error>(&items.error());
        return error ? error->text() : "over budget";
    }
    return std::move(*items);
}

std::vector<Item> collect(std::string_view text, FieldList keys, FieldList skips = {}) {
    Outcome tree = from_tree(text, keys, skips);
    EXPECT_EQ(from_text(text, keys, skips), tree) << text;
    auto* items = std::get_if<std::vector<Item>>(&tree);
    EXPECT_NE(items, nullptr) << text;
    return items ? std::move(*items) : std::vector<Item>{};
}

TEST(ValueText, FollowsTheReadersFormAndTheJsonTextRules) {
    struct Case {
        std::string_view json;
        std::string_view text;
    };
    const Case cases[] = {
        {"null", ""},
        {R"("a\"b\\c")", "a\"b\\c"},
        {"true", "true"},
        {"false", "false"},
        {"812", "812"},
        {"-5", "-5"},
        {"0.5", "0.5"},
        {"1.0", "1.0"},
        {"1e0", "1.0"},
        {"1e2", "100.0"},
        {"-0", "-0.0"},
        {"0.0000001", "1e-7"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {R"([ "a", 1 , null, [] ,{}])", R"(["a",1,null,[],{}])"},
        {R"({"b": 1, "a": null, "c": "\t"})", R"({"b":1,"a":null,"c":"\t"})"},
    };
    for (const Case& c : cases) {
        json::Document document = parsed(c.json);
        EXPECT_EQ(value_text(document.root()), c.text) << c.json;
    }
}

TEST(ItemFromObject, NullKeyFieldGivesAnEmptyPartAndSkippedFieldsAreLeftOut) {
    json::Document document =
        parsed(R"({"Name":"svchost.exe","ExecutablePath":"C:\\Windows\\System32\\svchost.exe",)"
               R"("CommandLine":null,"ProcessId":812})");
    Item item = item_from_object(document.root(), PROCESS_KEYS, PROCESS_SKIPS);
    EXPECT_EQ(item.key, R"(C:\Windows\System32\svchost.exe||svchost.exe)");
    EXPECT_EQ(item.attrs, (std::vector<Attr>{{"CommandLine", ""},
                                             {"ExecutablePath", R"(C:\Windows\System32\svchost.exe)"},
                                             {"Name", "svchost.exe"}}));
}

TEST(ItemFromObject, AttributesAreSortedAndContainersCompactInDocumentOrder) {
    json::Document document = parsed(R"({"Name":"x","Count":5,"Tags":["a","b"],"Sub":{"b":1,"a":null}})");
    Item item = item_from_object(document.root(), NAME_KEY, {});
    EXPECT_EQ(item.key, "x");
    EXPECT_EQ(item.attrs,
              (std::vector<Attr>{
                  {"Count", "5"}, {"Name", "x"}, {"Sub", R"({"b":1,"a":null})"}, {"Tags", R"(["a","b"])"}}));
}

TEST(ItemFromObject, KeysOfMissingNullAndNumberFields) {
    struct Case {
        std::string_view object;
        FieldList keys;
        std::string_view key;
    };
    const Case cases[] = {
        {"{}", PROCESS_KEYS, "||"},
        {"{}", CONNECTION_KEYS, "|||"},
        {"{}", AUTORUN_KEYS, "|"},
        {"{}", NAME_KEY, ""},
        {R"({"Name":"x"})", {}, ""},
        {R"({"Name":5})", NAME_KEY, "5"},
        {R"({"Name":"5"})", NAME_KEY, "5"},
        {R"({"Location":null,"Name":"n"})", AUTORUN_KEYS, "|n"},
        // A "|" inside a value is not escaped.
        {R"({"Location":"a|b","Name":"c"})", AUTORUN_KEYS, "a|b|c"},
        {R"({"Location":"a","Name":"b|c"})", AUTORUN_KEYS, "a|b|c"},
        // Names are case-sensitive.
        {R"({"name":"x"})", NAME_KEY, ""},
    };
    for (const Case& c : cases) {
        json::Document document = parsed(c.object);
        EXPECT_EQ(item_from_object(document.root(), c.keys, {}).key, c.key) << c.object;
    }
}

TEST(AttrPairs, KeepsMemberOrderAndLeavesOutSkippedNames) {
    json::Document document = parsed(R"({"Z":"", "ProcessId":1, "A":null, "Name":"n"})");
    EXPECT_EQ(attr_pairs(document.root(), PROCESS_SKIPS),
              (std::vector<Attr>{{"Z", ""}, {"A", ""}, {"Name", "n"}}));
}

TEST(CollectItems, DocumentsWithoutObjectsGiveNothing) {
    for (std::string_view text : {"null", "[]", R"("text")", "5", "true", R"([1,"a",null,[{"Name":"n"}]])"}) {
        EXPECT_TRUE(collect(text, NAME_KEY).empty()) << text;
    }
}

TEST(CollectItems, LoneObjectAndMixedArray) {
    EXPECT_EQ(collect(R"({"Name":"x"})", NAME_KEY), (std::vector<Item>{{"x", {{"Name", "x"}}}}));
    EXPECT_EQ(collect(R"([{"Name":"b"}, "s", 1, null, [{"Name":"z"}], {"Name":"a"}])", NAME_KEY),
              (std::vector<Item>{{"a", {{"Name", "a"}}}, {"b", {{"Name", "b"}}}}));
}

TEST(CollectItems, SortsByItemOrderAndDropsEqualItems) {
    // Two instances differing only in the skipped ProcessId are one item; equal conversions too
    // ("" and null); same key with other attributes stays, ordered by the attributes.
    auto items = collect(R"([{"Name":"p","ExecutablePath":"e","CommandLine":"c","ProcessId":2},
                             {"Name":"p","ExecutablePath":"e","CommandLine":"c","ProcessId":1},
                             {"Name":"q","ExecutablePath":"","CommandLine":null},
                             {"Name":"q","ExecutablePath":null,"CommandLine":""},
                             {"Name":"p","ExecutablePath":"e","CommandLine":"c","Extra":1}])",
                         PROCESS_KEYS, PROCESS_SKIPS);
    EXPECT_EQ(items,
              (std::vector<Item>{
                  {"e|c|p", {{"CommandLine", "c"}, {"ExecutablePath", "e"}, {"Extra", "1"}, {"Name", "p"}}},
                  {"e|c|p", {{"CommandLine", "c"}, {"ExecutablePath", "e"}, {"Name", "p"}}},
                  {"||q", {{"CommandLine", ""}, {"ExecutablePath", ""}, {"Name", "q"}}},
              }));
}

// Query outputs, well-formed and broken, shaped like inventories: the names of the categories'
// fields, given twice now and then, escaped or not, values of every kind, nesting near the limit.
class RandomOutput {
  public:
    explicit RandomOutput(unsigned seed) : rng_(seed) {}

    std::string next() {
        std::string text = space();
        if (chance(4)) {
            text += value(0);
        } else {
            text += '[';
            const int count = below(6);
            for (int i = 0; i < count; ++i) {
                text += (i ? "," : "") + space() + (chance(5) ? value(1) : object(1)) + space();
            }
            text += ']';
        }
        text += space();
        return chance(4) ? mutated(std::move(text)) : text;
    }

  private:
    bool chance(int one_in) { return below(one_in) == 0; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <std::size_t N> std::string_view pick(const std::string_view (&from)[N]) {
        return from[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }

    std::string space() {
        static constexpr std::string_view SPACES[] = {"", "", "", " ", "\r\n", "\t "};
        return std::string(pick(SPACES));
    }

    std::string object(int depth) {
        static constexpr std::string_view NAMES[] = {
            R"("Name")",
            R"("ExecutablePath")",
            R"("CommandLine")",
            R"("ProcessId")",
            R"("State")",
            R"("Local")",
            R"("Remote")",
            R"("Process")",
            R"("OwningProcess")",
            R"("Location")",
            R"("Path")",
            R"("N\u0061me")",
            R"("a")",
            R"("b")",
            R"("")",
            R"("\u00e9")",
        };
        std::string text = "{";
        // Now and then more members than a record has, so that names repeat many times.
        const int count = depth > 2 ? below(3) : chance(8) ? 40 + below(100) : below(20);
        for (int i = 0; i < count; ++i) {
            text += (i ? "," : "") + space() + std::string(pick(NAMES)) + space() + ":" + space() +
                    value(depth + 1);
        }
        return text + "}";
    }

    std::string value(int depth) {
        static constexpr std::string_view SCALARS[] = {
            "null",
            "true",
            "false",
            "0",
            "-0",
            "812",
            "-5",
            "0.5",
            "1e2",
            "1E+2",
            "1.0",
            "0.0000001",
            "18446744073709551615",
            "18446744073709551616",
            "-9223372036854775809",
            R"("")",
            R"("svchost.exe")",
            R"("C:\\Windows\\a b.exe")",
            R"("a|b")",
            R"("\n\t\u0001")",
            R"("\u00e9\ud83d\ude00")",
            R"("\/")",
            "\"\xC3\xA9\"",
        };
        static constexpr std::string_view BROKEN[] = {"1e400", "01", R"("\ud800")", "\"\xFF\"", "nul"};
        const int kind = below(depth > 3 ? 1 : 8);
        if (kind == 1) {
            return object(depth);
        }
        if (kind == 2) {
            std::string text = "[";
            const int count = below(4);
            for (int i = 0; i < count; ++i) {
                text += (i ? "," : "") + value(depth + 1);
            }
            return text + "]";
        }
        if (kind == 3 && chance(20)) {
            const auto levels = static_cast<std::size_t>(json::MAX_DEPTH - 4 + below(8));
            return std::string(levels, '[') + std::string(levels, ']');
        }
        return std::string(chance(400) ? pick(BROKEN) : pick(SCALARS));
    }

    std::string mutated(std::string text) {
        const auto at = static_cast<std::size_t>(below(static_cast<int>(text.size()) + 1));
        static constexpr std::string_view BYTES[] = {",", "]", "}", "\"", ":", "\\", "x", "\x01", " "};
        switch (below(3)) {
        case 0: return text.substr(0, at);
        case 1: return text.insert(at, pick(BYTES));
        default: return at < text.size() ? text.erase(at, 1) : text;
        }
    }

    std::mt19937 rng_;
};

TEST(ItemsFromOutput, AgreeWithTheTreeOnRandomOutputs) {
    const FieldList keys[] = {PROCESS_KEYS, NAME_KEY, CONNECTION_KEYS, AUTORUN_KEYS, {}};
    RandomOutput outputs(20261217);
    std::size_t with_items = 0;
    std::size_t failed = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = outputs.next();
        const FieldList key_fields = keys[static_cast<std::size_t>(i) % std::size(keys)];
        const FieldList skip_fields = i % 2 ? FieldList(PROCESS_SKIPS) : FieldList();
        Outcome tree = from_tree(text, key_fields, skip_fields);
        ASSERT_EQ(from_text(text, key_fields, skip_fields), tree) << text;
        const auto* items = std::get_if<std::vector<Item>>(&tree);
        with_items += items != nullptr && !items->empty();
        failed += items == nullptr;
    }
    // Many outputs hold items, many others fail.
    EXPECT_GT(with_items, 5000u);
    EXPECT_GT(failed, 3000u);
}

TEST(ItemOrder, KeysByBytesThenAttributesPairByPair) {
    const Item ordered[] = {
        {"B", {}},
        {"a", {}},
        {"ab", {}},
        {"ab", {{"A", "1"}}},
        {"ab", {{"A", "1"}, {"B", ""}}},
        {"ab", {{"A", "2"}}},
        {"ab", {{"B", "0"}}},
        {"abc", {}},
        {"\xc3\xa9", {}}, // bytes above 0x7F sort after ASCII
    };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
        EXPECT_NE(ordered[i], ordered[i + 1]) << i;
    }
}

TEST(IndexByKey, GroupsByAscendingKeyInListOrderWithoutCopying) {
    struct Case {
        std::vector<Item> items;
        // Each group as positions in `items`.
        std::vector<std::vector<std::size_t>> groups;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"k", {{"N", "2"}}}, {"a", {}}, {"k", {{"N", "1"}}}, {"B", {}}}, {{3}, {1}, {0, 2}}},
        // A list sorted by key already, with a key's items out of the item order.
        {{{"a", {{"N", "2"}}}, {"a", {{"N", "1"}}}, {"b", {}}}, {{0, 1}, {2}}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<const Item*>> expected;
        for (const auto& group : c.groups) {
            expected.emplace_back();
            for (std::size_t at : group) {
                expected.back().push_back(&c.items[at]);
            }
        }
        std::vector<std::vector<const Item*>> groups;
        for (KeyGroup group : index_by_key(c.items)) {
            groups.emplace_back(group.begin(), group.end());
        }
        EXPECT_EQ(groups, expected) << c.items.size() << " items";
    }
}

} // namespace
} // namespace quenor::inspect
