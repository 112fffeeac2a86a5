#include "quenor/rt/wtf8.hpp"

#include <gtest/gtest.h>

#include "quenor/rt/utf8.hpp"

namespace quenor::rt {
namespace {

struct Wtf8Case {
    std::u16string utf16;
    std::string wtf8;
};

TEST(Wtf8, ConvertsBothWaysWithoutLoss) {
    const Wtf8Case cases[] = {
        {u"", ""},
        {u"C:\\tmp\\a.json", "C:\\tmp\\a.json"},
        {u"\u00f1\u20ac", "\xC3\xB1\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"}, // lone high surrogate
        {std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"}, // lone low surrogate
        {std::u16string({char16_t(0xDC00), char16_t(0xD800)}), "\xED\xB0\x80\xED\xA0\x80"}, // reversed pair
        {std::u16string({u'a', char16_t(0xD83D)}), "a\xED\xA0\xBD"}, // pair cut at the end
        {std::u16string(1, char16_t(0)), std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wtf8_from_utf16(c.utf16), c.wtf8);
        EXPECT_EQ(utf16_from_wtf8(c.wtf8), c.utf16);
    }
}

TEST(Wtf8, LossyReplacesSurrogatesAndInvalidSequences) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD"}, // one surrogate, one replacement
        {"a\x80z", "a\xEF\xBF\xBD"
                   "z"}, // stray continuation byte
        {"\xE2\x82z", "\xEF\xBF\xBD"
                      "z"},                       // truncated sequence: one replacement
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // above U+10FFFF
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(wtf8_lossy(in), want) << testing::PrintToString(in);
    }
}

std::size_t replacements(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\xEF\xBF\xBD"); at != std::string::npos;
         at = text.find("\xEF\xBF\xBD", at + 3)) {
        ++count;
    }
    return count;
}

// One U+FFFD for each maximal invalid subpart; only WTF-8 takes an encoded surrogate as one part.
TEST(Wtf8, ReplacementsPerInvalidSubpart) {
    struct Case {
        std::string bytes;
        std::size_t utf8;
        std::size_t wtf8;
    };
    const Case cases[] = {
        {"\xED\xA0\x80", 3, 1},             // encoded high surrogate
        {"\xED\xBF\xBF", 3, 1},             // encoded low surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", 6, 2}, // an encoded surrogate pair
        {"\xED\xA0", 2, 1},                 // a surrogate cut short
        {"\xED\x9F\xBF", 0, 0},             // U+D7FF, the last character before the surrogates
        {"\xF0\x80\x80", 3, 3},             // overlong lead: every byte on its own
        {"\xE0\x9F\x80", 3, 3},
        {"\xC0\xAF", 2, 2},
        {"\xF4\x90\x80\x80", 4, 4}, // above U+10FFFF
        {"\xF5\xBF", 2, 2},
        {"\xE2\x82", 1, 1}, // truncated: its valid beginning is one part
        {"\xF0\x9F\x98z", 1, 1},
        {"\xE2\x82\xE2\x82\xAC", 1, 1}, // a cut sequence before a whole one
        {"\x80\xBF", 2, 2},             // stray continuation bytes
        {"\xFE\xFF", 2, 2},
        {"a\xC3\xA9\xF0\x9F\x98\x80", 0, 0},
    };
    for (const Case& c : cases) {
        const std::string strict = utf8_lossy(c.bytes);
        EXPECT_EQ(replacements(strict), c.utf8) << testing::PrintToString(c.bytes);
        EXPECT_EQ(replacements(wtf8_lossy(c.bytes)), c.wtf8) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(is_valid_utf8(reinterpret_cast<const std::uint8_t*>(strict.data()), strict.size()));
    }
    EXPECT_EQ(utf8_lossy("x\xED\xA0\x80y"), "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy");
}

TEST(Wtf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(utf16_from_wtf8("a\xFF"
                              "b\xE2\x82"),
              u"a\uFFFDb\uFFFD");
}

} // namespace
} // namespace quenor::rt
