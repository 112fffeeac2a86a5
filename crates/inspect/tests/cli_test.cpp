#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <quenor/rt/cmdline.hpp>

#include "quenor/inspect/cli.hpp"

namespace quenor::inspect {
namespace {

using Words = std::vector<std::string>;

tl::expected<Cli, CliExit> parse(Words words) {
    words.insert(words.begin(), "quenor-inspect.exe");
    return parse_cli(words);
}

TEST(ParseCli, Commands) {
    struct Case {
        Words words;
        Cli cli;
    };
    const Case cases[] = {
        {{"snapshot", "--out", "s.json"}, SnapshotCommand{"s.json"}},
        {{"snapshot", "--out=s.json"}, SnapshotCommand{"s.json"}},
        // A value that looks like an option is still the value.
        {{"snapshot", "--out", "--json=x"}, SnapshotCommand{"--json=x"}},
        {{"diff", "a.json", "b.json"}, DiffCommand{"a.json", "b.json", false}},
        {{"diff", "--json", "a.json", "b.json"}, DiffCommand{"a.json", "b.json", true}},
        {{"diff", "a.json", "b.json", "--json"}, DiffCommand{"a.json", "b.json", true}},
        {{"diff", "a.json", "--json", "b.json"}, DiffCommand{"a.json", "b.json", true}},
        {{"diff", "a.json", "--", "--json=x"}, DiffCommand{"a.json", "--json=x", false}},
        // A path may begin with "/", on Windows as well.
        {{"diff", "/x/a.json", "/x/b.json"}, DiffCommand{"/x/a.json", "/x/b.json", false}},
        {{"diff", "/json", "/V", "--json"}, DiffCommand{"/json", "/V", true}},
        {{"snapshot", "--out", "/x/s.json"}, SnapshotCommand{"/x/s.json"}},
        {{"snapshot", "--out=/help"}, SnapshotCommand{"/help"}},
        // Paths are carried as typed, also when they are not Unicode (a lone surrogate in WTF-8).
        {{"diff", "C:\\x\\\xed\xa0\x80.json", "b"}, DiffCommand{"C:\\x\\\xed\xa0\x80.json", "b", false}},
    };
    for (const Case& c : cases) {
        auto cli = parse(c.words);
        ASSERT_TRUE(cli.has_value()) << c.words[0] << " " << c.words[1] << ": " << cli.error().text;
        EXPECT_EQ(*cli, c.cli) << c.words[1];
    }
}

// The about text and the usage line of a command.
struct CommandTexts {
    std::string_view about;
    std::string_view usage;
};
constexpr CommandTexts TOP = {"Inspección del sistema de Quenor",
                              "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"};
constexpr CommandTexts DIFF = {"Compara dos instantáneas y muestra lo que apareció, desapareció o cambió",
                               "Usage: quenor-inspect.exe diff [OPTIONS] OLD NEW"};
constexpr CommandTexts SNAPSHOT = {
    "Toma una instantánea (procesos, servicios, drivers, inicio automático, tareas, "
    "conexiones) y la guarda en JSON",
    "Usage: quenor-inspect.exe snapshot [OPTIONS]"};
constexpr std::string_view HINT = "Run with --help for more information.\n";

// A command line that the parser ends itself, and the two lines its text opens with: the about
// text or the message, then the usage line.
struct ParserEnd {
    Words words;
    std::string_view first_line;
    std::string_view usage;

