#include "quenor/inspect/queries.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "escaped_characters.hpp"
#include "query_platform.hpp"

namespace quenor::inspect {
namespace {

const CategorySpec& category(std::string_view name) {
    for (const CategorySpec& row : CATEGORIES) {
        if (row.name == name) {
            return row;
        }
    }
    ADD_FAILURE() << "no category " << name;
    return CATEGORIES[0];
}

TEST(PowershellPath, JoinsTheSystemRootWithOneSeparator) {
    struct Case {
        std::optional<std::string_view> root;
        std::string_view path;
    };
    const Case cases[] = {
        {std::nullopt, R"(C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
        {"", R"(System32\WindowsPowerShell\v1.0\powershell.exe)"},
        {R"(C:\windows)", R"(C:\windows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
        {R"(D:\Win dows\)", R"(D:\Win dows\System32\WindowsPowerShell\v1.0\powershell.exe)"},
        {"D:/win/", R"(D:/win/System32\WindowsPowerShell\v1.0\powershell.exe)"},
        {"X:", R"(X:\System32\WindowsPowerShell\v1.0\powershell.exe)"},
        // A lone surrogate (WTF-8) is kept as stored.
        {"C:\\w\xED\xA0\x80", "C:\\w\xED\xA0\x80\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(powershell_path(c.root), c.path) << (c.root ? *c.root : "(unset)");
    }
}

TEST(PowershellArguments, AreTheFourWordsWithThePrefixedScript) {
    for (const CategorySpec& row : CATEGORIES) {
        std::vector<std::string> args = powershell_arguments(row);
        ASSERT_EQ(args.size(), 4u);
        EXPECT_EQ(args[0], "-NoProfile");
        EXPECT_EQ(args[1], "-NonInteractive");
        EXPECT_EQ(args[2], "-Command");
        EXPECT_EQ(args[3], std::string(POWERSHELL_PREFIX) + std::string(row.script));
    }
}

TEST(PowershellCommandLine, QuotesTheProgramAndEveryArgumentThatNeedsIt) {
    for (const CategorySpec& row : CATEGORIES) {
        // No script has a backslash before a double quote, so only the quotes are escaped.
        std::string script = std::string(POWERSHELL_PREFIX) + std::string(row.script);
        std::string escaped;
        for (char c : script) {
            escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        }
        std::string expected =
            R"("C:\Program Files\ps\powershell.exe" -NoProfile -NonInteractive -Command ")" + escaped + "\"";
        EXPECT_EQ(powershell_command_line(R"(C:\Program Files\ps\powershell.exe)", row),
                  std::u16string(expected.begin(), expected.end()))
            << row.name;
    }
}

TEST(Categories, AreQueriedInTableOrder) {
    std::vector<std::string_view> names;
    for (const CategorySpec& row : CATEGORIES) {
        names.push_back(row.name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"processes", "services", "drivers", "autoruns", "tasks",
                                                    "connections"}));
}

tl::expected<rt::ChildOutput, rt::IoError> ended(std::uint32_t code, std::string out, std::string err) {
    return rt::ChildOutput{std::move(out), std::move(err), code};
}

std::string failure_of(const QueryOutcome& outcome) {
    const auto* failure = std::get_if<QueryFailure>(&outcome);
    return failure ? failure->text : "(items)";
}

std::size_t items_of(const QueryOutcome& outcome) {
    const auto* items = std::get_if<std::vector<Item>>(&outcome);
    return items ? items->size() : SIZE_MAX;
}

TEST(QueryOutcome, StartFailureGivesTheErrorText) {
    auto child = tl::expected<rt::ChildOutput, rt::IoError>(
        tl::unexpected(rt::IoError::with_message(rt::IoErrorKind::Other, "no such program")));
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), child)), "no such program");
}

// Whatever the child wrote before it was ended, and its exit code, the limit is the reason.
TEST(QueryOutcome, EndedAtTheTimeLimitNamesTheLimit) {
    rt::ChildOutput ended_at_limit{R"({"Path":"x"})", "partial", 0, rt::ChildEnd::Killed};
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended_at_limit)),
              "la consulta no terminó en 300 s");
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended_at_limit, {std::chrono::seconds(2)})),
              "la consulta no terminó en 2 s");
}

// Whatever it kept of the output and whatever its exit code, the bound is the reason.
TEST(QueryOutcome, TooMuchOutputNamesTheBound) {
    rt::ChildOutput ended_past_bound{R"({"Path":"x"})", "partial", 0, rt::ChildEnd::TooMuchOutput};
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended_past_bound)),
              "la consulta escribió más de 33554432 bytes");
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended_past_bound, {std::chrono::seconds(2), 1000})),
              "la consulta escribió más de 1000 bytes");
}

