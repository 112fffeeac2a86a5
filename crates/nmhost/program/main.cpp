#include <utility>

#include "quenor/ipc/ipc.hpp"
#include "quenor/nmhost/host.hpp"
#include "quenor/rt/startup.hpp"
#include "quenor/rt/stdio.hpp"

namespace {

// The browser's arguments and the environment are not read; the status is 0 however the loop ends.
int program_main() {
    quenor::nmhost::host_main(
        quenor::rt::raw_stdin(), quenor::rt::raw_stdout(),
        [](quenor::proto::RequestBody body) { return quenor::ipc::ipc_call(std::move(body)); });
    return 0;
}

} // namespace

int wmain(int, wchar_t**) {
    return quenor::rt::run_main(program_main);
}