    std::string opening() const { return std::string(first_line) + '\n' + std::string(usage) + '\n'; }
};

// The text of the parser's end for `c.words`, whose status and stream must be these.
std::string end_text(const ParserEnd& c, int status, rt::StdStream stream) {
    auto cli = parse(c.words);
    if (cli.has_value()) {
        ADD_FAILURE() << testing::PrintToString(c.words) << " parsed";
        return {};
    }
    EXPECT_EQ(cli.error().status, status) << testing::PrintToString(c.words);
    EXPECT_EQ(cli.error().stream, stream) << testing::PrintToString(c.words);
    return cli.error().text;
}

TEST(ParseCli, HelpAndVersionOnStandardOutput) {
    const ParserEnd cases[] = {
        {{"-h"}, TOP.about, TOP.usage},
        {{"--help"}, TOP.about, TOP.usage},
        {{"help"}, TOP.about, TOP.usage},
        {{"help", "diff"}, DIFF.about, DIFF.usage},
        {{"diff", "--help"}, DIFF.about, DIFF.usage},
        {{"snapshot", "-h"}, SNAPSHOT.about, SNAPSHOT.usage},
        {{"help", "snapshot"}, SNAPSHOT.about, SNAPSHOT.usage},
    };
    for (const ParserEnd& c : cases) {
        std::string text = end_text(c, 0, rt::StdStream::Out);
        EXPECT_TRUE(text.starts_with(c.opening())) << text;
    }

    for (const char* flag : {"-V", "--version"}) {
        auto version = parse({flag});
        ASSERT_FALSE(version.has_value());
        EXPECT_EQ(version.error().status, 0);
        EXPECT_EQ(version.error().stream, rt::StdStream::Out);
        EXPECT_EQ(version.error().text, "quenor-inspect " + std::string(VERSION) + "\n");
    }
    EXPECT_TRUE(std::regex_match(VERSION.begin(), VERSION.end(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")))
        << VERSION;
}

TEST(ParseCli, HelpListsTheProgramsTexts) {
    auto top = parse({"help"});
    ASSERT_FALSE(top.has_value());
    const std::string_view top_texts[] = {"-h,--help",
                                          "Print help",
                                          "-V,--version",
                                          "Print version",
                                          SNAPSHOT.about,
                                          DIFF.about,
                                          "Print this message or the help of the given subcommand(s)"};
    for (std::string_view text : top_texts) {
        EXPECT_NE(top.error().text.find(text), std::string::npos) << text;
    }
    auto diff = parse({"help", "diff"});
    ASSERT_FALSE(diff.has_value());
    for (std::string_view text :
         {"OLD", "Instantánea anterior", "NEW", "Instantánea nueva", "--json", "Salida en JSON"}) {
        EXPECT_NE(diff.error().text.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(diff.error().text.find("--version"), std::string::npos);
    auto snapshot = parse({"snapshot", "--help"});
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_NE(snapshot.error().text.find("--out OUT"), std::string::npos);
    EXPECT_NE(snapshot.error().text.find("Archivo de salida"), std::string::npos);
}

TEST(ParseCli, ErrorsGiveTheMessageUsageAndHintOnStandardError) {
    constexpr std::string_view EMPTY_OUT = "a value is required for '--out <OUT>' but none was supplied";
    constexpr std::string_view NO_SUBCOMMAND = "A subcommand is required";
    const ParserEnd cases[] = {
        {{"snapshot"}, "--out is required", SNAPSHOT.usage},
        {{"snapshot", "--out"}, "--out: 1 required OUT missing", SNAPSHOT.usage},
        {{"snapshot", "--out", ""}, EMPTY_OUT, SNAPSHOT.usage},
        {{"snapshot", "--out="}, EMPTY_OUT, SNAPSHOT.usage},
        {{"snapshot", "--out=", "x"}, EMPTY_OUT, SNAPSHOT.usage},
        {{"snapshot", "--out", "x", "extra"},
         "The following argument was not expected: extra",
         SNAPSHOT.usage},
        {{"diff", "a.json"}, "NEW is required", DIFF.usage},
        {{"diff"}, "OLD is required", DIFF.usage},
        {{"diff", "a.json", "b.json", "c.json"},
         "The following argument was not expected: c.json",
         DIFF.usage},
        {{"diff", "", "b.json"}, "a value is required for '<OLD>' but none was supplied", DIFF.usage},
        {{"diff", "a.json", ""}, "a value is required for '<NEW>' but none was supplied", DIFF.usage},
        {{"diff", "--json=true", "a", "b"}, "json was given a disallowed flag override", DIFF.usage},
        {{"diff", "--json=false", "a", "b"}, "json was given a disallowed flag override", DIFF.usage},
        {{"diff", "-V", "a", "b"}, "The following argument was not expected: -V", DIFF.usage},
        {{"snapshot", "--version", "--out", "x"},
         "The following argument was not expected: --version",
         SNAPSHOT.usage},
        {{"diff", "--JSON", "a", "b"}, "The following argument was not expected: --JSON", DIFF.usage},
        {{"Diff", "a", "b"}, NO_SUBCOMMAND, TOP.usage},
        {{"snap", "--out", "x"}, NO_SUBCOMMAND, TOP.usage},
        {{"--bogus"}, NO_SUBCOMMAND, TOP.usage},
        {{""}, NO_SUBCOMMAND, TOP.usage},
        // Words that begin with "/" are no options.
        {{"/V"}, NO_SUBCOMMAND, TOP.usage},
        {{"/help"}, NO_SUBCOMMAND, TOP.usage},
        {{"diff", "a", "b", "/json"}, "The following argument was not expected: /json", DIFF.usage},
        {{"snapshot", "/out", "x"}, "--out is required", SNAPSHOT.usage},
        {{"help", "bogus"},
         "The subcommand was not found: bogus",
         "Usage: quenor-inspect.exe help [OPTIONS] [SUBCOMMAND...]"},
    };
    for (const ParserEnd& c : cases) {
        EXPECT_EQ(end_text(c, 2, rt::StdStream::Err), c.opening() + std::string(HINT));
    }
}

TEST(ParseCli, NoArgumentAtAllIsTheTopLevelHelpOnStandardError) {
    auto cli = parse({});
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().status, 2);
    EXPECT_EQ(cli.error().stream, rt::StdStream::Err);
    auto help = parse({"--help"});
    EXPECT_EQ(cli.error().text, help.error().text);
}

TEST(ProgramName, FileNamePartOfTheFirstWordAsTyped) {
    struct Case {
        std::string_view word;
        std::string_view name;
    };
    const Case cases[] = {
        {"quenor-inspect", "quenor-inspect"},
        {"C:\\Program Files\\Quenor\\quenor-inspect.exe", "quenor-inspect.exe"},
        {"..\\bin/QUENOR-INSPECT.EXE", "QUENOR-INSPECT.EXE"},
        {"C:tool.exe", "tool.exe"},
        {"", "quenor-inspect"},
        {"tools\\", "quenor-inspect"},
        {"x\\\xed\xa0\x80.exe", "\xef\xbf\xbd.exe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(program_name(c.word), c.name) << c.word;
    }
}

TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        std::u16string_view line;
        std::vector<std::u16string> words;
    };
    const Case cases[] = {
        {u"", {}},
        {u"prog", {u"prog"}},
        {u"prog  a\tb ", {u"prog", u"a", u"b"}},
        // The program takes quotes but no escapes.
        {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
        {u"C:\\dir\\x.exe\\ a", {u"C:\\dir\\x.exe\\", u"a"}},
        {u"p\"a b\"c d", {u"pa bc", u"d"}},
        {u"p \"a b\" \"\" c", {u"p", u"a b", u"", u"c"}},
        {u"p a\"b c\"d", {u"p", u"ab cd"}},
        {u"p a\\\\b \\c\\", {u"p", u"a\\\\b", u"\\c\\"}},
        {u"p a\\\"b", {u"p", u"a\"b"}},
        {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p \"a\"\"b\"", {u"p", u"a\"b"}},
        {u"p \"C:\\dir\\\\\" x", {u"p", u"C:\\dir\\", u"x"}},
        {u"p \"unterminated  x", {u"p", u"unterminated  x"}},
        {u"p \xd800x", {u"p", u"\xd800x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_command_line(c.line), c.words);
    }
}

TEST(SplitCommandLine, GivesBackWhatTheQuotingWrote) {
    const std::vector<std::u16string> args = {
        u"plain",
        u"",
        u"two words",
        u"tab\there",
        u"quote\"inside",
        u"trailing\\",
        u"C:\\dir with space\\",
        u"\\\\server\\share",
        u"back\\\"slash",
        u"\"\"",
        u"\\\\\"",
        u"\xd800lone",
    };
    std::u16string line = u"\"C:\\Program Files\\quenor-inspect.exe\"";
    for (const std::u16string& arg : args) {
        rt::append_quoted_argument(line, arg);
    }
    std::vector<std::u16string> expected = {u"C:\\Program Files\\quenor-inspect.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(split_command_line(line), expected);
}

} // namespace
} // namespace quenor::inspect
