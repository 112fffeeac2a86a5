#include <gtest/gtest.h>

#include <string>
#include <string_view>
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

std::vector<Item> collect(std::string_view text, FieldList keys, FieldList skips = {}) {
    json::Document document = parsed(text);
    return collect_items(document.root(), keys, skips);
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
