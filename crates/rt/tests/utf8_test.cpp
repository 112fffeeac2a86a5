#include "quenor/rt/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quenor::rt {
namespace {

bool valid(std::string_view bytes) {
    return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(Utf8, Validation) {
    const std::string ascii16(16, 'a');
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"abcdefghijklmnopq", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xED\x9F\xBF", true},
        {"\xEF\xBF\xBF", true},
        // Past the 16-byte and the 8-byte sweeps, and with a sequence inside them.
        {ascii16 + "aa\xC3\xA9" + "a", true},
        {"abcdefgh\xC3\xA9", true},
        {"abcdefg\xC3\xA9", true},
        {ascii16 + "abcdefgh\xE2\x82\xAC", true},
        {"abcdefgh\xE2\x82", false},
        {"abcdef\xFF" + ascii16, false},
        {ascii16 + "abcdefgh\xFF", false},
        {"\xFF", false},
        {"\x80", false},
        {"\xC0\x80", false},
        {"\xC1\xBF", false},
        {"\xE0\x80\x80", false},
        {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},
        {"\xE2\x28\xAC", false},
        {ascii16 + "a\xC3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, DecodesOneSequenceOrItsLongestValidBeginning) {
    struct Case {
        std::string bytes;
        bool surrogates;
        Utf8Decoded want;
    };
    const Case cases[] = {
        {"a\xC3", false, {'a', 1, true}},
        {"\xC3\xA9z", false, {0xE9, 2, true}},
        {"\xF0\x9F\x98\x80", false, {0x1F600, 4, true}},
        {"\xED\xA0\x80", false, {0, 1, false}},
        {"\xED\xA0\x80", true, {0xD800, 3, true}},
        {"\xF0\x9F\x98", false, {0, 3, false}},
        {"\xE2\x82z", false, {0, 2, false}},
        {"\xC0\xA0", false, {0, 1, false}},
    };
    for (const auto& c : cases) {
        const Utf8Decoded got = decode_utf8(c.bytes, c.surrogates);
        EXPECT_EQ(got.valid, c.want.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(got.length, c.want.length) << testing::PrintToString(c.bytes);
        if (c.want.valid) {
            EXPECT_EQ(got.scalar, c.want.scalar) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8, CountsAndCutsByCharacter) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z"; // a é € 😀 z
    EXPECT_EQ(utf8_count(text), 5u);
    EXPECT_EQ(utf8_count(""), 0u);
    EXPECT_EQ(utf8_count("\x80\x80\xC3"), 1u);
    const std::pair<std::size_t, std::string_view> cuts[] = {
        {0, ""},   {1, "a"},  {2, "a\xC3\xA9"}, {4, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {5, text}, {6, text},
    };
    for (const auto& [count, want] : cuts) {
        EXPECT_EQ(utf8_prefix(text, count), want) << count;
    }
    EXPECT_EQ(utf8_prefix("", 3), "");
}

TEST(Utf8, IncompleteTail) {
    const std::pair<std::string_view, std::size_t> cases[] = {
        {"", 0},
        {"a", 0},
        {"a\xC3", 1},
        {"\xE2\x86", 2},
        {"\xF0\x9F\x98", 3},
        {"\xC3\xA9", 0},
        {"\xF0\x9F\x98\x80", 0},
        {"\x80\x80\x80", 0},
        {"\xFF", 0},
        {"\xC0", 0},
    };
    for (const auto& [text, want] : cases) {
        EXPECT_EQ(utf8_incomplete_tail(text), want) << testing::PrintToString(std::string(text));
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
    // Every character of the White_Space property.
    const std::string all = "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82"
                            "\xE2\x80\x83\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88"
                            "\xE2\x80\x89\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F"
                            "\xE3\x80\x80";
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {all, ""},
        {all + "a b" + all, "a b"},
        {"\xC3\xA9 ", "\xC3\xA9"},
        // Neither a zero-width space, a byte-order mark nor U+0084 is white space.
        {"\xE2\x80\x8B", "\xE2\x80\x8B"},
        {"\xEF\xBB\xBF x", "\xEF\xBB\xBF x"},
        {" \xC2\x84 ", "\xC2\x84"},
        // Bytes that are not valid UTF-8 stay, and so does the white space inside them.
        {" \xA0 ", "\xA0"},
        {"\xC0\xA0", "\xC0\xA0"},
        {"\xE3\x80 ", "\xE3\x80"},
        {" \x80\x80\x80\x80\xC2\xA0", "\x80\x80\x80\x80"},
    };
    for (const auto& [text, want] : cases) {
        std::string_view trimmed = trim_white_space(text);
        EXPECT_EQ(trimmed, want) << testing::PrintToString(text);
        // The start alone: the same first character, and everything after it.
        std::string_view from_start =
            std::string_view(text).substr(want.empty() ? text.size() : trimmed.data() - text.data());
        EXPECT_EQ(trim_leading_white_space(text), from_start) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace quenor::rt
