// Test-only program: quenor-inspect's snapshot command with query limits of its own, so that a test
// of a query that never ends takes seconds and one of a query that never stops printing takes
// little memory. Arguments: optionally --peak, then the time limit in seconds, the output path and,
// optionally, the bound on a query's standard output in bytes and the bound on the memory of its
// items. With --peak the probe's peak working set in bytes ends its standard error: "peak N".
#include <windows.h>

#include <psapi.h>

#include <string>
#include <vector>

#include "quenor/inspect/commands.hpp"
#include "quenor/rt/startup.hpp"
#include "quenor/rt/stdio.hpp"
#include "quenor/rt/wtf8.hpp"

namespace {

std::vector<std::string> args;

int probe() {
    const bool peak = !args.empty() && args[0] == "--peak";
    if (peak) {
        args.erase(args.begin());
    }
    if (args.size() < 2 || args.size() > 4) {
        quenor::rt::print(quenor::rt::StdStream::Err,
                          "usage: snapshot_probe [--peak] SECONDS OUT [MAX_OUTPUT [MAX_ITEM_BYTES]]\n");
        return 2;
    }
    quenor::inspect::QueryLimits limits{std::chrono::seconds(std::stoul(args[0]))};
    if (args.size() >= 3) {
        limits.output = std::stoull(args[2]);
    }
    if (args.size() == 4) {
        limits.items = std::stoull(args[3]);
    }
    auto saved = quenor::inspect::run_snapshot(args[1], limits);
    if (!saved) {
        quenor::rt::print(quenor::rt::StdStream::Err, "error: " + saved.error().text() + "\n");
        return 1;
    }
    if (peak) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
        quenor::rt::print(quenor::rt::StdStream::Err,
                          "peak " + std::to_string(counters.PeakWorkingSetSize) + "\n");
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        args.push_back(quenor::rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    return quenor::rt::run_main(probe);
}
