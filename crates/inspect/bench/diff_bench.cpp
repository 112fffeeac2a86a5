// Comparison of two inventories of 1,000,000 items each, the size of a large machine's history.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/resource.h>

#include <cstdio>
#include <optional>
#include <string>

#include "quenor/inspect/diff.hpp"
#include "quenor/inspect/report.hpp"

namespace quenor::inspect {
namespace {

constexpr std::size_t ITEMS = 1'000'000;

Item process(std::size_t n, std::string_view state) {
    char path[64];
    std::snprintf(path, sizeof path, "C:\\Program Files\\Vendor%04zu\\app%07zu.exe", n % 1000, n);
    std::string key = std::string(path) + "|\"" + path + "\" --service|app" + std::to_string(n) + ".exe";
    return Item{key,
                {{"CommandLine", std::string("\"") + path + "\" --service"},
                 {"ExecutablePath", path},
                 {"Name", "app" + std::to_string(n) + ".exe"},
                 {"State", std::string(state)}}};
}

// The new side: every 100th item changed, every 100th (offset 50) gone, and as many new ones.
const std::pair<Snapshot, Snapshot>& snapshots() {
    static const std::pair<Snapshot, Snapshot> both = [] {
        std::pair<Snapshot, Snapshot> pair;
        auto& old_items = pair.first.categories["processes"];
        auto& new_items = pair.second.categories["processes"];
        old_items.reserve(ITEMS);
        new_items.reserve(ITEMS);
        for (std::size_t n = 0; n < ITEMS; ++n) {
            old_items.push_back(process(n, "Running"));
            if (n % 100 == 50) {
                new_items.push_back(process(n + ITEMS, "Running"));
            } else {
                new_items.push_back(process(n, n % 100 == 0 ? "Stopped" : "Running"));
            }
        }
        std::sort(old_items.begin(), old_items.end());
        std::sort(new_items.begin(), new_items.end());
        return pair;
    }();
    return both;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The peak of the process, and the peak once both inputs were built (before any comparison).
void report_peak_memory(benchmark::State& state) {
    static const double inputs = [] {
        snapshots();
        return peak_rss_mib();
    }();
    state.counters["inputs_MiB"] = inputs;
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_DiffSnapshots(benchmark::State& state) {
    report_peak_memory(state);
    const auto& [old_snapshot, new_snapshot] = snapshots();
    std::size_t changes = 0;
    for (auto _ : state) {
        DiffResult result = diff_snapshots(old_snapshot, new_snapshot);
        changes = result["processes"].size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["changes"] = static_cast<double>(changes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * ITEMS));
    report_peak_memory(state);
}
BENCHMARK(BM_DiffSnapshots)->Unit(benchmark::kMillisecond);

void BM_DiffAndReports(benchmark::State& state) {
    report_peak_memory(state);
    const auto& [old_snapshot, new_snapshot] = snapshots();
    std::size_t bytes = 0;
    for (auto _ : state) {
        DiffResult result = diff_snapshots(old_snapshot, new_snapshot);
        bytes = 0;
        write_text_report(result, [&](std::string_view line) { bytes += line.size(); });
        bytes += json_report(result).size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    report_peak_memory(state);
}
BENCHMARK(BM_DiffAndReports)->Unit(benchmark::kMillisecond);

// Both snapshots saved as files under /tmp for the length of one benchmark.
class SnapshotFiles {
  public:
    explicit SnapshotFiles(std::string_view name)
        : old_path_("/tmp/inspect_bench_" + std::string(name) + "_old.json"),
          new_path_("/tmp/inspect_bench_" + std::string(name) + "_new.json") {
        const auto& [old_snapshot, new_snapshot] = snapshots();
        saved_ = save_snapshot(old_snapshot, old_path_) && save_snapshot(new_snapshot, new_path_);
    }
    SnapshotFiles(const SnapshotFiles&) = delete;
    SnapshotFiles& operator=(const SnapshotFiles&) = delete;
    ~SnapshotFiles() {
        std::remove(old_path_.c_str());
        std::remove(new_path_.c_str());
    }

    bool saved() const { return saved_; }
    const std::string& old_path() const { return old_path_; }
    const std::string& new_path() const { return new_path_; }

    // Both files read and parsed as the diff command does; nothing when either fails.
    std::optional<std::pair<Snapshot, Snapshot>> load() const {
        auto old_loaded = load_snapshot(old_path_);
        auto new_loaded = load_snapshot(new_path_);
        if (!old_loaded || !new_loaded) {
            return std::nullopt;
        }
        return std::pair{std::move(*old_loaded), std::move(*new_loaded)};
    }

  private:
    std::string old_path_;
    std::string new_path_;
    bool saved_ = false;
};

// The whole diff command but the printing: both files read and parsed, compared, both reports built.
void BM_LoadDiffAndReports(benchmark::State& state) {
    report_peak_memory(state);
    const SnapshotFiles files("command");
    if (!files.saved()) {
        state.SkipWithError("cannot write the snapshot files");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto loaded = files.load();
        if (!loaded) {
            state.SkipWithError("cannot read the snapshot files");
            break;
        }
        DiffResult result = diff_snapshots(loaded->first, loaded->second);
        bytes = 0;
        write_text_report(result, [&](std::string_view line) { bytes += line.size(); });
        bytes += json_report(result).size();
    }
    state.counters["report_bytes"] = static_cast<double>(bytes);
    report_peak_memory(state);
}
BENCHMARK(BM_LoadDiffAndReports)->Unit(benchmark::kMillisecond);

// Both files read and parsed into snapshots, nothing more: the loading share of the command.
void BM_LoadBoth(benchmark::State& state) {
    const SnapshotFiles files("load");
    if (!files.saved()) {
        state.SkipWithError("cannot write the snapshot files");
        return;
    }
    for (auto _ : state) {
        auto loaded = files.load();
        if (!loaded) {
            state.SkipWithError("cannot read the snapshot files");
            break;
        }
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadBoth)->Unit(benchmark::kMillisecond);

// The floor for the diff command: simdjson reading and parsing the same two files, nothing more.
void BM_SimdjsonParseBoth(benchmark::State& state) {
    const SnapshotFiles files("floor");
    if (!files.saved()) {
        state.SkipWithError("cannot write the snapshot files");
        return;
    }
    simdjson::dom::parser old_parser;
    simdjson::dom::parser new_parser;
    for (auto _ : state) {
        simdjson::padded_string old_text;
        simdjson::padded_string new_text;
        simdjson::dom::element old_root;
        simdjson::dom::element new_root;
        if (simdjson::padded_string::load(files.old_path()).get(old_text) != simdjson::SUCCESS ||
            simdjson::padded_string::load(files.new_path()).get(new_text) != simdjson::SUCCESS ||
            old_parser.parse(old_text).get(old_root) != simdjson::SUCCESS ||
            new_parser.parse(new_text).get(new_root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson cannot read the snapshot files");
            break;
        }
        benchmark::DoNotOptimize(old_root);
        benchmark::DoNotOptimize(new_root);
    }
}
BENCHMARK(BM_SimdjsonParseBoth)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quenor::inspect

BENCHMARK_MAIN();
