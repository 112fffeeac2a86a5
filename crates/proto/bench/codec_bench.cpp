// Decoding and encoding large replies, beside libprotobuf's classes for the same schema.
// The replies are larger than a frame, so the decoder is measured without the frame-size check
// (a comparison of the input length, made before anything is read).

// GCC 12 at -O3 reports a false overlap when short literals are assigned to std::string.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "wire.hpp"

#include <quenor/proto/proto.hpp>

#include <benchmark/benchmark.h>
#include <quenor_ipc_v1.pb.h>

#include <string>
#include <vector>

namespace {

using namespace quenor::proto;
namespace ref = quenor::ipc::v1;

// Built by appending: GCC 12 at -O3 warns wrongly about literal + std::string.
std::string text(std::string_view head, std::size_t i, std::string_view tail = "") {
    std::string s(head);
    s += std::to_string(i);
    s += tail;
    return s;
}

std::string path(std::size_t i) {
    return text("C:\\Users\\usuario\\AppData\\Local\\Temp\\descargas\\archivo_", i, ".exe");
}

Envelope scan_status() {
    GetScanStatusResponse s;
    s.scan_id = "scan-2026-12-16-0001";
    s.running = true;
    s.kind = 2;
    s.files_clean = 1234567;
    s.bytes = 98765432109;
    for (std::size_t i = 0; i < 10000; ++i) {
        s.detections.push_back(ScanDetection{path(i), text("Troyano.Generico.", i % 97),
                                             i % 3 == 0 ? "cuarentena" : "ninguna", i % 3 == 0});
    }
    s.not_scanned_count = 250;
    for (std::size_t i = 0; i < 100; ++i) {
        s.not_scanned_sample.push_back(NotScannedFile{path(i), "archivo bloqueado por otro proceso"});
    }
    s.current_path = path(424242);
    s.elapsed_ms = 3600000;
    for (std::size_t i = 0; i < 8; ++i) {
        s.zones.push_back(ScanZone{text("zona ", i), 100000 + i, 50000 + i, i});
    }
    s.total_bytes = 1ULL << 40;
    s.workers = 8;
    s.resource_mode = "equilibrado";
    for (std::size_t i = 0; i < 50; ++i) {
        s.queue.push_back(
            QueuedScan{text("cola-", i), 1, path(i), {"C:\\", "D:\\", "E:\\"}, i % 2 == 0, 1765000000 + i});
    }
    return Envelope{1, 1, Payload{Response{std::move(s)}}};
}

Envelope diagnostics() {
    Diagnostics d;
    for (std::size_t i = 0; i < 8; ++i) {
        std::vector<std::uint8_t> data(512 * 1024);
        for (std::size_t j = 0; j < data.size(); ++j) {
            data[j] = static_cast<std::uint8_t>((j * 31 + i) >> 3);
        }
        d.files.push_back(DiagnosticFile{text("registro-", i, ".log"), std::move(data)});
    }
    return Envelope{1, 1, Payload{Response{std::move(d)}}};
}

Envelope activity() {
    GetActivityResponse a;
    for (std::size_t i = 0; i < 100000; ++i) {
        ActivityEntry e;
        e.ts = 1765000000 + i;
        e.kind = i % 5 == 0 ? "amenaza" : "analisis";
        e.a = path(i);
        e.b = i % 5 == 0 ? "Troyano.Generico" : "";
        e.files = i * 13;
        e.duration_ms = i % 1000;
        if (i % 5 == 0) {
            e.engine = "firmas";
            e.rule_id = text("R-", i);
            e.rule_version = "3";
            e.sha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
            e.action = "cuarentena";
            e.severity = "alta";
        }
        e.data_version = "2026.12.16.1";
        e.origin = "tiempo real";
        a.entries.push_back(std::move(e));
    }
    for (std::uint32_t i = 0; i < 365; ++i) {
        a.threats_per_day.push_back(i % 7 * 40);
    }
    a.threats_total = 14600;
    return Envelope{1, 1, Payload{Response{std::move(a)}}};
}

struct Case {
    Envelope ours;
    std::vector<std::uint8_t> bytes;
    ref::Envelope theirs;
};

Case& fixture(int which) {
    static Case cases[3];
    static bool made[3] = {};
    if (!made[which]) {
        Case& c = cases[which];
        c.ours = which == 0 ? scan_status() : which == 1 ? diagnostics() : activity();
        encode_envelope(c.ours, c.bytes);
        if (!c.theirs.ParseFromArray(c.bytes.data(), static_cast<int>(c.bytes.size())) ||
            c.theirs.SerializeAsString() != std::string(c.bytes.begin(), c.bytes.end())) {
            std::abort();
        }
        made[which] = true;
    }
    return cases[which];
}

void decode_ours(benchmark::State& state) {
    const Case& c = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto e = wire::decode_envelope_fields(c.bytes);
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
}

void decode_libprotobuf(benchmark::State& state) {
    const Case& c = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ref::Envelope e;
        bool ok = e.ParseFromArray(c.bytes.data(), static_cast<int>(c.bytes.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(e);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
}

// As the pipe client does it: the exact length first, then one buffer of that size.
void encode_ours(benchmark::State& state) {
    const Case& c = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::uint8_t> out;
        out.reserve(envelope_encoded_len(c.ours));
        encode_envelope(c.ours, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
}

void encode_libprotobuf(benchmark::State& state) {
    const Case& c = fixture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string out;
        c.theirs.SerializeToString(&out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
}

// 0: GetScanStatusResponse, 10,000 detections and a queue; 1: Diagnostics, 4 MiB of file data;
// 2: GetActivityResponse, 100,000 entries.
BENCHMARK(decode_ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(decode_libprotobuf)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(encode_ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(encode_libprotobuf)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
