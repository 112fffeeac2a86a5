#include "quenor/rt/wtf8.hpp"

#include <gtest/gtest.h>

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
        EXPECT_EQ(utf8_lossy(in), want) << testing::PrintToString(in);
    }
}

TEST(Wtf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(utf16_from_wtf8("a\xFF"
                              "b\xE2\x82"),
              u"a\uFFFDb\uFFFD");
}

} // namespace
} // namespace quenor::rt
