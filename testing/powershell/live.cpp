// The six inventories read from the running system, shaped like the output of the real queries
// (ConvertTo-Json -Compress of the selected properties).

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <taskschd.h>
#include <tlhelp32.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live.hpp"
#include "quenor/json/json.hpp"
#include "quenor/rt/win/handle.hpp"

namespace quenor::testing {

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                   nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

namespace {

using OptionalText = std::optional<std::wstring>;

// One object of the output, members in the order they are added.
class JsonObject {
  public:
    JsonObject& text(std::string_view name, const OptionalText& value) {
        member(name);
        if (value) {
            json::write_string(out_, utf8_from_wide(*value));
        } else {
            out_ += "null";
        }
        return *this;
    }
    JsonObject& number(std::string_view name, std::uint64_t value) {
        member(name);
        json::write_uint(out_, value);
        return *this;
    }
    std::string done() { return out_ + "}"; }

  private:
    void member(std::string_view name) {
        if (out_.size() > 1) {
            out_ += ',';
        }
        json::write_string(out_, name);
        out_ += ':';
    }
    std::string out_ = "{";
};

// ConvertTo-Json of a pipeline: nothing for no object, the object alone for one, else an array.
std::string as_query_output(const std::vector<std::string>& objects) {
    if (objects.empty()) {
        return {};
    }
    if (objects.size() == 1) {
        return objects.front() + "\r\n";
    }
    std::string out = "[";
    for (const std::string& object : objects) {
        if (out.size() > 1) {
            out += ',';
        }
        out += object;
    }
    return out + "]\r\n";
}

// A service manager's or registry handle, closed by `Close` when its owner ends.
template <class T, auto Close> struct Owned {
    T h = nullptr;
    Owned() = default;
    explicit Owned(T handle) : h(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (h != nullptr) {
            Close(h);
        }
    }
};

using ServiceHandle = Owned<SC_HANDLE, CloseServiceHandle>;
using RegistryKey = Owned<HKEY, RegCloseKey>;

template <class T> struct Com {
    T* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p != nullptr) {
            p->Release();
        }
    }
    T* operator->() const { return p; }
    T** out() { return &p; }
};

struct Bstr {
    BSTR s = nullptr;
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : s(SysAllocString(text)) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s); }
    std::wstring text() const { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }
};

// ---- processes

struct ProcessInfo {
    DWORD pid;
    std::wstring name;
    OptionalText path;
    OptionalText command_line;
};

OptionalText read_remote_text(HANDLE process, const UNICODE_STRING& text) {
    std::wstring value(text.Length / sizeof(wchar_t), L'\0');
    SIZE_T got = 0;
    if (!value.empty() &&
        (!ReadProcessMemory(process, text.Buffer, value.data(), text.Length, &got) || got != text.Length)) {
        return std::nullopt;
    }
    return value;
}

OptionalText command_line_of(HANDLE process) {
    using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (query == nullptr) {
        return std::nullopt;
    }
    // ProcessCommandLineInformation, where the system has it.
    constexpr auto COMMAND_LINE_CLASS = static_cast<PROCESSINFOCLASS>(60);
    ULONG size = 0;
    query(process, COMMAND_LINE_CLASS, nullptr, 0, &size);
    if (size >= sizeof(UNICODE_STRING)) {
        std::vector<std::uint64_t> buf(size / sizeof(std::uint64_t) + 1);
        if (NT_SUCCESS(query(process, COMMAND_LINE_CLASS, buf.data(), size, &size))) {
            const auto* text = reinterpret_cast<const UNICODE_STRING*>(buf.data());
            return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
        }
    }
    // Otherwise from the process parameters in its environment block.
    PROCESS_BASIC_INFORMATION basic{};
    if (!NT_SUCCESS(query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr)) ||
        basic.PebBaseAddress == nullptr) {
        return std::nullopt;
    }
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) {
        return std::nullopt;
    }
    return read_remote_text(process, parameters.CommandLine);
}

