#include "quenor/harness/harness.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "quenor/rt/cmdline.hpp"
#include "quenor/rt/process.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor::harness {

RunResult run(std::string_view program, const std::vector<std::string>& args, const RunOptions& options) {
    rt::ChildSpec description;
    description.program = rt::utf16_from_wtf8(program);
    rt::append_quoted_argument(description.command_line, description.program);
    for (const auto& arg : args) {
        rt::append_quoted_argument(description.command_line, rt::utf16_from_wtf8(arg));
    }
    for (const auto& [name, value] : options.env) {
        description.env.push_back(
            {rt::utf16_from_wtf8(name), value ? std::optional(rt::utf16_from_wtf8(*value)) : std::nullopt});
    }
    description.stdin_bytes = options.stdin_bytes;
    description.time_limit = options.time_limit;
    auto done = rt::run_process(description);
    if (!done) {
        std::string text = done.error().text();
        ADD_FAILURE() << "could not run " << program << ": " << text;
        return {{}, text, UINT32_MAX};
    }
    if (done->end != rt::ChildEnd::Finished) {
        ADD_FAILURE() << program << " and what it started did not end within " << options.time_limit.count()
                      << " s";
    }
    return {std::move(done->out), std::move(done->err), done->exit_code};
}

std::optional<std::string> env_var(std::string_view name) {
    std::u16string wide_name = rt::utf16_from_wtf8(name);
    auto* wname = reinterpret_cast<LPCWSTR>(wide_name.c_str());
    SetLastError(ERROR_SUCCESS);
    DWORD need = GetEnvironmentVariableW(wname, nullptr, 0);
    if (need == 0) {
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
    }
    std::u16string value(need, u'\0');
    DWORD got = GetEnvironmentVariableW(wname, reinterpret_cast<LPWSTR>(value.data()), need);
    value.resize(got);
    return rt::wtf8_from_utf16(value);
}

std::string windows_path(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return std::string(path);
    }
    // Wine maps the host's root to drive Z:.
    std::string out = "Z:";
    for (char c : path) {
        out += c == '/' ? '\\' : c;
    }
    return out;
}

std::string program_path(std::string_view target) {
    std::string name = "QUENOR_PROGRAM_";
    for (char c : target) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += !alnum ? '_' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    auto value = env_var(name);
    if (!value || value->empty()) {
        ADD_FAILURE() << name << " is not set: list " << target << " under PROGRAMS of quenor_e2e_test";
        return {};
    }
    return windows_path(*value);
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    return lines;
}

} // namespace quenor::harness
