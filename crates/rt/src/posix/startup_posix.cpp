#include <cstdio>
#include <new>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/startup.hpp"

namespace quenor::rt {

// Natively only the parts of the start-up that do not belong to Windows.
int run_main(int (*program_main)()) {
    std::set_new_handler([] { fatal("memory allocation failed"); });
    int status = program_main();
    std::fflush(stdout);
    return status;
}

} // namespace quenor::rt
