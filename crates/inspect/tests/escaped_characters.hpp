#pragma once

#include <string>
#include <string_view>

#include "quenor/inspect/columns.hpp"

namespace quenor::inspect {

// The first and the last character of each range above U+007F that shown text escapes (the C1
// controls, the separators and the format characters), as the machine writes them and as they
// are shown.
struct EscapedCharacter {
    std::string_view raw;
    std::string_view shown;

    // The character alone as a category name in the name column: its escape (ASCII, a column
    // for each byte) padded to the column's width, then a space.
    std::string name_column() const {
        return std::string(shown) + std::string(SUMMARY_WIDTH - shown.size(), ' ') + ' ';
    }
};

inline constexpr EscapedCharacter ESCAPED_CHARACTERS[] = {
    {"\xC2\x80", R"(\u0080)"},         {"\xC2\x9F", R"(\u009f)"},         {"\u00AD", R"(\u00ad)"},
    {"\u0600", R"(\u0600)"},           {"\u0605", R"(\u0605)"},           {"\u061C", R"(\u061c)"},
    {"\u06DD", R"(\u06dd)"},           {"\u070F", R"(\u070f)"},           {"\u0890", R"(\u0890)"},
    {"\u0891", R"(\u0891)"},           {"\u08E2", R"(\u08e2)"},           {"\u180E", R"(\u180e)"},
    {"\u200B", R"(\u200b)"},           {"\u200F", R"(\u200f)"},           {"\u2028", R"(\u2028)"},
    {"\u202E", R"(\u202e)"},           {"\u2060", R"(\u2060)"},           {"\u2064", R"(\u2064)"},
    {"\u2066", R"(\u2066)"},           {"\u206F", R"(\u206f)"},           {"\uFEFF", R"(\ufeff)"},
    {"\uFFF9", R"(\ufff9)"},           {"\uFFFB", R"(\ufffb)"},           {"\U000110BD", R"(\ud804\udcbd)"},
    {"\U000110CD", R"(\ud804\udccd)"}, {"\U00013430", R"(\ud80d\udc30)"}, {"\U0001343F", R"(\ud80d\udc3f)"},
    {"\U0001BCA0", R"(\ud82f\udca0)"}, {"\U0001BCA3", R"(\ud82f\udca3)"}, {"\U0001D173", R"(\ud834\udd73)"},
    {"\U0001D17A", R"(\ud834\udd7a)"}, {"\U000E0001", R"(\udb40\udc01)"}, {"\U000E0020", R"(\udb40\udc20)"},
    {"\U000E007F", R"(\udb40\udc7f)"},
};

} // namespace quenor::inspect