std::vector<ProcessInfo> running_processes() {
    std::vector<ProcessInfo> processes;
    const rt::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ProcessInfo info{entry.th32ProcessID, entry.szExeFile, std::nullopt, std::nullopt};
        rt::UniqueHandle process(
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID));
        if (!process) {
            process.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        }
        if (process) {
            wchar_t path[32768];
            DWORD length = static_cast<DWORD>(std::size(path));
            if (QueryFullProcessImageNameW(process.get(), 0, path, &length)) {
                info.path = std::wstring(path, length);
            }
            info.command_line = command_line_of(process.get());
        }
        processes.push_back(std::move(info));
    }
    return processes;
}

std::string processes_output() {
    std::vector<std::string> objects;
    for (const ProcessInfo& p : running_processes()) {
        objects.push_back(JsonObject()
                              .text("Name", p.name)
                              .text("ExecutablePath", p.path)
                              .text("CommandLine", p.command_line)
                              .number("ProcessId", p.pid)
                              .done());
    }
    return as_query_output(objects);
}

// ---- services and drivers

OptionalText wide_or_null(const wchar_t* text) {
    return text ? OptionalText(text) : std::nullopt;
}

OptionalText start_mode(DWORD type) {
    switch (type) {
    case SERVICE_BOOT_START: return L"Boot";
    case SERVICE_SYSTEM_START: return L"System";
    case SERVICE_AUTO_START: return L"Auto";
    case SERVICE_DEMAND_START: return L"Manual";
    case SERVICE_DISABLED: return L"Disabled";
    default: return std::nullopt;
    }
}

std::wstring service_state(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED: return L"Stopped";
    case SERVICE_START_PENDING: return L"Start Pending";
    case SERVICE_STOP_PENDING: return L"Stop Pending";
    case SERVICE_RUNNING: return L"Running";
    case SERVICE_CONTINUE_PENDING: return L"Continue Pending";
    case SERVICE_PAUSE_PENDING: return L"Pause Pending";
    case SERVICE_PAUSED: return L"Paused";
    default: return L"Unknown";
    }
}

struct ServiceConfig {
    OptionalText path;
    OptionalText start_mode;
    OptionalText start_name;
};

ServiceConfig service_config(SC_HANDLE manager, const wchar_t* name) {
    ServiceConfig config;
    ServiceHandle service{OpenServiceW(manager, name, SERVICE_QUERY_CONFIG)};
    if (service.h == nullptr) {
        return config;
    }
    DWORD needed = 0;
    QueryServiceConfigW(service.h, nullptr, 0, &needed);
    std::vector<std::uint64_t> buf(needed / sizeof(std::uint64_t) + 1);
    auto* query = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (needed == 0 || !QueryServiceConfigW(service.h, query, needed, &needed)) {
        return config;
    }
    config.path = wide_or_null(query->lpBinaryPathName);
    config.start_mode = start_mode(query->dwStartType);
    config.start_name = wide_or_null(query->lpServiceStartName);
    return config;
}

// Win32_Service (SERVICE_WIN32) or Win32_SystemDriver (SERVICE_DRIVER).
std::string services_output(DWORD type) {
    std::vector<std::string> objects;
    ServiceHandle manager{
        OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE)};
    if (manager.h == nullptr) {
        return {};
    }
    std::vector<std::uint64_t> buf(8192);
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD count = 0;
        auto bytes = static_cast<DWORD>(buf.size() * sizeof(std::uint64_t));
        BOOL ok = EnumServicesStatusExW(manager.h, SC_ENUM_PROCESS_INFO, type, SERVICE_STATE_ALL,
                                        reinterpret_cast<BYTE*>(buf.data()), bytes, &needed, &count, &resume,
                                        nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA) {
            break;
        }
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buf.data());
        for (DWORD i = 0; i < count; ++i) {
            const ENUM_SERVICE_STATUS_PROCESSW& entry = entries[i];
            ServiceConfig config = service_config(manager.h, entry.lpServiceName);
            JsonObject object;
            object.text("Name", wide_or_null(entry.lpServiceName));
            if (type == SERVICE_WIN32) {
                object.text("DisplayName", wide_or_null(entry.lpDisplayName));
            }
            object.text("PathName", config.path)
                .text("StartMode", config.start_mode)
                .text("State", service_state(entry.ServiceStatusProcess.dwCurrentState));
            if (type == SERVICE_WIN32) {
                object.text("StartName", config.start_name);
            }
            objects.push_back(object.done());
        }
        if (ok) {
            break;
        }
        if (needed > bytes) {
            buf.resize(needed / sizeof(std::uint64_t) + 1);
        }
    }
    return as_query_output(objects);
}

