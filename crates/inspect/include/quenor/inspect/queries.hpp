#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "quenor/inspect/columns.hpp"
#include "quenor/inspect/item.hpp"
#include "quenor/inspect/items.hpp"
#include "quenor/inspect/snapshot.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/process.hpp"

namespace quenor::inspect {

// Every script runs after this, so that PowerShell prints UTF-8 whatever the console says.
inline constexpr std::string_view POWERSHELL_PREFIX = "[Console]::OutputEncoding=[Text.Encoding]::UTF8; ";
static_assert(POWERSHELL_PREFIX.size() == 49);

inline constexpr std::string_view POWERSHELL_BELOW_ROOT = R"(System32\WindowsPowerShell\v1.0\powershell.exe)";
inline constexpr std::string_view DEFAULT_SYSTEM_ROOT = R"(C:\Windows)";

// Characters (Unicode scalar values) of a failed child's standard error that are kept.
inline constexpr std::size_t MAX_ERROR_CHARS = 300;

// How long one query may take, from its child's start until its output has ended and it has
// exited. Generous on purpose: the slowest query on a loaded machine takes well under a minute,
// and only a broken source (a repository that never answers) comes near it.
inline constexpr std::chrono::seconds QUERY_TIME_LIMIT{300};
// A query that did not end within its limit; {} is the limit in seconds.
inline constexpr std::string_view QUERY_TIMED_OUT_TEXT = "la consulta no terminó en {} s";

// Most bytes of standard output one query may print. A real inventory is far below it: a large
// server's processes with long command lines come to a few MiB.
inline constexpr std::size_t MAX_CHILD_OUTPUT = 33554432;
// A query that printed more; {} is the bound in bytes.
inline constexpr std::string_view OUTPUT_TOO_LARGE_TEXT = "la consulta escribió más de {} bytes";

// Most bytes of memory that one query's items may take, with what reading them holds for a while
// (held_bytes). An inventory takes two to four times what it prints, so any inventory within
// MAX_CHILD_OUTPUT is kept whole; only an output shaped to cost more than that, such as objects of
// thousands of short members, goes past it.
inline constexpr std::size_t MAX_ITEM_BYTES = 5 * MAX_CHILD_OUTPUT;
// A query whose items would take more; {} is the bound in bytes.
inline constexpr std::string_view ITEMS_TOO_LARGE_TEXT =
    "los elementos de la consulta ocupan más de {} bytes";

// Bytes of a query's standard error kept after its leading white space: far more than the
// MAX_ERROR_CHARS characters that are shown can take (at most 4 bytes each).
inline constexpr std::size_t MAX_ERROR_BYTES = 65536;
static_assert(MAX_ERROR_BYTES >= 4 * MAX_ERROR_CHARS);

// The bounds of one query's child.
struct QueryLimits {
    std::chrono::seconds time = QUERY_TIME_LIMIT;
    std::size_t output = MAX_CHILD_OUTPUT;
    std::size_t items = MAX_ITEM_BYTES;
};

// Summary texts.
inline constexpr std::string_view NOT_COLLECTED_TEXT = "NO RECOGIDO: ";
inline constexpr std::string_view SAVED_TEXT = "instantánea guardada en ";
inline constexpr std::string_view INVALID_JSON_TEXT = "JSON inválido: ";

inline constexpr std::string_view PROCESSES_SCRIPT =
    R"ps(Get-CimInstance Win32_Process | Select-Object Name,ExecutablePath,CommandLine,ProcessId | )ps"
    R"ps(ConvertTo-Json -Compress)ps";
static_assert(PROCESSES_SCRIPT.size() == 114);

inline constexpr std::string_view SERVICES_SCRIPT =
    R"ps(Get-CimInstance Win32_Service | )ps"
    R"ps(Select-Object Name,DisplayName,PathName,StartMode,State,StartName | ConvertTo-Json -Compress)ps";
static_assert(SERVICES_SCRIPT.size() == 124);

inline constexpr std::string_view DRIVERS_SCRIPT =
    R"ps(Get-CimInstance Win32_SystemDriver | Select-Object Name,PathName,StartMode,State | )ps"
    R"ps(ConvertTo-Json -Compress)ps";
static_assert(DRIVERS_SCRIPT.size() == 107);

inline constexpr std::string_view AUTORUNS_SCRIPT =
    R"ps($k='HKLM:\Software\Microsoft\Windows\CurrentVersion\Run',)ps"
    R"ps('HKLM:\Software\Microsoft\Windows\CurrentVersion\RunOnce',)ps"
    R"ps('HKLM:\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Run',)ps"
    R"ps('HKCU:\Software\Microsoft\Windows\CurrentVersion\Run',)ps"
    R"ps('HKCU:\Software\Microsoft\Windows\CurrentVersion\RunOnce'; )ps"
    R"ps($r=foreach($p in $k){ if(Test-Path $p){ $i=Get-ItemProperty $p; $i.PSObject.Properties | )ps"
    R"ps(Where-Object { $_.Name -notlike 'PS*' } | ForEach-Object { [pscustomobject]@{Location=$p;)ps"
    R"ps(Name=$_.Name;Command=[string]$_.Value} } } }; )ps"
    R"ps($f=[Environment]::GetFolderPath('Startup'),[Environment]::GetFolderPath('CommonStartup'); )ps"
    R"ps($r += foreach($d in $f){ Get-ChildItem $d -File -ErrorAction SilentlyContinue | )ps"
    R"ps(ForEach-Object { [pscustomobject]@{Location=$d;Name=$_.Name;Command=$_.FullName} } }; )ps"
    R"ps(@($r) | ConvertTo-Json -Compress)ps";
static_assert(AUTORUNS_SCRIPT.size() == 806);

inline constexpr std::string_view TASKS_SCRIPT =
    R"ps(Get-ScheduledTask | ForEach-Object { [pscustomobject]@{Path=$_.TaskPath+$_.TaskName;)ps"
    R"ps(State=[string]$_.State;Actions=(($_.Actions | )ps"
    R"ps(ForEach-Object { ($_.Execute + ' ' + $_.Arguments).Trim() }) -join ' ; ')} } | )ps"
    R"ps(ConvertTo-Json -Compress)ps";
static_assert(TASKS_SCRIPT.size() == 233);

inline constexpr std::string_view CONNECTIONS_SCRIPT =
    R"ps($p=@{}; Get-CimInstance Win32_Process | )ps"
    R"ps(ForEach-Object { $p[[int]$_.ProcessId]=$_.ExecutablePath }; )ps"
    R"ps(Get-NetTCPConnection -State Listen,Established -ErrorAction SilentlyContinue | )ps"
    R"ps(ForEach-Object { [pscustomobject]@{Local="$($_.LocalAddress):$($_.LocalPort)";)ps"
    R"ps(Remote="$($_.RemoteAddress):$($_.RemotePort)";State=[string]$_.State;)ps"
    R"ps(Process=$p[[int]$_.OwningProcess];OwningProcess=$_.OwningProcess} } | )ps"
    R"ps(ConvertTo-Json -Compress)ps";
static_assert(CONNECTIONS_SCRIPT.size() == 420);

inline constexpr std::string_view PROCESS_KEYS[] = {"ExecutablePath", "CommandLine", "Name"};
inline constexpr std::string_view PROCESS_SKIPS[] = {"ProcessId"};
inline constexpr std::string_view NAME_KEY[] = {"Name"};
inline constexpr std::string_view AUTORUN_KEYS[] = {"Location", "Name"};
inline constexpr std::string_view TASK_KEYS[] = {"Path"};
inline constexpr std::string_view CONNECTION_KEYS[] = {"State", "Local", "Remote", "Process"};
inline constexpr std::string_view CONNECTION_SKIPS[] = {"OwningProcess"};

// One inventory category: the script that prints it as JSON and how its objects become items.
struct CategorySpec {
    std::string_view name;
    std::string_view script;
    FieldList key_fields;
    FieldList skip_fields;
};

// The categories, in the order they are queried.
inline constexpr std::array<CategorySpec, 6> CATEGORIES = {{
    {"processes", PROCESSES_SCRIPT, PROCESS_KEYS, PROCESS_SKIPS},
    {"services", SERVICES_SCRIPT, NAME_KEY, {}},
    {"drivers", DRIVERS_SCRIPT, NAME_KEY, {}},
    {"autoruns", AUTORUNS_SCRIPT, AUTORUN_KEYS, {}},
    {"tasks", TASKS_SCRIPT, TASK_KEYS, {}},
    {"connections", CONNECTIONS_SCRIPT, CONNECTION_KEYS, CONNECTION_SKIPS},
}};

// Why a category could not be collected.
struct QueryFailure {
    std::string text;

