#pragma once

#include "quenor/rt/text.hpp"

namespace quenor::ipc {

using rt::fill_text;

} // namespace quenor::ipc
