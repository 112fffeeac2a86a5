#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "escaped_characters.hpp"
#include "quenor/inspect/report.hpp"
#include "test_print.hpp"

namespace quenor::inspect {
namespace {

std::string text_of(const DiffResult& result) {
    std::string text;
    write_text_report(result, [&](std::string_view line) {
        EXPECT_TRUE(line.ends_with('\n'));
        text += line;
    });
    return text;
}

// An added item, a changed one and a category without changes.
const DiffResult ADDED_AND_CHANGED = {
    {"processes", {Added{Item{"a", {{"Name", "a"}}}}, Changed{"b", {{"State", "Running", "Stopped"}}}}},
    {"services", {}},
};

TEST(TextReport, ALineForEachChangeAndChangedFieldThenTheCount) {
    EXPECT_EQ(text_of(ADDED_AND_CHANGED), "+ processes    a\n"
                                          "~ processes    b\n"
                                          "      State: \u00abRunning\u00bb \u2192 \u00abStopped\u00bb\n"
                                          "2 cambio(s)\n");
}

TEST(TextReport, CountsEveryCategoryAndPadsWithoutCutting) {
    const DiffResult result = {
        {"a-very-long-category", {Removed{Item{"k\n\u00ab", {}}}}},
        {"tasks", {Changed{"t", {{"Actions", "", "x"}, {"Gone", "y", ""}}}, Added{Item{"", {}}}}},
    };
    EXPECT_EQ(text_of(result), "- a-very-long-category k\\n\u00ab\n"
                               "~ tasks        t\n"
                               "      Actions: \u00ab\u00bb \u2192 \u00abx\u00bb\n"
                               "      Gone: \u00aby\u00bb \u2192 \u00ab\u00bb\n"
                               "+ tasks        \n"
                               "3 cambio(s)\n");
    EXPECT_EQ(text_of({}), "0 cambio(s)\n");
    EXPECT_EQ(text_of({{"services", {}}}), "0 cambio(s)\n");
}

// Keys, names and values from the machine that would move the cursor, erase or forge a line, or
// reorder what a viewer shows; `shown` is their form in the text report, `json` in the JSON report
// (between its quotes).
struct ShownCase {
    std::string raw;
    std::string shown;
    std::string json;
};

const ShownCase SHOWN_CASES[] = {
    {"C:\\x.exe \x1b[1A\x1b[2K\x1b[1A\x1b[2K\r", R"(C:\x.exe \u001b[1A\u001b[2K\u001b[1A\u001b[2K\r)",
     R"(C:\\x.exe \u001b[1A\u001b[2K\u001b[1A\u001b[2K\r)"},
    {"evil\n+ drivers      fake.sys", R"(evil\n+ drivers      fake.sys)", R"(evil\n+ drivers      fake.sys)"},
    {"a\r\nb\tc", R"(a\r\nb\tc)", R"(a\r\nb\tc)"},
    {std::string("nul\0end", 7), R"(nul\u0000end)", R"(nul\u0000end)"},
    {"del\x7f", R"(del\u007f)", "del\x7f"},
    {"csi\xC2\x9B[2J", R"(csi\u009b[2J)", "csi\xC2\x9B[2J"},
    {"invoice\u202egpj.exe", R"(invoice\u202egpj.exe)", "invoice\u202egpj.exe"},
    {"one\u2028two", R"(one\u2028two)", "one\u2028two"},
    {"\\\\srv\\\u00abq\u00bb \u2192 \"x\"", "\\\\srv\\\u00abq\u00bb \u2192 \"x\"",
     "\\\\\\\\srv\\\\\u00abq\u00bb \u2192 \\\"x\\\""},
};

// The cases above, and a look-alike name for each escaped character: the character within a real
// name, which the JSON report keeps as it is.
std::vector<ShownCase> shown_cases() {
    std::vector<ShownCase> cases(std::begin(SHOWN_CASES), std::end(SHOWN_CASES));
    for (const EscapedCharacter& c : ESCAPED_CHARACTERS) {
        const std::string raw = "svc" + std::string(c.raw) + "host.exe";
        cases.push_back({raw, "svc" + std::string(c.shown) + "host.exe", raw});
    }
    return cases;
}

TEST(TextReport, TextFromTheMachineIsShownEscapedOneLineEach) {
    for (const ShownCase& c : shown_cases()) {
        const DiffResult result = {
            {"drivers", {Added{Item{"rootkit", {}}}}},
            {"processes", {Added{Item{c.raw, {{"Name", c.raw}}}}, Changed{c.raw, {{c.raw, c.raw, "v"}}}}},
        };
        std::vector<std::string> lines;
        write_text_report(result, [&](std::string_view line) { lines.emplace_back(line); });
        const std::vector<std::string> expected = {
            "+ drivers      rootkit\n",
            "+ processes    " + c.shown + "\n",
            "~ processes    " + c.shown + "\n",
            "      " + c.shown + ": \u00ab" + c.shown + "\u00bb \u2192 \u00abv\u00bb\n",
            "3 cambio(s)\n",
        };
        EXPECT_EQ(lines, expected) << c.shown;
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find_first_of(std::string("\0\r\n\x1b\x7f", 5)), line.size() - 1) << line;
        }
        EXPECT_EQ(json_report(result), R"({"drivers":[{"Added":{"key":"rootkit","attrs":{}}}],)"
                                       R"("processes":[{"Added":{"key":")" +
                                           c.json + R"(","attrs":{"Name":")" + c.json +
                                           R"("}}},{"Changed":{"key":")" + c.json + R"(","fields":[[")" +
                                           c.json + R"(",")" + c.json + R"(","v"]]}}]})")
            << c.shown;
    }
}

