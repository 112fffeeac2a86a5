#include "console_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quenor::rt::detail {
namespace {

struct ConsoleCase {
    const char* name;
    std::vector<std::string> writes;
    std::vector<std::u16string> shown; // what each write puts on the console
};

TEST(ConsoleText, NeverCutsACharacterBetweenWrites) {
    const ConsoleCase cases[] = {
        {"whole", {"a\xC3\xA9\xE2\x86\x92"}, {u"a\u00e9\u2192"}},
        {"two-byte split", {"a\xC3", "\xA9z"}, {u"a", u"\u00e9z"}},
        {"three-byte split thrice", {"\xE2", "\x86", "\x92"}, {u"", u"", u"\u2192"}},
        {"four-byte split", {"\xF0\x9F", "\x98\x80"}, {u"", u"\U0001F600"}},
        {"stray continuation shown at once", {"\x80", "a"}, {u"\uFFFD", u"a"}},
        {"invalid byte shown at once", {"\xFF"}, {u"\uFFFD"}},
        {"cut lead then no continuation", {"\xC3", "a"}, {u"", u"\uFFFDa"}},
        {"complete after lead", {"\xC3\xA9\xC3", "\xA9"}, {u"\u00e9", u"\u00e9"}},
    };
    for (const auto& c : cases) {
        std::string carry;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            std::u16string out;
            console_utf16(carry, c.writes[i], out);
            EXPECT_EQ(out, c.shown[i]) << c.name << ", write " << i;
        }
        EXPECT_TRUE(carry.empty()) << c.name;
    }
}

} // namespace
} // namespace quenor::rt::detail
