// Test-only program: does one thing the runtime tests need, chosen by its first argument, inside
// the shared start-up.
#include <windows.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/startup.hpp"
#include "quenor/rt/stdio.hpp"
#include "quenor/rt/wtf8.hpp"

namespace {

using namespace quenor;

std::vector<std::string> args;

volatile bool never = false;

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (never) {
        return frame[0];
    }
    return recurse(depth + 1) + frame[0];
}

std::string thread_description() {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    if (proc == nullptr) {
        return "<unsupported>";
    }
    auto get = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(proc));
    PWSTR text = nullptr;
    if (FAILED(get(GetCurrentThread(), &text)) || text == nullptr) {
        return "<failed>";
    }
    std::string out = rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(text));
    LocalFree(text);
    return out;
}

// N bytes on each stream, interleaved.
void spray(std::size_t left) {
    const std::string chunk(1000, 'o');
    const std::string err_chunk(1000, 'e');
    while (left > 0) {
        std::size_t n = left < chunk.size() ? left : chunk.size();
        rt::print(rt::StdStream::Out, std::string_view(chunk).substr(0, n));
        rt::print(rt::StdStream::Err, std::string_view(err_chunk).substr(0, n));
        left -= n;
    }
}

int probe() {
    const std::string mode = args.size() > 0 ? args[0] : "";
    const std::string arg = args.size() > 1 ? args[1] : "";
    if (mode == "status") {
        return static_cast<int>(std::strtoul(arg.c_str(), nullptr, 0));
    }
    if (mode == "fatal") {
        rt::fatal(arg);
    }
    if (mode == "oom") {
        volatile std::size_t huge = std::size_t{1} << 62;
        void* p = ::operator new(huge);
        ::operator delete(p);
        return 0;
    }
    if (mode == "overflow") {
        rt::print(rt::StdStream::Out, std::to_string(GetCurrentThreadId()));
        return recurse(0);
    }
    if (mode == "thread-name") {
        rt::print(rt::StdStream::Out, thread_description());
        return 0;
    }
    if (mode == "os-error") {
        rt::print(rt::StdStream::Out, rt::os_error_text(static_cast<std::uint32_t>(std::stoul(arg))));
        return 0;
    }
    if (mode == "text") { // the argument on both streams
        rt::print(rt::StdStream::Out, arg);
        rt::print(rt::StdStream::Err, arg);
        return 0;
    }
    if (mode == "print-closed") {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) {
            return 90;
        }
        CloseHandle(read_end);
        SetStdHandle(STD_OUTPUT_HANDLE, write_end);
        rt::print(rt::StdStream::Out, "lost");
        return 91;
    }
    if (mode == "args") { // one argument a line
        for (std::size_t i = 1; i < args.size(); ++i) {
            rt::print(rt::StdStream::Out, args[i] + "\n");
        }
        return 0;
    }
    if (mode == "env") {
        DWORD need =
            GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(rt::utf16_from_wtf8(arg).c_str()), nullptr, 0);
        if (need == 0) {
            rt::print(rt::StdStream::Out, "<unset>");
            return 0;
        }
        std::u16string value(need, u'\0');
        need = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(rt::utf16_from_wtf8(arg).c_str()),
                                       reinterpret_cast<LPWSTR>(value.data()), need);
        value.resize(need);
        rt::print(rt::StdStream::Out, rt::wtf8_from_utf16(value));
        return 0;
    }
    if (mode == "echo") { // raw standard input to raw standard output
        std::string all;
        if (!rt::read_to_end(rt::raw_stdin(), all)) {
            return 92;
        }
        auto* bytes = reinterpret_cast<const std::uint8_t*>(all.data());
        return rt::write_all(rt::raw_stdout(), std::span(bytes, all.size())) ? 0 : 93;
    }
    if (mode == "trickle") { // the argument's bytes on standard error, one a write
        for (char c : arg) {
            DWORD written = 0;
            if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), &c, 1, &written, nullptr) || written != 1) {
                return 94;
            }
        }
        return 0;
    }
    if (mode == "spray") {
        spray(std::stoull(arg));
        return 0;
    }
    if (mode == "spray-while-holding") { // N THREAD MS: spray N with the thread that reads the
        // streams held, and for MS ms after; then the streams are kept open
        HANDLE reader = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, std::stoul(args.at(2)));
        // A suspension takes effect only later; asking for the thread's context waits for it.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        if (reader == nullptr || SuspendThread(reader) == static_cast<DWORD>(-1) ||
            !GetThreadContext(reader, &context)) {
            return 95;
        }
        spray(std::stoull(arg));
        Sleep(std::stoul(args.at(3)));
        ResumeThread(reader);
        Sleep(INFINITE);
        return 0;
    }
    rt::print(rt::StdStream::Err, "unknown mode\n");
    return 99;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        args.push_back(rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    return rt::run_main(probe);
}
