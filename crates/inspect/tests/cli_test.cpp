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
        // Paths are carried as typed, also when they are not Unicode (a lone surrogate in WTF-8).
        {{"diff", "C:\\x\\\xed\xa0\x80.json", "b"}, DiffCommand{"C:\\x\\\xed\xa0\x80.json", "b", false}},
    };
    for (const Case& c : cases) {
        auto cli = parse(c.words);
        ASSERT_TRUE(cli.has_value()) << c.words[0] << " " << c.words[1] << ": " << cli.error().text;
        EXPECT_EQ(*cli, c.cli) << c.words[1];
    }
}

TEST(ParseCli, HelpAndVersionOnStandardOutput) {
    struct Case {
        Words words;
        std::string_view first_line;
        std::string_view usage;
    };
    const Case cases[] = {
        {{"-h"}, "Inspección del sistema de Quenor", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"--help"}, "Inspección del sistema de Quenor", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"help"}, "Inspección del sistema de Quenor", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"help", "diff"}, "Compara dos instantáneas", "Usage: quenor-inspect.exe diff [OPTIONS] OLD NEW"},
        {{"diff", "--help"}, "Compara dos instantáneas", "Usage: quenor-inspect.exe diff [OPTIONS] OLD NEW"},
        {{"snapshot", "-h"}, "Toma una instantánea", "Usage: quenor-inspect.exe snapshot [OPTIONS]"},
        {{"help", "snapshot"}, "Toma una instantánea", "Usage: quenor-inspect.exe snapshot [OPTIONS]"},
    };
    for (const Case& c : cases) {
        auto cli = parse(c.words);
        ASSERT_FALSE(cli.has_value()) << c.words[0];
        EXPECT_EQ(cli.error().status, 0);
        EXPECT_EQ(cli.error().stream, rt::StdStream::Out);
        EXPECT_TRUE(cli.error().text.starts_with(c.first_line)) << cli.error().text;
        EXPECT_NE(cli.error().text.find(c.usage), std::string::npos) << cli.error().text;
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
    for (std::string_view text : {"-h,--help", "Print help", "-V,--version", "Print version",
                                  "Toma una instantánea (procesos, servicios, drivers, inicio automático, "
                                  "tareas, conexiones) y la guarda "
                                  "en JSON",
                                  "Compara dos instantáneas y muestra lo que apareció, desapareció o cambió",
                                  "Print this message or the help of the given subcommand(s)"}) {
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
    struct Case {
        Words words;
        std::string_view message;
        std::string_view usage;
    };
    const Case cases[] = {
        {{"snapshot"}, "--out is required", "snapshot [OPTIONS]"},
        {{"snapshot", "--out"}, "", "snapshot [OPTIONS]"},
        {{"snapshot", "--out", ""},
         "a value is required for '--out <OUT>' but none was supplied",
         "snapshot"},
        {{"snapshot", "--out="}, "a value is required for '--out <OUT>' but none was supplied", "snapshot"},
        {{"snapshot", "--out=", "x"},
         "a value is required for '--out <OUT>' but none was supplied",
         "snapshot"},
        {{"snapshot", "--out", "x", "extra"}, "", "snapshot"},
        {{"diff", "a.json"}, "NEW is required", "diff [OPTIONS] OLD NEW"},
        {{"diff"}, "OLD is required", "diff [OPTIONS] OLD NEW"},
        {{"diff", "a.json", "b.json", "c.json"}, "c.json", "diff [OPTIONS] OLD NEW"},
        {{"diff", "", "b.json"}, "a value is required for '<OLD>' but none was supplied", "diff"},
        {{"diff", "a.json", ""}, "a value is required for '<NEW>' but none was supplied", "diff"},
        {{"diff", "--json=true", "a", "b"}, "json", "diff"},
        {{"diff", "--json=false", "a", "b"}, "json", "diff"},
        {{"diff", "-V", "a", "b"}, "-V", "diff"},
        {{"snapshot", "--version", "--out", "x"}, "--version", "snapshot"},
        {{"diff", "--JSON", "a", "b"}, "--JSON", "diff"},
        {{"Diff", "a", "b"}, "", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"snap", "--out", "x"}, "", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"--bogus"}, "", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{""}, "", "Usage: quenor-inspect.exe [OPTIONS] SUBCOMMAND"},
        {{"help", "bogus"}, "bogus", "help"},
    };
    for (const Case& c : cases) {
        auto cli = parse(c.words);
        ASSERT_FALSE(cli.has_value()) << c.words[0];
        const CliExit& exit = cli.error();
        EXPECT_EQ(exit.status, 2) << exit.text;
        EXPECT_EQ(exit.stream, rt::StdStream::Err) << exit.text;
        EXPECT_NE(exit.text.substr(0, exit.text.find('\n')).find(c.message), std::string::npos) << exit.text;
        EXPECT_NE(exit.text.find("\nUsage: quenor-inspect.exe "), std::string::npos) << exit.text;
        EXPECT_NE(exit.text.find(c.usage), std::string::npos) << exit.text;
        EXPECT_TRUE(exit.text.ends_with("Run with --help for more information.\n")) << exit.text;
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
