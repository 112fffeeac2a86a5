// The items of one query's output read straight from its text, and through a document tree first,
// beside simdjson's DOM reading of the same text: 24 MiB of distinct process records, as a large
// machine's processes query prints them.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// simdjson's tree of the output into `root`; false once the benchmark has been told why not.
bool simdjson_root(benchmark::State& state, simdjson::dom::parser& parser,
                   const simdjson::padded_string& padded, simdjson::dom::array& root) {
    if (parser.parse(padded).get_array().get(root) != simdjson::SUCCESS) {
        state.SkipWithError("parse failed");
        return false;
    }
    return true;
}

// The parser keeps its tape from one document to the next, as its users are meant to; the text is
// padded once, outside the loop.
void BM_SimdjsonDomOutput(benchmark::State& state) {
    simdjson::padded_string padded(output());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::array root;
        if (!simdjson_root(state, parser, padded, root)) {
            break;
        }
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output().size()));
}
BENCHMARK(BM_SimdjsonDomOutput)->Unit(benchmark::kMillisecond);

// The least that these items cost: simdjson's tree of the text, then each item built straight from
// it and the list sorted. What the items take beyond the tree is this row's share.
void BM_SimdjsonDomThenItems(benchmark::State& state) {
    simdjson::padded_string padded(output());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::array root;
        if (!simdjson_root(state, parser, padded, root)) {
            break;
        }
        std::vector<Item> items;
        items.reserve(root.size());
        for (simdjson::dom::element element : root) {
            simdjson::dom::object object = element.get_object();
            std::string_view name = object["Name"].get_string();
            std::string_view path = object["ExecutablePath"].get_string();
            std::string_view command = object["CommandLine"].get_string();
            Item item;
            item.key.reserve(path.size() + command.size() + name.size() + 2);
            item.key.append(path).append("|").append(command).append("|").append(name);
            item.attrs.reserve(3);
            item.attrs.emplace_back("CommandLine", command);
            item.attrs.emplace_back("ExecutablePath", path);
            item.attrs.emplace_back("Name", name);
            items.push_back(std::move(item));
        }
        std::sort(items.begin(), items.end());
        benchmark::DoNotOptimize(items);
        drop_untimed(state, items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output().size()));
}
BENCHMARK(BM_SimdjsonDomThenItems)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quenor::inspect

BENCHMARK_MAIN();