TEST(QueryOutcome, NonZeroExitGivesTrimmedStandardError) {
    struct Case {
        std::string err;
        std::string text;
    };
    std::string e_acute_500;
    for (int i = 0; i < 500; ++i) {
        e_acute_500 += "\xC3\xA9";
    }
    const Case cases[] = {
        {"", ""},
        {" \r\n\t", ""},
        {"\xC2\xA0\xE3\x80\x80 Acceso denegado.\r\n", "Acceso denegado."},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        // Not UTF-8, byte by byte: an encoded surrogate is three invalid sequences.
        {"bad \xED\xA0\x80 surrogate", "bad \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
        // 300 characters of two bytes each: never half a character.
        {"\n" + e_acute_500 + "\n", e_acute_500.substr(0, 600)},
    };
    for (const Case& c : cases) {
        // Standard output is ignored, however valid it is.
        QueryOutcome outcome = query_outcome(category("tasks"), ended(1, R"({"Path":"x"})", c.err));
        EXPECT_EQ(failure_of(outcome), c.text) << c.err;
    }
    EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended(0xC0000005, "", "crash"))), "crash");
}

TEST(QueryOutcome, ZeroExitReadsStandardOutput) {
    struct Case {
        std::string out;
        std::size_t items;
    };
    const Case cases[] = {
        {"", 0},
        {" \r\n\xC2\xA0\xE2\x80\xA8 ", 0},
        {"null\r\n", 0},
        {R"([1,"a",[],null])", 0},
        {"\xEF\xBB\xBF"
         R"({"Path":"\\A"})",
         SIZE_MAX}, // a byte-order mark is no white space
        {R"({"Path":"\\A","State":"Ready"})"
         "\r\n",
         1},
        {R"([{"Path":"\\B"},{"Path":"\\A"},{"Path":"\\B"}])", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(items_of(query_outcome(category("tasks"), ended(0, c.out, "warning ignored"))), c.items)
            << c.out;
    }
}

TEST(QueryOutcome, ItemsFollowTheCategoryFields) {
    QueryOutcome outcome = query_outcome(
        category("processes"),
        ended(0,
              R"([{"Name":"a.exe","ExecutablePath":"C:\\a.exe","CommandLine":null,"ProcessId":4},)"
              R"({"Name":"a.exe","ExecutablePath":"C:\\a.exe","CommandLine":null,"ProcessId":8}])",
              ""));
    const auto* items = std::get_if<std::vector<Item>>(&outcome);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].key, R"(C:\a.exe||a.exe)");
    EXPECT_EQ((*items)[0].attrs,
              (std::vector<Attr>{{"CommandLine", ""}, {"ExecutablePath", R"(C:\a.exe)"}, {"Name", "a.exe"}}));
}

TEST(QueryOutcome, OutputThatIsNotOneJsonValueFails) {
    struct Case {
        std::string out;
        std::string text;
    };
    const Case cases[] = {
        {"WARNING: no module\r\n", "JSON inválido: expected value at line 1 column 1"},
        {"{\"Path\":\"x\"} x", "JSON inválido: trailing characters at line 1 column 14"},
        {"[1]\r\n[2]", "JSON inválido: trailing characters at line 2 column 1"},
        {std::string(128, '[') + std::string(128, ']'),
         "JSON inválido: recursion limit exceeded at line 1 column 128"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure_of(query_outcome(category("tasks"), ended(0, c.out, ""))), c.text);
    }
    std::string deepest = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(items_of(query_outcome(category("tasks"), ended(0, deepest, ""))), 0u);
}

// What reading the output costs follows what its items keep: equal items, elements that are no
// objects and long texts of one item fit a small budget whatever the output's size; items that
// would take more fail the category with their own text, unless the output is no JSON at all.
TEST(QueryOutcome, ItemsTakeNoMoreThanTheirBudget) {
    auto repeat = [](std::string_view first, std::string_view each, std::size_t times,
                     std::string_view last) {
        std::string text(first);
        for (std::size_t i = 0; i < times; ++i) {
            text += i == 0 ? "" : ",";
            text += each;
        }
        return text + std::string(last);
    };
    std::string distinct = "[";
    for (int i = 0; i < 200; ++i) {
        distinct += (i ? ",{\"Path\":\"" : "{\"Path\":\"") + std::to_string(i) + "\"}";
    }
    distinct += "]";
    struct Case {
        std::string out;
        std::string outcome;
    };
    const std::string over = "los elementos de la consulta ocupan más de 16384 bytes";
    const Case cases[] = {
        {repeat("[", "{}", 100000, "]"), "1 items"},
        {repeat("[", R"({"Path":"a","State":[1,2]})", 100000, "]"), "1 items"},
        {repeat("[", "0", 100000, "]"), "0 items"},
        {repeat("[", "[{}]", 100000, "]"), "0 items"},
        {"\"" + std::string(1 << 20, 'x') + "\"", "0 items"},
        {R"([{"Path":")" + std::string(6000, 'x') + R"("}])", "1 items"},
        {repeat(R"([{"Path":"x","State":[)", "1e15", 10000, "]}]"), over},
        {repeat(R"([{"Path":"x","State":{)", R"("a":0)", 100, "}}]"), "1 items"},
        {distinct, over},
        {distinct.substr(0, distinct.size() - 1) + ",x]",
         "JSON inválido: expected value at line 1 column " + std::to_string(distinct.size() + 1)},
    };
    for (const Case& c : cases) {
        QueryOutcome outcome =
            query_outcome(category("tasks"), ended(0, c.out, ""), {QUERY_TIME_LIMIT, 1 << 21, 16384});
        const std::string got = items_of(outcome) != SIZE_MAX ? std::to_string(items_of(outcome)) + " items"
                                                              : failure_of(outcome);
        EXPECT_EQ(got, c.outcome) << c.out.substr(0, 60);
    }
}

