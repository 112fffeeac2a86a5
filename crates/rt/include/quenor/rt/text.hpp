#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quenor::rt {

// `pattern` with each "{}" replaced by the next of `args`; a "{}" left without one stays.
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace quenor::rt
