// nmhost_bench HOST_EXE SERVICE_EXE [REQUESTS]
// The cost of one quenor_nmhost request through the stand-in, registered and started as the
// product's service, beside the bare pipe round trip that the host makes for it (connect, one
// frame out, one frame in, close), the same round trip with the check of the pipe's server that
// the host makes before it writes (the service manager's answer, on every connection), and the
// round trip of one frame through a child that only echoes its standard input (the hop between
// the browser and any host; "nmhost_bench --echo" is that child). Prints
// the result in the layout of Google Benchmark's JSON output, which that library cannot give
// here: it is not built for Windows.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quenor/ipc/ipc.hpp"

namespace {

constexpr wchar_t PIPE_PATH[] = L"\\\\.\\pipe\\quenor-ipc";
constexpr wchar_t SERVICE_NAME[] = L"QuenorSvc";
constexpr DWORD SERVICE_STOP_MS = 20000;
constexpr char REQUEST[] = R"({"op":"check","host":"ejemplo.test","browser":"bench","id":1})";
// The envelope that the host sends for REQUEST: CheckSiteRequest {"ejemplo.test", "bench"}.
const std::vector<std::uint8_t> ENVELOPE = {0x08, 0x01, 0x10, 0x01, 0x52, 0x18, 0xFA, 0x02, 0x15, 0x0A,
                                            0x0C, 'e',  'j',  'e',  'm',  'p',  'l',  'o',  '.',  't',
                                            'e',  's',  't',  0x12, 0x05, 'b',  'e',  'n',  'c',  'h'};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "nmhost_bench: %s failed (error %lu)\n", what, GetLastError());
    ExitProcess(1);
}

double now_us() {
    static const double ticks_per_us = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / ticks_per_us;
}

void write_all(HANDLE h, const void* data, DWORD size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(h, p, size, &n, nullptr) || n == 0) {
            fail("WriteFile");
        }
        p += n;
        size -= n;
    }
}

void read_exact(HANDLE h, void* data, DWORD size) {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        DWORD n = 0;
        if (!ReadFile(h, p, size, &n, nullptr) || n == 0) {
            fail("ReadFile");
        }
        p += n;
        size -= n;
    }
}

// One length-prefixed message out, one in; both framings use a 4-byte little-endian length.
std::vector<std::uint8_t> round_trip(HANDLE out, HANDLE in, const void* data, std::uint32_t size) {
    std::vector<std::uint8_t> frame(4 + size);
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    std::copy_n(static_cast<const std::uint8_t*>(data), size, frame.begin() + 4);
    write_all(out, frame.data(), static_cast<DWORD>(frame.size()));
    std::uint8_t header[4];
    read_exact(in, header, 4);
    std::uint32_t len =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    std::vector<std::uint8_t> reply(len);
    read_exact(in, reply.data(), len);
    return reply;
}

HANDLE connect_service() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE pipe =
            CreateFileW(PIPE_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            return pipe;
        }
        if (GetLastError() != ERROR_PIPE_BUSY && GetLastError() != ERROR_FILE_NOT_FOUND) {
            fail("CreateFileW on the service pipe");
        }
        Sleep(10);
    }
    fail("waiting for the service pipe");
}

PROCESS_INFORMATION start(std::wstring command, HANDLE in, HANDLE out) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        fail("CreateProcessW");
    }
    return pi;
}

void print_result(const char* name, double total_us, unsigned long iterations, bool last) {
    std::printf("    {\"name\": \"%s\", \"run_type\": \"iteration\", \"iterations\": %lu, "
                "\"real_time\": %.3f, \"cpu_time\": %.3f, \"time_unit\": \"us\"}%s\n",
                name, iterations, total_us / iterations, total_us / iterations, last ? "" : ",");
}

} // namespace

// Copies length-prefixed frames from standard input back to standard output until it ends.
int echo() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::vector<std::uint8_t> frame;
    for (;;) {
        std::uint8_t header[4];
        DWORD n = 0;
        if (!ReadFile(in, header, 4, &n, nullptr) || n != 4) {
            return 0;
        }
        std::uint32_t len =
            header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        frame.assign(header, header + 4);
        frame.resize(4 + len);
        read_exact(in, frame.data() + 4, len);
        write_all(out, frame.data(), static_cast<DWORD>(frame.size()));
    }
}

struct Child {
    PROCESS_INFORMATION process;
    HANDLE to;   // its standard input
    HANDLE from; // its standard output
};

