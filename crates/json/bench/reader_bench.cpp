// The document-tree reader beside RapidJSON's and simdjson's DOM readers on the same
// inventory-shaped text.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdint>
#include <string>

#include "quenor/json/json.hpp"

namespace {

// About 10 MB shaped like a query's output: an array of objects with string attributes, paths
// with escaped backslashes, some non-ASCII text and a few numbers.
const std::string& inventory() {
    static const std::string text = [] {
        std::string out = "[";
        std::uint32_t seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % 100000;
        };
        for (int i = 0; out.size() < 10'000'000; ++i) {
            if (i > 0) {
                out += ',';
            }
            std::string n = std::to_string(next());
            out +=
                R"({"Name":"svc)" + n + R"(.exe","DisplayName":"Servicio de ejemplo número )" + n +
                R"(","PathName":"C:\\Program Files\\Example\\bin\\svc)" + n +
                R"(.exe -k netsvcs -p","StartMode":"Auto","State":"Running","StartName":"LocalSystem",)" +
                R"("Description":"Proporciona compatibilidad con el servicio y registra eventos del sistema",)" +
                R"("ProcessId":)" + n + "}";
        }
        out += "]";
        return out;
    }();
    return text;
}

void BM_QuenorParse(benchmark::State& state) {
    const std::string& text = inventory();
    for (auto _ : state) {
        auto doc = quenor::json::parse(text);
        if (!doc) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc->root().size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <unsigned Flags> void BM_RapidJsonParse(benchmark::State& state) {
    const std::string& text = inventory();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse<Flags>(text.data(), text.size());
        if (doc.HasParseError()) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(doc.Size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// simdjson validates UTF-8 always and keeps its tape in the parser from one document to the
// next, as its users are meant to; the text is padded once, outside the loop.
void BM_SimdjsonParse(benchmark::State& state) {
    const std::string& text = inventory();
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::array root;
        if (parser.parse(padded).get_array().get(root) != simdjson::SUCCESS) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(root.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_QuenorParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonParse<rapidjson::kParseDefaultFlags>)
    ->Name("BM_RapidJsonParse")
    ->Unit(benchmark::kMillisecond);
// RapidJSON with UTF-8 validation, which the document tree always does.
BENCHMARK(BM_RapidJsonParse<rapidjson::kParseValidateEncodingFlag>)
    ->Name("BM_RapidJsonParseValidated")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
