// A stand-in for Windows PowerShell, installed where the inspector looks for powershell.exe.
//
// It accepts exactly what the inspector sends (-NoProfile -NonInteractive -Command and the
// prefixed script of one category) and refuses anything else with exit code 64.
//
// With QUENOR_PS_FIXTURES naming a folder, it answers from that folder: NAME.stdout, NAME.stderr
// and NAME.exit (decimal) for the category NAME, each optional (empty, empty, 0), and appends
// NAME and a line feed to calls.log there. NAME.mode, also optional, makes the query misbehave
// after it has written its answer: "never-ends" sleeps for ever instead of exiting;
// "closes-output-never-ends" closes its standard output and error first; "leaves-holder" starts a copy of
// itself that keeps its standard output and error open for ever, then exits; "floods-output" goes on
// writing to its standard output until it is ended or the pipe is closed; "floods-error" writes FLOOD_BYTES
// more to its standard error before its standard output. NAME.handle, also optional, holds the value
// (decimal) of a handle of the inspector's that the query must not have: it tries to write to it first, as a
// child that had inherited it could, and exits with code 66 when that works. Otherwise it prints what the
// real query would print on this machine.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "live.hpp"
#include "quenor/inspect/queries.hpp"
#include "quenor/rt/win/handle.hpp"

namespace {

using quenor::inspect::CategorySpec;

constexpr wchar_t FIXTURES_VARIABLE[] = L"QUENOR_PS_FIXTURES";
constexpr int REFUSED_EXIT = 64;
constexpr int HOLDER_FAILED_EXIT = 65;
constexpr int WROTE_TO_HANDLE_EXIT = 66;
// The argument of the copy that holds the streams it inherited.
constexpr std::wstring_view HOLD_ARGUMENT = L"--hold-output";
constexpr std::string_view NEVER_ENDS_MODE = "never-ends";
constexpr std::string_view CLOSES_OUTPUT_MODE = "closes-output-never-ends";
constexpr std::string_view LEAVES_HOLDER_MODE = "leaves-holder";
constexpr std::string_view FLOODS_OUTPUT_MODE = "floods-output";
constexpr std::string_view FLOODS_ERROR_MODE = "floods-error";
// What a flood of standard error adds: far more than a reader that keeps it all could hide.
constexpr std::size_t FLOOD_BYTES = std::size_t{1} << 29;

std::wstring widen(std::string_view text) {
    std::wstring wide;
    for (char c : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c)); // the names are ASCII
    }
    return wide;
}

// False once the stream takes no more.
bool write_all(DWORD which, std::string_view bytes) {
    HANDLE handle = GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD written = 0;
        DWORD chunk = bytes.size() > 65536 ? 65536 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// `total` bytes of filler, or without end when there is none.
void flood(DWORD which, std::optional<std::size_t> total) {
    const std::string filler(65536, 'f');
    for (std::size_t sent = 0; !total || sent < *total; sent += filler.size()) {
        if (!write_all(which, filler)) {
            return;
        }
    }
}

std::optional<std::wstring> environment(const wchar_t* name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::string read_whole(const std::wstring& path) {
    std::string data;
    const quenor::rt::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return data;
    }
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(file.get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        data.append(buf, got);
    }
    return data;
}

void append_line(const std::wstring& path, std::string_view line) {
    const quenor::rt::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return;
    }
    std::string text(line);
    text += '\n';
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::uint32_t parse_number(std::string_view text) {
    std::uint32_t number = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    return number;
}

// Whether the handle of that value takes a write here.
bool can_write_to(std::string_view value) {
    auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(parse_number(value)));
    DWORD written = 0;
    return WriteFile(handle, "leaked", 6, &written, nullptr) && written == 6;
}

const CategorySpec* recognise(int argc, wchar_t** argv) {
    if (argc != 5 || std::wstring_view(argv[1]) != L"-NoProfile" ||
        std::wstring_view(argv[2]) != L"-NonInteractive" || std::wstring_view(argv[3]) != L"-Command") {
        return nullptr;
    }
    for (const CategorySpec& row : quenor::inspect::CATEGORIES) {
        if (std::wstring_view(argv[4]) == widen(quenor::inspect::POWERSHELL_PREFIX) + widen(row.script)) {
            return &row;
        }
    }
    return nullptr;
}

int refuse(int argc, wchar_t** argv) {
    std::string text = "powershell stand-in: unexpected arguments:";
    for (int i = 1; i < argc; ++i) {
        text += " [";
        text += quenor::testing::utf8_from_wide(argv[i]);
        text += "]";
    }
    text += "\r\n";
    write_all(STD_ERROR_HANDLE, text);
    return REFUSED_EXIT;
}

// A copy of this program that inherits our standard output and error and never ends.
bool start_holder() {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return false;
    }
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" " + std::wstring(HOLD_ARGUMENT);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

int from_fixtures(const std::wstring& folder, const CategorySpec& row) {
    std::wstring base = folder + L"\\" + widen(row.name);
    append_line(folder + L"\\calls.log", row.name);
    if (std::string handle = read_whole(base + L".handle"); !handle.empty() && can_write_to(handle)) {
        return WROTE_TO_HANDLE_EXIT;
    }
    std::string mode = read_whole(base + L".mode");
    if (mode == LEAVES_HOLDER_MODE && !start_holder()) {
        return HOLDER_FAILED_EXIT;
    }
    // Standard error first: a reader that waits for standard output alone stalls on a large one.
    write_all(STD_ERROR_HANDLE, read_whole(base + L".stderr"));
    if (mode == FLOODS_ERROR_MODE) {
        flood(STD_ERROR_HANDLE, FLOOD_BYTES);
    }
    write_all(STD_OUTPUT_HANDLE, read_whole(base + L".stdout"));
    if (mode == FLOODS_OUTPUT_MODE) {
        flood(STD_OUTPUT_HANDLE, std::nullopt);
    }
    if (mode == CLOSES_OUTPUT_MODE) {
        CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        CloseHandle(GetStdHandle(STD_ERROR_HANDLE));
    }
    if (mode == NEVER_ENDS_MODE || mode == CLOSES_OUTPUT_MODE) {
        Sleep(INFINITE);
    }
    return static_cast<int>(parse_number(read_whole(base + L".exit")));
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && argv[1] == HOLD_ARGUMENT) {
        Sleep(INFINITE);
    }
    const CategorySpec* row = recognise(argc, argv);
    if (row == nullptr) {
        return refuse(argc, argv);
    }
    if (std::optional<std::wstring> folder = environment(FIXTURES_VARIABLE)) {
        return from_fixtures(*folder, *row);
    }
    write_all(STD_OUTPUT_HANDLE, quenor::testing::live_output(row->name));
    return 0;
}
