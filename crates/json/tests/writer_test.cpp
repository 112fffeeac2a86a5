#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "quenor/json/json.hpp"

namespace quenor::json {
namespace {

TEST(Writer, Floats) {
    const std::pair<double, const char*> cases[] = {
        {100.0, "100.0"},
        {1000000000000000.0, "1000000000000000.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {1e16, "1e+16"},
        {1.5e-7, "1.5e-7"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.0000001, "1e-7"},
        {123.456, "123.456"},
        {-2.5, "-2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1234567890123456.7, "1234567890123456.8"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {1e100, "1e+100"},
    };
    for (auto [value, text] : cases) {
        std::string out;
        write_float(out, value);
        EXPECT_EQ(out, text);
    }
}

TEST(Writer, Integers) {
    std::string out;
    write_uint(out, 18446744073709551615u);
    out += ' ';
    write_int(out, std::numeric_limits<std::int64_t>::min());
    out += ' ';
    write_int(out, 0);
    EXPECT_EQ(out, "18446744073709551615 -9223372036854775808 0");
}

TEST(Writer, StringEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"\x7F\xC3\xA9\xFF", "\"\x7F\xC3\xA9\xFF\""},
    };
    for (const auto& [in, expected] : cases) {
        std::string out;
        write_string(out, in);
        EXPECT_EQ(out, expected);
    }
}

// Shown text escapes exactly what a terminal or a viewer acts on; the neighbours of each range,
// quotes, backslashes and other bytes stay as they are.
TEST(Writer, ShownTextEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {R"(C:\Windows\system32 "x" /)", R"(C:\Windows\system32 "x" /)"},
        {"\b\t\n\f\r\x1b[2K", R"(\b\t\n\f\r\u001b[2K)"},
        {std::string("\x00\x1f \x7e\x7f", 5), R"(\u0000\u001f ~\u007f)"},
        // U+0080, U+009B, U+009F are controls; U+00A0 and U+00AB are not.
        {"\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0\xC2\xAB", "\\u0080\\u009b\\u009f\xC2\xA0\xC2\xAB"},
        // U+2027 | U+2028 U+2029 U+202A U+202E | U+202F
        {"\xE2\x80\xA7\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF",
         "\xE2\x80\xA7\\u2028\\u2029\\u202a\\u202e\xE2\x80\xAF"},
        // U+2065 | U+2066 U+2069 | U+206A, and a character of four bytes.
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA\xF0\x9F\x98\x80",
         "\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA\xF0\x9F\x98\x80"},
        // Not UTF-8: bytes stay as they are, except a stray one that single-byte terminals take
        // for a C1 control.
        {"\xFF\xC3\x9B\x9B\xE2\x80", "\xFF\xC3\x9B\\u009b\xE2\\u0080"},
        {"", ""},
    };
    for (const auto& [in, expected] : cases) {
        std::string out = "<";
        write_shown_text(out, in);
        EXPECT_EQ(out, "<" + expected) << in;
    }
}

TEST(Writer, PrettyLayout) {
    auto doc = parse(R"({"a":[1,{},[]],"b":{"c":"d"},"e":[]})");
    ASSERT_TRUE(doc);
    std::string out;
    write_pretty(out, doc->root());
    EXPECT_EQ(out, "{\n"
                   "  \"a\": [\n"
                   "    1,\n"
                   "    {},\n"
                   "    []\n"
                   "  ],\n"
                   "  \"b\": {\n"
                   "    \"c\": \"d\"\n"
                   "  },\n"
                   "  \"e\": []\n"
                   "}");
}

// Written documents read back as the same tree, in both layouts.
TEST(Writer, RoundTrip) {
    const char* texts[] = {
        R"({"n":null,"t":true,"u":18446744073709551615,"i":-9223372036854775808,"f":[0.1,-0.0,1e-7,2.5e+300]})",
        R"([{"k":"\u0000\u001f\"\\\/é😀"},[[[]]],{"":""}])",
        R"("just a string")",
    };
    for (const char* text : texts) {
        auto doc = parse(text);
        ASSERT_TRUE(doc) << text;
        std::string once;
        write_compact(once, doc->root());
        for (Layout layout : {Layout::Compact, Layout::Pretty}) {
            std::string written;
            Writer(written, layout).value(doc->root());
            auto again = parse(written);
            ASSERT_TRUE(again) << written;
            std::string twice;
            write_compact(twice, again->root());
            EXPECT_EQ(once, twice);
        }
    }
}

} // namespace
} // namespace quenor::json