// The column is as wide in shown characters as in the summary, whatever the name's escapes.
TEST(TextReport, CategoryNamesArePaddedAsShown) {
    const DiffResult result = {
        {"a\tb", {Added{Item{"k", {}}}}},
        {"categor\u00eda", {Added{Item{"k", {}}}}},
        {"twelve\x1b[2Kxx", {Added{Item{"k", {}}}}},
        {"ab\u200Bc", {Added{Item{"k", {}}}}},
        {"\u00AD", {Added{Item{"k", {}}}}},
        {"\U000E0041", {Added{Item{"k", {}}}}},
    };
    EXPECT_EQ(text_of(result), "+ a\\tb         k\n"
                               "+ ab\\u200bc    k\n"
                               "+ categor\u00eda    k\n"
                               "+ twelve\\u001b[2Kxx k\n"
                               "+ \\u00ad       k\n"
                               "+ \\udb40\\udc41 k\n"
                               "6 cambio(s)\n");
    // An escaped character alone is as wide as its escape: 6 columns, 12 above U+FFFF.
    for (const EscapedCharacter& c : ESCAPED_CHARACTERS) {
        EXPECT_EQ(text_of({{std::string(c.raw), {Added{Item{"k", {}}}}}}),
                  "+ " + c.name_column() + "k\n1 cambio(s)\n");
    }
}

TEST(TextReport, CounterOverflowIsTheFatalEnd) {
    const DiffResult one = {{"drivers", {Added{Item{"one", {}}}}}};
    ChangeCounter counter(std::numeric_limits<std::int32_t>::max() - 1);
    std::string text;
    write_text_report(
        one, [&](std::string_view line) { text += line; }, counter);
    EXPECT_EQ(text, "+ drivers      one\n2147483647 cambio(s)\n");

    EXPECT_DEATH(write_text_report(
                     one, [](std::string_view) {}, counter),
                 "overflow");
}

TEST(JsonReport, OneCompactLine) {
    EXPECT_EQ(json_report(ADDED_AND_CHANGED),
              R"({"processes":[{"Added":{"key":"a","attrs":{"Name":"a"}}},)"
              R"({"Changed":{"key":"b","fields":[["State","Running","Stopped"]]}}],)"
              R"("services":[]})");
    EXPECT_EQ(json_report({}), "{}");
    const DiffResult escaped = {
        {"tasks", {Removed{Item{"k\n\"\u00ab", {}}}, Changed{"c", {{"A", "\\", "\x01"}, {"B", "", "x"}}}}},
    };
    EXPECT_EQ(json_report(escaped), "{\"tasks\":[{\"Removed\":{\"key\":\"k\\n\\\"\u00ab\",\"attrs\":{}}},"
                                    "{\"Changed\":{\"key\":\"c\",\"fields\":[[\"A\",\"\\\\\",\"\\u0001\"],"
                                    "[\"B\",\"\",\"x\"]]}}]}");
}

} // namespace
} // namespace quenor::inspect