TEST(Summary, ListsCollectedThenFailedInNameOrder) {
    Snapshot snapshot;
    snapshot.format = FORMAT_ID;
    snapshot.categories["tasks"] = std::vector<Item>(7);
    snapshot.categories["connections"] = std::vector<Item>(42);
    snapshot.categories["autoruns"] = {};
    snapshot.errors["services"] = "";
    snapshot.errors["drivers"] = "JSON inválido: expected value at line 1 column 1";
    snapshot.errors["a-name-longer-than-twelve"] = "x";
    EXPECT_EQ(summary_text(snapshot, "C:\\snap \xFF.json"),
              "autoruns     0\n"
              "connections  42\n"
              "tasks        7\n"
              "a-name-longer-than-twelve NO RECOGIDO: x\n"
              "drivers      NO RECOGIDO: JSON inválido: expected value at line 1 column 1\n"
              "services     NO RECOGIDO: \n"
              "instantánea guardada en C:\\snap \xEF\xBF\xBD.json\n");
    // A path that is not Unicode (a lone surrogate in WTF-8) shows one U+FFFD for it.
    EXPECT_TRUE(summary_text(snapshot, "C:\\snap \xED\xA0\x80.json")
                    .ends_with("instantánea guardada en C:\\snap \xEF\xBF\xBD.json\n"));
}

// A child's standard error is the machine's text: the summary shows it on its own line, escaped,
// and the snapshot keeps it as it is.
TEST(Summary, FailureTextFromAChildStaysOnItsLine) {
    Snapshot snapshot;
    snapshot.format = FORMAT_ID;
    snapshot.categories["drivers"] = std::vector<Item>(1);
    const std::string failure = failure_of(
        query_outcome(category("tasks"), ended(1, "", "\r\nEn l\u00ednea: 1\r\n+ drivers 9\x1b[1A\r\n")));
    EXPECT_EQ(failure, "En l\u00ednea: 1\r\n+ drivers 9\x1b[1A");
    snapshot.errors["tasks"] = failure;
    EXPECT_EQ(summary_text(snapshot, "s.json"),
              "drivers      1\n"
              "tasks        NO RECOGIDO: En l\u00ednea: 1\\r\\n+ drivers 9\\u001b[1A\n"
              "instant\u00e1nea guardada en s.json\n");
}

// Each escaped character in a category's name and in a failure text: the summary shows its escape
// and pads the name to the columns of the escape.
TEST(Summary, FormatCharactersAreShownEscapedAndPaddedAsShown) {
    for (const EscapedCharacter& c : ESCAPED_CHARACTERS) {
        Snapshot snapshot;
        snapshot.format = FORMAT_ID;
        snapshot.categories[std::string(c.raw)] = std::vector<Item>(2);
        snapshot.errors["tasks"] = "svc" + std::string(c.raw) + "host.exe no responde";
        EXPECT_EQ(summary_text(snapshot, "s.json"),
                  c.name_column() + "2\n" + "tasks        NO RECOGIDO: svc" + std::string(c.shown) +
                      "host.exe no responde\n" + "instant\u00e1nea guardada en s.json\n");
    }
}

TEST(WallClock, CountsWholeSecondsFrom1970) {
    EXPECT_EQ(unix_seconds_from_filetime(0), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(FILETIME_UNIX_EPOCH - 1), 0u);
    EXPECT_EQ(unix_seconds_from_filetime(FILETIME_UNIX_EPOCH + 19999999), 1u);
    EXPECT_EQ(unix_seconds_from_filetime(FILETIME_UNIX_EPOCH + 17634000000000000), 1763400000u);
}

} // namespace
} // namespace quenor::inspect
