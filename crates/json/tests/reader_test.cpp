#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quenor/json/json.hpp"
#include "quenor/json/tokenizer.hpp"
#include "quenor/rt/fatal.hpp"

namespace quenor::json {
namespace {

// The document copied compact from its tokens, or the error.
std::string copied(std::string_view text, std::size_t limit = SIZE_MAX) {
    Tokenizer tk(text);
    std::string out = "kept";
    auto copy = tk.value().and_then([&](Token first) { return tk.copy_compact(first, 0, &out, limit); });
    if (!copy) {
        return "error: " + copy.error().text();
    }
    if (auto end = tk.finish(); !end) {
        return "error: " + end.error().text();
    }
    return *copy ? out.substr(4) : "over " + out;
}

// The document written compact from its tree, or the error; the copy from its tokens must agree.
std::string compact(std::string_view text) {
    auto doc = parse(text);
    std::string out;
    if (doc) {
        write_compact(out, doc->root());
    } else {
        out = "error: " + doc.error().text();
    }
    EXPECT_EQ(copied(text), out) << text;
    return out;
}

struct Case {
    std::string input;
    std::string expected;
};

TEST(Parse, ValuesReadAndWrittenBack) {
    const Case cases[] = {
        {" null ", "null"},
        {"\t\r\n[true,false]\n", "[true,false]"},
        {"[ ]", "[]"},
        {"{ }", "{}"},
        {"812", "812"},
        {"-5", "-5"},
        {"-0", "-0.0"},
        {"0", "0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1e2", "100.0"},
        {"1E+2", "100.0"},
        {"1.0", "1.0"},
        {"1e0", "1.0"},
        {"0.0000001", "1e-7"},
        {"1e-400", "0.0"},
        {"-1e-400", "-0.0"},
        {"0e999999999999", "0.0"},
        // Correct rounding: the halfway case just below the smallest normal.
        {"2.2250738585072011e-308", "2.225073858507201e-308"},
        {"[1.7976931348623157e308]", "[1.7976931348623157e+308]"},
        {R"("a\"\\\/\b\f\n\r\t")", R"("a\"\\/\b\f\n\r\t")"},
        {R"("\u00e9\u20ac\ud83d\ude00\u0000")", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\\u0000\""},
        {"\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", "\"\xC3\xA9\xF0\x9F\x98\x80\x7F\""},
        // A long escaped string, then a shorter one in the same buffer; indentation of every width.
        {R"(["C:\\Program Files\\Vendor\\a name long enough to grow the buffer past its start.exe","\\x\""])",
         R"(["C:\\Program Files\\Vendor\\a name long enough to grow the buffer past its start.exe","\\x\""])"},
        {"{\n        \"a\":  [\n                 1 ,\t       2],\"b\":\"\"\n}", R"({"a":[1,2],"b":""})"},
        // A repeated name keeps its first place and its last value; names compare unescaped.
        {R"({"a":1,"b":2,"\u0061":{"c":[]}})", R"({"a":{"c":[]},"b":2})"},
        {R"({"k":"v","x":[{"y":null}]})", R"({"k":"v","x":[{"y":null}]})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(c.input), c.expected) << c.input;
    }
}

TEST(Parse, RepeatedNamesInLargeObjects) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) {
        text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    text += R"("k3":"late","k39":null})";
    auto doc = parse(text);
    ASSERT_TRUE(doc);
    const Value& root = doc->root();
    ASSERT_EQ(root.size(), 40u);
    EXPECT_EQ(root.member_name(3), "k3");
    EXPECT_EQ(root.member_value(3).as_string(), "late");
    EXPECT_TRUE(root.member_value(39).is_null());
    EXPECT_EQ(root.find("k7")->as_uint(), 7u);
    EXPECT_EQ(root.find("nope"), nullptr);
    EXPECT_EQ(compact("[" + text + "," + text + "]").substr(0, 9), R"([{"k0":0,)");
}

