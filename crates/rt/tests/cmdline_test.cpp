#include "quenor/rt/cmdline.hpp"

#include <gtest/gtest.h>

#include "quenor/rt/wtf8.hpp"

namespace quenor::rt {
namespace {

struct QuoteCase {
    std::u16string arg;
    std::u16string quoted;
};

const QuoteCase QUOTE_CASES[] = {
    {u"", u"\"\""},
    {u"-NoProfile", u"-NoProfile"},
    {u"a b", u"\"a b\""},
    {u"a\tb", u"\"a\tb\""},
    {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
    {u"a\"b", u"a\\\"b"},
    {u"a\\b\\\\c", u"a\\b\\\\c"},                           // backslashes alone stay single
    {u"a\\\"b", u"a\\\\\\\"b"},                             // backslash before a quote: doubled, plus one
    {u"trail\\", u"trail\\"},                               // unquoted: nothing closes after it
    {u"C:\\Program Files\\", u"\"C:\\Program Files\\\\\""}, // before the closing quote: doubled
    {u"\\\\server\\share", u"\\\\server\\share"},
    {u"x \\\\\"", u"\"x \\\\\\\\\\\"\""},
    {u"\u00f1 \u2192", u"\"\u00f1 \u2192\""},
};

TEST(CommandLine, QuotesByTheWindowsRules) {
    for (const auto& c : QUOTE_CASES) {
        std::u16string line;
        append_quoted_argument(line, c.arg);
        EXPECT_EQ(line, c.quoted) << wtf8_from_utf16(c.arg);
    }
}

TEST(CommandLine, SeparatesArgumentsWithOneBlank) {
    std::u16string line = u"powershell.exe";
    append_quoted_argument(line, u"-Command");
    append_quoted_argument(line, u"");
    append_quoted_argument(line, u"Get-Item 'a b'");
    EXPECT_EQ(line, u"powershell.exe -Command \"\" \"Get-Item 'a b'\"");
}

} // namespace
} // namespace quenor::rt