Child start_piped(const std::wstring& command) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, &inherit, 0) || !CreatePipe(&out_read, &out_write, &inherit, 0)) {
        fail("CreatePipe");
    }
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION pi = start(command, in_read, out_write);
    CloseHandle(in_read);
    CloseHandle(out_write);
    return Child{pi, in_write, out_read};
}

// Microseconds for `count` calls of `trip`, after a warm-up.
template <typename F> double measure(unsigned long count, F trip) {
    for (int i = 0; i < 50; ++i) {
        trip();
    }
    double t0 = now_us();
    for (unsigned long i = 0; i < count; ++i) {
        trip();
    }
    return now_us() - t0;
}

void stop(Child& child) {
    CloseHandle(child.to); // the child ends with its input
    WaitForSingleObject(child.process.hProcess, 10000);
    CloseHandle(child.from);
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"--echo") {
        return echo();
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: nmhost_bench HOST_EXE SERVICE_EXE [REQUESTS]\n");
        return 2;
    }
    const unsigned long requests = argc > 3 ? std::wcstoul(argv[3], nullptr, 10) : 2000;

    // The stand-in's starter runs for as long as the service does.
    const std::wstring standin = L"\"" + std::wstring(argv[2]) + L"\"";
    PROCESS_INFORMATION service =
        start(standin + L" --service " + SERVICE_NAME + L" --pipe quenor-ipc", nullptr, nullptr);
    CloseHandle(connect_service()); // the stand-in serves from here on

    // Bare round trips first: the same work the host does per request, with no host around it.
    const double pipe_us = measure(requests, [] {
        HANDLE pipe = connect_service();
        round_trip(pipe, pipe, ENVELOPE.data(), static_cast<std::uint32_t>(ENVELOPE.size()));
        CloseHandle(pipe);
    });
    const quenor::ipc::ServiceEndpoint endpoint = quenor::ipc::service_endpoint();
    const double checked_us = measure(requests, [&] {
        HANDLE pipe = connect_service();
        if (!quenor::ipc::check_pipe_server(pipe, endpoint)) {
            fail("the check of the pipe's server");
        }
        round_trip(pipe, pipe, ENVELOPE.data(), static_cast<std::uint32_t>(ENVELOPE.size()));
        CloseHandle(pipe);
    });

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    Child echo_child = start_piped(L"\"" + std::wstring(self) + L"\" --echo");
    const double echo_us =
        measure(requests, [&] { round_trip(echo_child.to, echo_child.from, REQUEST, sizeof REQUEST - 1); });
    stop(echo_child);

    Child host = start_piped(L"\"" + std::wstring(argv[1]) + L"\"");
    const double host_us = measure(requests, [&] {
        auto reply = round_trip(host.to, host.from, REQUEST, sizeof REQUEST - 1);
        if (reply.size() < 10 || std::string(reply.begin(), reply.begin() + 10) != R"({"ok":true)") {
            std::fprintf(stderr, "nmhost_bench: unexpected reply %.*s\n", static_cast<int>(reply.size()),
                         reinterpret_cast<const char*>(reply.data()));
            ExitProcess(1);
        }
    });
    stop(host);
    PROCESS_INFORMATION stopper = start(standin + L" --stop-service " + SERVICE_NAME, nullptr, nullptr);
    if (WaitForSingleObject(stopper.hProcess, SERVICE_STOP_MS) != WAIT_OBJECT_0 ||
        WaitForSingleObject(service.hProcess, SERVICE_STOP_MS) != WAIT_OBJECT_0) {
        fail("stopping the stand-in service");
    }

    std::printf("{\n  \"context\": {\"executable\": \"nmhost_bench\"},\n  \"benchmarks\": [\n");
    print_result("BM_PipeRoundTrip", pipe_us, requests, false);
    print_result("BM_CheckedPipeRoundTrip", checked_us, requests, false);
    print_result("BM_StdioEchoRoundTrip", echo_us, requests, false);
    print_result("BM_PipeAndStdioRoundTrips", pipe_us + echo_us, requests, false);
    print_result("BM_HostRequest", host_us, requests, true);
    std::printf("  ]\n}\n");
    std::fprintf(
        stderr,
        "pipe round trip %.1f us, with the server check %.1f us, stdio echo %.1f us, host request %.1f us "
        "(%.0f requests/s)\n",
        pipe_us / requests, checked_us / requests, echo_us / requests, host_us / requests,
        requests / (host_us / 1e6));
    return 0;
}
