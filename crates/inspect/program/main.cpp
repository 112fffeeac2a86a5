#include "quenor/inspect/cli.hpp"
#include "quenor/rt/startup.hpp"

int wmain(int, wchar_t**) {
    // The words come from the UTF-16 command line itself, not from the C runtime's split.
    return quenor::rt::run_main([] { return quenor::inspect::inspect_main(); });
}