// ---- autoruns

struct RunKey {
    HKEY root;
    const wchar_t* path;
    const wchar_t* location; // as the query names it
};

const RunKey RUN_KEYS[] = {
    {HKEY_LOCAL_MACHINE, LR"(Software\Microsoft\Windows\CurrentVersion\Run)",
     LR"(HKLM:\Software\Microsoft\Windows\CurrentVersion\Run)"},
    {HKEY_LOCAL_MACHINE, LR"(Software\Microsoft\Windows\CurrentVersion\RunOnce)",
     LR"(HKLM:\Software\Microsoft\Windows\CurrentVersion\RunOnce)"},
    {HKEY_LOCAL_MACHINE, LR"(Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run)",
     LR"(HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run)"},
    {HKEY_CURRENT_USER, LR"(Software\Microsoft\Windows\CurrentVersion\Run)",
     LR"(HKCU:\Software\Microsoft\Windows\CurrentVersion\Run)"},
    {HKEY_CURRENT_USER, LR"(Software\Microsoft\Windows\CurrentVersion\RunOnce)",
     LR"(HKCU:\Software\Microsoft\Windows\CurrentVersion\RunOnce)"},
};

std::wstring until_nul(const wchar_t* text, std::size_t max) {
    std::size_t n = 0;
    while (n < max && text[n] != L'\0') {
        ++n;
    }
    return std::wstring(text, n);
}

// The value as [string] gives it: numbers in decimal, lists and bytes joined by spaces.
std::wstring registry_value_text(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    const auto* wide = reinterpret_cast<const wchar_t*>(data.data());
    std::size_t chars = size / sizeof(wchar_t);
    switch (type) {
    case REG_SZ: return until_nul(wide, chars);
    case REG_EXPAND_SZ: {
        std::wstring raw = until_nul(wide, chars);
        DWORD needed = ExpandEnvironmentStringsW(raw.c_str(), nullptr, 0);
        std::wstring expanded(needed, L'\0');
        if (needed == 0 || ExpandEnvironmentStringsW(raw.c_str(), expanded.data(), needed) == 0) {
            return raw;
        }
        expanded.resize(needed - 1);
        return expanded;
    }
    case REG_MULTI_SZ: {
        std::wstring joined;
        for (std::size_t i = 0; i < chars && wide[i] != L'\0';) {
            std::wstring part = until_nul(wide + i, chars - i);
            joined += joined.empty() ? L"" : L" ";
            joined += part;
            i += part.size() + 1;
        }
        return joined;
    }
    case REG_DWORD: {
        DWORD value = 0;
        std::copy_n(data.data(), std::min<DWORD>(size, sizeof value), reinterpret_cast<BYTE*>(&value));
        return std::to_wstring(value);
    }
    case REG_QWORD: {
        std::uint64_t value = 0;
        std::copy_n(data.data(), std::min<DWORD>(size, sizeof value), reinterpret_cast<BYTE*>(&value));
        return std::to_wstring(value);
    }
    default: {
        std::wstring bytes;
        for (DWORD i = 0; i < size; ++i) {
            bytes += i == 0 ? L"" : L" ";
            bytes += std::to_wstring(data[i]);
        }
        return bytes;
    }
    }
}

// Get-ItemProperty adds PSPath, PSParentPath ... ; the query drops every name like 'PS*'.
bool like_ps(const std::wstring& name) {
    return name.size() >= 2 && (name[0] == L'P' || name[0] == L'p') && (name[1] == L'S' || name[1] == L's');
}

