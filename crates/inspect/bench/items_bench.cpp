// The items of one query's output read straight from its text, and through a document tree first,
// beside simdjson's DOM reading of the same text: 24 MiB of distinct process records, as a large
// machine's processes query prints them.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <string>

#include "quenor/inspect/items.hpp"
#include "quenor/inspect/queries.hpp"
#include "quenor/json/json.hpp"

namespace quenor::inspect {
namespace {

constexpr std::size_t OUTPUT_BYTES = 24u << 20;

// Records of about 400 bytes: paths with escaped backslashes, a quoted command line, a number.
const std::string& output() {
    static const std::string text = [] {
        std::string out = "[";
        for (std::size_t n = 0;; ++n) {
            const std::string id = std::to_string(n);
            const std::string path = R"(C:\\Program Files\\Vendor)" + id + R"(\\App\\proc)" + id + ".exe";
            std::string record = R"({"Name":"proc)" + id + R"(.exe","ExecutablePath":")" + path +
                                 R"(","CommandLine":"\")" + path + R"(\" --service --log=)" +
                                 std::string(210, 'x') + R"(","ProcessId":)" + id + "}";
            if (out.size() + record.size() + 2 > OUTPUT_BYTES) {
                break;
            }
            out += n == 0 ? "" : ",";
            out += record;
        }
        return out + "]";
    }();
    return text;
}

const CategorySpec& processes() {
    return CATEGORIES[0];
}

// The items are collected, as a snapshot collects them; freeing them, which a snapshot never does
// before it ends, is left out of the time.
void drop_untimed(benchmark::State& state, std::vector<Item>& items) {
    state.PauseTiming();
    items = {};
    state.ResumeTiming();
}

void BM_ItemsFromOutput(benchmark::State& state) {
    std::size_t count = 0;
    for (auto _ : state) {
        auto items =
            items_from_output(output(), processes().key_fields, processes().skip_fields, MAX_ITEM_BYTES);
        if (!items) {
            state.SkipWithError("not read");
            break;
        }
        count = items->size();
        benchmark::DoNotOptimize(items);
        drop_untimed(state, *items);
    }
    state.counters["items"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output().size()));
}
BENCHMARK(BM_ItemsFromOutput)->Unit(benchmark::kMillisecond);

// What the items cost when the whole output is read into a tree first.
void BM_TreeThenItems(benchmark::State& state) {
    for (auto _ : state) {
        auto document = json::parse(output());
        if (!document) {
            state.SkipWithError("not read");
            break;
        }
        auto items = collect_items(document->root(), processes().key_fields, processes().skip_fields);
        benchmark::DoNotOptimize(items);
        drop_untimed(state, items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output().size()));
}
BENCHMARK(BM_TreeThenItems)->Unit(benchmark::kMillisecond);

// The parser keeps its tape from one document to the next, as its users are meant to; the text is
// padded once, outside the loop.
void BM_SimdjsonDomOutput(benchmark::State& state) {
    simdjson::padded_string padded(output());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::array root;
        if (parser.parse(padded).get_array().get(root) != simdjson::SUCCESS) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output().size()));
}
BENCHMARK(BM_SimdjsonDomOutput)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quenor::inspect

BENCHMARK_MAIN();