// Past its limit a copy is only checked: the text is as it was, and errors after it are still found.
TEST(CopyCompact, PastItsLimitOnlyChecks) {
    const std::string long_text = "\"" + std::string(200, 'x') + "\"";
    const Case cases[] = {
        {"[1, 2, " + long_text + "]", "over kept"},
        {"[1, 2, " + long_text + ", x]", "error: expected value at line 1 column 212"},
        {R"({"a": [1, 2, 3, 4], "a": )" + long_text + "}", "over kept"},
        {"[" + long_text + R"(, "\ud800\u0041"])",
         "error: lone leading surrogate in hex escape at line 1 column 218"},
        {"[" + long_text + ", " + std::string(MAX_DEPTH, '[') + "]",
         "error: recursion limit exceeded at line 1 column 332"},
        {R"([1, {"a": 2, "a": 3}, "short"])", R"([1,{"a":3},"short"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copied(c.input, 200), c.expected) << c.input;
    }
}

// Blocks of every size class of the tree's memory, first and after others, flat and nested.
TEST(Parse, ContainersOfManySizes) {
    for (bool nested : {false, true}) {
        for (std::size_t n : {1u, 63u, 100u, 1000u, 1025u, 5000u}) {
            std::string text = "[";
            for (std::size_t i = 0; i < n; ++i) {
                text += i > 0 ? "," : "";
                text += nested ? "[" + std::to_string(i) + ",\"" + std::string(i % 40, 'x') + "\"]"
                               : std::to_string(i);
            }
            text += "]";
            auto doc = parse(text);
            ASSERT_TRUE(doc) << n;
            ASSERT_EQ(doc->root().size(), n);
            const Value& last = doc->root().at(n - 1);
            EXPECT_EQ(nested ? last.at(0).as_uint() : last.as_uint(), n - 1);
            std::string out;
            write_compact(out, doc->root());
            EXPECT_EQ(out, text);
        }
    }
}

TEST(Parse, NumberKinds) {
    auto doc = parse("[7, -7, 7.0, -0, 1e400000000000000000000000e0]");
    ASSERT_FALSE(doc);
    doc = parse("[7, -7, 7.0, -0]");
    ASSERT_TRUE(doc);
    const Value& a = doc->root();
    EXPECT_EQ(a.at(0).kind(), Kind::UInt);
    EXPECT_EQ(a.at(1).as_int(), -7);
    EXPECT_EQ(a.at(2).as_float(), 7.0);
    EXPECT_TRUE(std::signbit(a.at(3).as_float()));
}

TEST(Parse, ErrorsWithTheirPositions) {
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"x", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[,1]", "expected value at line 1 column 2"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({"a":1,)", "EOF while parsing an object at line 1 column 7"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"nul", "expected ident at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"trUe", "expected ident at line 1 column 3"},
        {"fals", "expected ident at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\nx", "trailing characters at line 3 column 1"},
        {"[1,\n           ]", "trailing comma at line 2 column 12"},
        {"[1,\n                ", "EOF while parsing a value at line 2 column 16"},
        {"[\"\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 7"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u12")", "invalid escape at line 1 column 6"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"-", "invalid number at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "invalid number at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"+1", "expected value at line 1 column 1"},
        {".5", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
        {"\"\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4"},
        {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
        {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 6"},
        {"\"\xC3\"", "invalid unicode code point at line 1 column 3"},
        {"{\"\xC3\\u0041\":1}", "invalid unicode code point at line 1 column 10"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compact(c.input), "error: " + c.expected) << c.input;
    }
}

TEST(Parse, DepthLimit) {
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_EQ(compact(nested(MAX_DEPTH)), nested(MAX_DEPTH));
    EXPECT_EQ(compact(nested(MAX_DEPTH + 1)), "error: recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (std::size_t i = 0; i < MAX_DEPTH + 1; ++i) {
        objects += "{\"a\":";
    }
    EXPECT_EQ(compact(objects), "error: recursion limit exceeded at line 1 column 636");
    // Deep input is refused without recursing per level.
    EXPECT_EQ(compact(std::string(1000000, '[')), "error: recursion limit exceeded at line 1 column 128");
}

// Every prefix of a document is an error, never a crash or a read past its end.
TEST(Parse, TruncatedInputs) {
    const std::string full = R"({"a": [1, -2.5e-3, "x\u00e9\ud83d\ude00"], "b": {"c": null, "d": true}})";
    ASSERT_TRUE(parse(full));
    for (std::size_t n = 0; n < full.size(); ++n) {
        std::string prefix = full.substr(0, n); // own allocation, so that ASan sees overreads
        EXPECT_FALSE(parse(prefix)) << prefix;
    }
}

TEST(Tokenizer, OffsetsAndSkipping) {
    const std::string text = R"( {"skip": [{"x": "\u0000\udc00"}, 1e999, [[[]]]], "k" : "v"} )";
    Tokenizer tk(text);
    ASSERT_EQ(tk.value(), Token::ObjectBegin);
    EXPECT_EQ(tk.token_begin(), 1u);
    auto name = tk.next_member(true);
    ASSERT_TRUE(name && *name);
    EXPECT_EQ(**name, "skip");
    ASSERT_TRUE(tk.colon());
    // Skipped values need only be well formed: lone surrogates and huge numbers pass.
    ASSERT_TRUE(tk.skip_value());
    name = tk.next_member(false);
    ASSERT_TRUE(name && *name);
    EXPECT_EQ(**name, "k");
    ASSERT_TRUE(tk.colon());
    ASSERT_EQ(tk.value(), Token::String);
    EXPECT_EQ(tk.string(), "v");
    EXPECT_EQ(tk.token_begin(), text.find("\"v\""));
    EXPECT_EQ(tk.token_end(), text.find("\"v\"") + 3);
    name = tk.next_member(false);
    ASSERT_TRUE(name);
    EXPECT_FALSE(*name);
    EXPECT_TRUE(tk.finish());
}

TEST(Tokenizer, SkipsDeepValuesAndReportsTheirErrors) {
    const std::size_t levels = 200000;
    std::string deep = std::string(levels, '[') + std::string(levels, ']');
    Tokenizer tk(deep);
    ASSERT_TRUE(tk.skip_value());
    EXPECT_TRUE(tk.finish());

    const Case cases[] = {
        {R"({"a":[1,]})", "trailing comma at line 1 column 9"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{\"a\":{", "EOF while parsing an object at line 1 column 6"},
        {"\"\x02\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
    };
    for (const Case& c : cases) {
        Tokenizer t(c.input);
        auto r = t.skip_value();
        ASSERT_FALSE(r) << c.input;
        EXPECT_EQ(r.error().text(), c.expected) << c.input;
    }
}

TEST(Tokenizer, EndArrayAfterTheLastWantedElement) {
    const Case cases[] = {
        {"[1 ]", ""},
        {"[1, ]", "trailing comma at line 1 column 5"},
        {"[1, 2]", "trailing characters at line 1 column 5"},
        {"[1 2]", "trailing characters at line 1 column 4"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
    };
    for (const Case& c : cases) {
        Tokenizer tk(c.input);
        ASSERT_EQ(tk.value(), Token::ArrayBegin);
        ASSERT_EQ(tk.next_element(true), true);
        ASSERT_EQ(tk.value(), Token::UInt);
        auto r = tk.end_array();
        EXPECT_EQ(r ? std::string() : r.error().text(), c.expected) << c.input;
    }
}

TEST(Tokenizer, UnexpectedTexts) {
    const Case cases[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"18446744073709551615", "integer `18446744073709551615`"},
        {"-3", "integer `-3`"},
        {"1.5", "floating point `1.5`"},
        {"1e16", "floating point `1e+16`"},
        {R"("a\"b\\c\n\u0001\u007f")", R"(string "a\"b\\c\n\u{1}\u{7f}")"},
        {"[1]", "sequence"},
        {"{}", "map"},
    };
    for (const Case& c : cases) {
        Tokenizer tk(c.input);
        auto token = tk.value();
        ASSERT_TRUE(token) << c.input;
        EXPECT_EQ(unexpected_text(tk, *token), c.expected) << c.input;
    }
}

// The fatal end's status as the parent sees it: whole on Windows, its low byte elsewhere.
#if defined(_WIN32)
constexpr int FATAL_STATUS = static_cast<int>(rt::FATAL_EXIT_STATUS);
#else
constexpr int FATAL_STATUS = static_cast<int>(rt::FATAL_EXIT_STATUS & 0xFF);
#endif

// Each would read the node's storage as what it does not hold.
TEST(ValueDeathTest, AccessorsOfAnotherKindOrPastTheEndEndTheProcess) {
    auto doc = parse(R"({"s":"text","n":5,"a":[1]})");
    ASSERT_TRUE(doc);
    const Value& root = doc->root();
    struct DeathCase {
        const char* name;
        void (*access)(const Value& root);
        const char* diagnostic;
    };
    const DeathCase cases[] = {
        {"member of a string", [](const Value& r) { r.find("s")->member_name(0); },
         "JSON value of another kind"},
        {"size of a string", [](const Value& r) { r.find("s")->size(); }, "JSON value of another kind"},
        {"text of a number", [](const Value& r) { r.find("n")->as_string(); }, "JSON value of another kind"},
        {"signed value of an unsigned one", [](const Value& r) { r.find("n")->as_int(); },
         "JSON value of another kind"},
        {"element of an object", [](const Value& r) { r.at(0); }, "JSON value of another kind"},
        {"name search in an array", [](const Value& r) { r.find("a")->find("x"); },
         "JSON value of another kind"},
        {"element past the end", [](const Value& r) { r.find("a")->at(1); }, "JSON array index out of range"},
        {"member past the end", [](const Value& r) { r.member_value(3); }, "JSON member index out of range"},
    };
    for (const DeathCase& c : cases) {
        EXPECT_EXIT(c.access(root), testing::ExitedWithCode(FATAL_STATUS), c.diagnostic) << c.name;
    }
}

} // namespace
} // namespace quenor::json
