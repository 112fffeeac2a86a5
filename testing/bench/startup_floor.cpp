// startup_floor: the least program of the project, started and ended as the programs are (the same
// start-up, runtime and link), and nothing else. What a program costs to start under Wine beyond
// this is its own.
#include "quenor/rt/startup.hpp"

int wmain(int, wchar_t**) {
    return quenor::rt::run_main([] { return 0; });
}
