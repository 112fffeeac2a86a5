// Test-only program: quenor_nmhost with a reply time limit of 2 s instead of its own, so that a
// test of a service that never answers takes seconds.
#include <chrono>
#include <utility>

#include "quenor/ipc/ipc.hpp"
#include "quenor/nmhost/host.hpp"
#include "quenor/rt/startup.hpp"
#include "quenor/rt/stdio.hpp"

namespace {

constexpr std::chrono::seconds PROBE_REPLY_LIMIT{2};

int probe() {
    quenor::nmhost::host_main(quenor::rt::raw_stdin(), quenor::rt::raw_stdout(),
                              [](quenor::proto::RequestBody body) {
                                  return quenor::ipc::ipc_call(std::move(body), PROBE_REPLY_LIMIT);
                              });
    return 0;
}

} // namespace

int wmain(int, wchar_t**) {
    return quenor::rt::run_main(probe);
}
