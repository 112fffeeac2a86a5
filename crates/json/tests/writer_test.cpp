#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "quenor/json/json.hpp"
#include "quenor/rt/utf8.hpp"
#include "quenor/rt/wtf8.hpp"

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
        // U+2065 | U+2066 U+2069 U+206A U+206F | U+2070, and a character of four bytes.
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA\xE2\x81\xAF\xE2\x81\xB0\xF0\x9F\x98\x80",
         "\xE2\x81\xA5\\u2066\\u2069\\u206a\\u206f\xE2\x81\xB0\xF0\x9F\x98\x80"},
        // Format characters that show as nothing: a look-alike name, a soft hyphen between its
        // neighbours, a byte order mark.
        {"svchost\u200B.exe", "svchost\\u200b.exe"},
        {"\u00AC\u00AD\u00AE\uFEFFx", "\u00AC\\u00ad\u00AE\\ufeffx"},
        // Above U+FFFF, the escapes of the surrogate pair: the tags, and others each between its
        // neighbours.
        {"\U000E0001\U000E0041\U000E007F", R"(\udb40\udc01\udb40\udc41\udb40\udc7f)"},
        {"\U000110BC\U000110BD\U000110BE", "\U000110BC\\ud804\\udcbd\U000110BE"},
        {"\U0001D172\U0001D173\U0001D17A\U0001D17B", "\U0001D172\\ud834\\udd73\\ud834\\udd7a\U0001D17B"},
        // Letters of other scripts and combining marks stay, the variation selectors too.
        {"e\u0301 \u0627\u0644 \u05D0 \u4E2D \uAC00 \U00020000 \uFE0F \U000E0100",
         "e\u0301 \u0627\u0644 \u05D0 \u4E2D \uAC00 \U00020000 \uFE0F \U000E0100"},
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

// The general category of every code point, from the Unicode Character Database's file, where
// a range of code points is given by a line for its first and one for its last.
std::vector<std::array<char, 2>> general_categories(std::ifstream& file) {
    std::vector<std::array<char, 2>> categories(0x110000, {'C', 'n'});
    std::string line;
    char32_t first = 0;
    while (std::getline(file, line)) {
        if (line.empty()) {
            continue;
        }
        const std::size_t name_at = line.find(';') + 1;
        const std::size_t category_at = line.find(';', name_at) + 1;
        std::uint32_t code = 0;
        std::from_chars(line.data(), line.data() + name_at - 1, code, 16);
        const std::string_view name(line.data() + name_at, category_at - 1 - name_at);
        const std::array<char, 2> category = {line[category_at], line[category_at + 1]};
        if (name.ends_with(", First>")) {
            first = code;
            continue;
        }
        const char32_t from = name.ends_with(", Last>") ? first : code;
        for (char32_t c = from; c <= code; ++c) {
            categories[c] = category;
        }
    }
    return categories;
}

// Shown text escapes every control (Cc), format character (Cf), line separator (Zl) and
// paragraph separator (Zp) of the database, and no other character.
TEST(Writer, ShownTextEscapesTheControlsSeparatorsAndFormatCharactersOfUnicode) {
    std::ifstream file(QUENOR_UNICODE_DATA);
    ASSERT_TRUE(file.is_open()) << QUENOR_UNICODE_DATA
                                << " is missing; it is in Debian's package unicode-data";
    const std::vector<std::array<char, 2>> categories = general_categories(file);
    for (char32_t c = 0; c < categories.size(); ++c) {
        if (rt::is_high_surrogate(c) || rt::is_low_surrogate(c)) {
            continue;
        }
        char utf8[4];
        const std::string_view text(utf8, rt::encode_utf8(utf8, c));
        std::string out;
        write_shown_text(out, text);
        const std::string_view category(categories[c].data(), 2);
        const bool acted_on = category == "Cc" || category == "Cf" || category == "Zl" || category == "Zp";
        if ((out != text) != acted_on) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " (" << category << ") is "
                          << (acted_on ? "not escaped" : "escaped");
        }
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