    friend bool operator==(const QueryFailure&, const QueryFailure&) = default;
};

// A category's items, or why it has none.
using QueryOutcome = std::variant<std::vector<Item>, QueryFailure>;

// The PowerShell program below a system root (WTF-8, used as stored); no root means
// DEFAULT_SYSTEM_ROOT, an empty one gives the relative path.
std::string powershell_path(std::optional<std::string_view> system_root);

// The arguments that follow the program: -NoProfile, -NonInteractive, -Command and the script.
std::vector<std::string> powershell_arguments(const CategorySpec& row);

// The command line of one query: the program (WTF-8) in double quotes, then the arguments quoted
// so that the child splits them back unchanged.
std::u16string powershell_command_line(std::string_view powershell, const CategorySpec& row);

// The outcome of one query from how its child ended, or why it could not be run; `limits` are the
// ones the child ran under. What the child wrote is used up.
QueryOutcome query_outcome(const CategorySpec& row, tl::expected<rt::ChildOutput, rt::IoError> child,
                           const QueryLimits& limits = {});

// The summary lines: collected categories with their counts, then the failed ones with their
// failure texts as shown text (json::write_shown_text), both in name order, then where the file
// went (`out` shown with U+FFFD for what is not Unicode).
std::string summary_text(const Snapshot& snapshot, std::string_view out);

// Runs one category with the PowerShell found from SystemRoot, within `limits`. Every failure is
// in the outcome.
QueryOutcome run_query(const CategorySpec& row, const QueryLimits& limits = {});

// run_query with the given PowerShell program (WTF-8).
QueryOutcome run_query_with(const CategorySpec& row, std::string_view powershell,
                            const QueryLimits& limits = {});

} // namespace quenor::inspect
