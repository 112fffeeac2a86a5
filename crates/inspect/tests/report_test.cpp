#include <gtest/gtest.h>

#include <limits>
#include <string>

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

TEST(TextReport, CountsEveryCategoryAndPrintsTextsUnchanged) {
    const DiffResult result = {
        {"a-very-long-category", {Removed{Item{"k\n\u00ab", {}}}}},
        {"tasks", {Changed{"t", {{"Actions", "", "x"}, {"Gone", "y", ""}}}, Added{Item{"", {}}}}},
    };
    EXPECT_EQ(text_of(result), "- a-very-long-category k\n\u00ab\n"
                               "~ tasks        t\n"
                               "      Actions: \u00ab\u00bb \u2192 \u00abx\u00bb\n"
                               "      Gone: \u00aby\u00bb \u2192 \u00ab\u00bb\n"
                               "+ tasks        \n"
                               "3 cambio(s)\n");
    EXPECT_EQ(text_of({}), "0 cambio(s)\n");
    EXPECT_EQ(text_of({{"services", {}}}), "0 cambio(s)\n");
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
