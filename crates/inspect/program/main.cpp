#include "quenor/rt/startup.hpp"

namespace {

int program_main() {
    return 0;
}

} // namespace

int wmain(int, wchar_t**) {
    return quenor::rt::run_main(program_main);
}