void run_key_objects(const RunKey& run, std::vector<std::string>& objects) {
    RegistryKey key;
    if (RegOpenKeyExW(run.root, run.path, 0, KEY_QUERY_VALUE, &key.h) != ERROR_SUCCESS) {
        return;
    }
    DWORD max_name = 0;
    DWORD max_data = 0;
    if (RegQueryInfoKeyW(key.h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_name,
                         &max_data, nullptr, nullptr) != ERROR_SUCCESS) {
        return;
    }
    std::vector<wchar_t> name(max_name + 1);
    std::vector<BYTE> data(max_data + sizeof(wchar_t) * 2);
    for (DWORD index = 0;; ++index) {
        auto name_size = static_cast<DWORD>(name.size());
        auto data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LSTATUS status =
            RegEnumValueW(key.h, index, name.data(), &name_size, nullptr, &type, data.data(), &data_size);
        if (status != ERROR_SUCCESS) {
            break;
        }
        std::wstring value_name(name.data(), name_size);
        if (value_name.empty()) {
            value_name = L"(default)";
        }
        if (like_ps(value_name)) {
            continue;
        }
        objects.push_back(JsonObject()
                              .text("Location", std::wstring(run.location))
                              .text("Name", value_name)
                              .text("Command", registry_value_text(type, data, data_size))
                              .done());
    }
}

OptionalText known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    OptionalText folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) {
        folder = std::wstring(path);
    }
    CoTaskMemFree(path);
    return folder;
}

void startup_folder_objects(const std::wstring& folder, std::vector<std::string>& objects) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    std::vector<std::wstring> names;
    do {
        // Get-ChildItem -File without -Force: no folders, no hidden or system files.
        if ((found.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0) {
            names.emplace_back(found.cFileName);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names) {
        objects.push_back(JsonObject()
                              .text("Location", folder)
                              .text("Name", name)
                              .text("Command", folder + L"\\" + name)
                              .done());
    }
}

std::string autoruns_output() {
    std::vector<std::string> objects;
    for (const RunKey& run : RUN_KEYS) {
        run_key_objects(run, objects);
    }
    for (REFKNOWNFOLDERID id : {FOLDERID_Startup, FOLDERID_CommonStartup}) {
        if (OptionalText folder = known_folder(id)) {
            startup_folder_objects(*folder, objects);
        }
    }
    // @($r) of nothing holds one $null, which ConvertTo-Json prints as null.
    return objects.empty() ? "null\r\n" : as_query_output(objects);
}

// ---- tasks

std::wstring task_state(TASK_STATE state) {
    switch (state) {
    case TASK_STATE_DISABLED: return L"Disabled";
    case TASK_STATE_QUEUED: return L"Queued";
    case TASK_STATE_READY: return L"Ready";
    case TASK_STATE_RUNNING: return L"Running";
    default: return L"Unknown";
    }
}

std::wstring trimmed(const std::wstring& text) {
    std::size_t begin = text.find_first_not_of(L" \t\r\n");
    if (begin == std::wstring::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(L" \t\r\n") - begin + 1);
}

std::wstring task_actions(IRegisteredTask* task) {
    Com<ITaskDefinition> definition;
    Com<IActionCollection> actions;
    LONG count = 0;
    if (FAILED(task->get_Definition(definition.out())) || FAILED(definition->get_Actions(actions.out())) ||
        FAILED(actions->get_Count(&count))) {
        return {};
    }
    std::wstring joined;
    for (LONG i = 1; i <= count; ++i) {
        Com<IAction> action;
        std::wstring program;
        std::wstring arguments;
        if (SUCCEEDED(actions->get_Item(i, action.out()))) {
            Com<IExecAction> exec;
            if (SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.out())))) {
                Bstr path;
                Bstr args;
                exec->get_Path(&path.s);
                exec->get_Arguments(&args.s);
                program = path.text();
                arguments = args.text();
            }
        }
        joined += i == 1 ? L"" : L" ; ";
        joined += trimmed(program + L" " + arguments);
    }
    return joined;
}

void folder_tasks(ITaskFolder* folder, std::vector<std::string>& objects) {
    Com<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.out())) && SUCCEEDED(tasks->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            Com<IRegisteredTask> task;
            if (FAILED(tasks->get_Item(index, task.out()))) {
                continue;
            }
            Bstr path;
            TASK_STATE state = TASK_STATE_UNKNOWN;
            task->get_Path(&path.s);
            task->get_State(&state);
            objects.push_back(JsonObject()
                                  .text("Path", path.text())
                                  .text("State", task_state(state))
                                  .text("Actions", task_actions(task.p))
                                  .done());
        }
    }
    Com<ITaskFolderCollection> folders;
    count = 0;
    if (SUCCEEDED(folder->GetFolders(0, folders.out())) && SUCCEEDED(folders->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            VARIANT index;
            VariantInit(&index);
            index.vt = VT_I4;
            index.lVal = i;
            Com<ITaskFolder> child;
            if (SUCCEEDED(folders->get_Item(index, child.out()))) {
                folder_tasks(child.p, objects);
            }
        }
    }
}

