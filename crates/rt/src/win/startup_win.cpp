#include <windows.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/startup.hpp"
#include "quenor/rt/stdio.hpp"
#include "win/raw_stderr.hpp"

namespace quenor::rt {

namespace {

inline constexpr ULONG STACK_GUARANTEE_BYTES = 20480;

std::atomic<DWORD> main_thread_id{0};

// SetThreadDescription exists from Windows 10 1607 on; older systems (and some Wine versions)
// lack it, so it is looked up rather than linked.
void name_main_thread() noexcept {
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const SetThreadDescriptionFn set_description = [] {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        FARPROC proc = kernel32 != nullptr ? GetProcAddress(kernel32, "SetThreadDescription") : nullptr;
        return reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(proc));
    }();
    if (set_description != nullptr) {
        set_description(GetCurrentThread(), L"main");
    }
}

// Runs on the guaranteed stack: no allocation, no library calls that might need more.
LONG CALLBACK report_stack_overflow(EXCEPTION_POINTERS* info) noexcept {
    if (info == nullptr || info->ExceptionRecord == nullptr ||
        info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    DWORD id = GetCurrentThreadId();
    char digits[10];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n] = static_cast<char>('0' + id % 10);
        id /= 10;
        ++n;
    } while (id != 0);
    detail::write_raw_stderr("\nthread '");
    detail::write_raw_stderr(GetCurrentThreadId() == main_thread_id.load() ? "main" : "<unnamed>");
    detail::write_raw_stderr("' (");
    detail::write_raw_stderr(std::string_view(digits + sizeof digits - n, n));
    detail::write_raw_stderr(") has overflowed its stack\n");
    return EXCEPTION_CONTINUE_SEARCH;
}

void out_of_memory() {
    fatal("memory allocation failed");
}

} // namespace

int run_main(int (*program_main)()) {
    ULONG guarantee = STACK_GUARANTEE_BYTES;
    SetThreadStackGuarantee(&guarantee);
    main_thread_id.store(GetCurrentThreadId());
    name_main_thread();
    AddVectoredExceptionHandler(0, report_stack_overflow);
    std::set_new_handler(out_of_memory);

    int status = program_main();
    // Nothing of ours writes through the C library's buffered stdout (our streams write at once);
    // this is for whatever a library may have left there.
    std::fflush(stdout);
    (void)raw_stdout().flush();
    return status;
}

} // namespace quenor::rt