std::string tasks_output() {
    std::vector<std::string> objects;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        return {};
    }
    {
        Com<ITaskService> service;
        VARIANT none;
        VariantInit(&none);
        Com<ITaskFolder> root;
        Bstr root_path(L"\\");
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                       reinterpret_cast<void**>(service.out()))) &&
            SUCCEEDED(service->Connect(none, none, none, none)) &&
            SUCCEEDED(service->GetFolder(root_path.s, root.out()))) {
            folder_tasks(root.p, objects);
        }
    }
    CoUninitialize();
    return as_query_output(objects);
}

// ---- connections

std::wstring address_text(int family, const void* address) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    if (InetNtopW(family, address, text, INET6_ADDRSTRLEN) == nullptr) {
        return {};
    }
    return text;
}

std::wstring endpoint(int family, const void* address, DWORD port) {
    return address_text(family, address) + L":" + std::to_wstring(ntohs(static_cast<u_short>(port)));
}

std::wstring tcp_state(DWORD state) {
    return state == MIB_TCP_STATE_LISTEN ? L"Listen" : L"Established";
}

bool wanted(DWORD state) {
    return state == MIB_TCP_STATE_LISTEN || state == MIB_TCP_STATE_ESTAB;
}

std::vector<std::uint64_t> tcp_table(ULONG family) {
    std::vector<std::uint64_t> buf;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    while (status == ERROR_INSUFFICIENT_BUFFER) {
        buf.resize(size / sizeof(std::uint64_t) + 1);
        size = static_cast<DWORD>(buf.size() * sizeof(std::uint64_t));
        status = GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (status != NO_ERROR) {
        buf.clear();
    }
    return buf;
}

std::string connections_output() {
    std::map<DWORD, OptionalText> paths;
    for (ProcessInfo& p : running_processes()) {
        paths[p.pid] = std::move(p.path);
    }
    auto process_path = [&](DWORD pid) {
        auto found = paths.find(pid);
        return found == paths.end() ? OptionalText() : found->second;
    };
    std::vector<std::string> objects;
    auto add = [&](const std::wstring& local, const std::wstring& remote, DWORD state, DWORD pid) {
        objects.push_back(JsonObject()
                              .text("Local", local)
                              .text("Remote", remote)
                              .text("State", tcp_state(state))
                              .text("Process", process_path(pid))
                              .number("OwningProcess", pid)
                              .done());
    };
    std::vector<std::uint64_t> v4 = tcp_table(AF_INET);
    if (!v4.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (wanted(row.dwState)) {
                add(endpoint(AF_INET, &row.dwLocalAddr, row.dwLocalPort),
                    endpoint(AF_INET, &row.dwRemoteAddr, row.dwRemotePort), row.dwState, row.dwOwningPid);
            }
        }
    }
    std::vector<std::uint64_t> v6 = tcp_table(AF_INET6);
    if (!v6.empty()) {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (wanted(row.dwState)) {
                add(endpoint(AF_INET6, row.ucLocalAddr, row.dwLocalPort),
                    endpoint(AF_INET6, row.ucRemoteAddr, row.dwRemotePort), row.dwState, row.dwOwningPid);
            }
        }
    }
    return as_query_output(objects);
}

} // namespace

std::string live_output(std::string_view category) {
    if (category == "processes") {
        return processes_output();
    }
    if (category == "services") {
        return services_output(SERVICE_WIN32);
    }
    if (category == "drivers") {
        return services_output(SERVICE_DRIVER);
    }
    if (category == "autoruns") {
        return autoruns_output();
    }
    if (category == "tasks") {
        return tasks_output();
    }
    return connections_output();
}

} // namespace quenor::testing
