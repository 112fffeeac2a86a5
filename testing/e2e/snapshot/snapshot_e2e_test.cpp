#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quenor/harness/harness.hpp"
#include "quenor/inspect/queries.hpp"
#include "quenor/inspect/snapshot.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"

namespace quenor {
namespace {

using inspect::CATEGORIES;
using inspect::CategorySpec;

constexpr std::string_view FIXTURES_VARIABLE = "QUENOR_PS_FIXTURES";
constexpr std::string_view ALL_SIX_CALLS = "processes\nservices\ndrivers\nautoruns\ntasks\nconnections\n";

std::wstring wide(std::string_view utf8) {
    std::u16string text = rt::utf16_from_wtf8(utf8);
    return std::wstring(text.begin(), text.end());
}

void make_directories(const std::string& path) {
    for (std::size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1)) {
        CreateDirectoryW(wide(path.substr(0, pos)).c_str(), nullptr);
    }
    CreateDirectoryW(wide(path).c_str(), nullptr);
}

void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

// A folder of fixtures for the stand-in, removed afterwards.
class Fixtures {
  public:
    explicit Fixtures(std::string_view label) {
        wchar_t temp[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        std::u16string base(temp, temp + length);
        path_ = rt::wtf8_from_utf16(base) + "quenor-snapshot-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::string(label);
        remove_tree(wide(path_));
        make_directories(path_);
    }
    Fixtures(const Fixtures&) = delete;
    Fixtures& operator=(const Fixtures&) = delete;
    ~Fixtures() { remove_tree(wide(path_)); }

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "\\" + std::string(name); }

    // What the stand-in answers for one category.
    void answer(std::string_view category, std::string_view out, std::string_view err = "",
                std::optional<std::uint32_t> exit_code = std::nullopt) const {
        std::string base = file(category);
        ASSERT_TRUE(rt::write_file(base + ".stdout", out));
        ASSERT_TRUE(rt::write_file(base + ".stderr", err));
        if (exit_code) {
            ASSERT_TRUE(rt::write_file(base + ".exit", std::to_string(*exit_code)));
        }
    }

    // How the stand-in misbehaves for one category once it has answered.
    void mode(std::string_view category, std::string_view how) const {
        ASSERT_TRUE(rt::write_file(file(category) + ".mode", how));
    }

    // The categories that the stand-in answered, in call order.
    std::string calls() const { return rt::read_file(file("calls.log")).value_or("(none)"); }

  private:
    std::string path_;
};

class Snapshot : public ::testing::Test {
  protected:
    // Under Wine SystemRoot is always C:\windows, where Wine keeps a stub PowerShell.
    static void SetUpTestSuite() {
        std::string target = inspect::powershell_path(harness::env_var("SystemRoot"));
        make_directories(target.substr(0, target.rfind('\\')));
        std::string standin = harness::program_path("quenor_powershell");
        ASSERT_TRUE(CopyFileW(wide(standin).c_str(), wide(target).c_str(), FALSE))
            << "cannot install the stand-in PowerShell at " << target << ": error " << GetLastError();
    }

    harness::RunResult snapshot(const Fixtures& fixtures, const std::string& out) {
        return harness::run(harness::program_path("quenor-inspect"), {"snapshot", "--out", out},
                            with_fixtures(fixtures));
    }

    // The snapshot command with each query limited to `seconds` and, if given, `max_output` bytes of
    // standard output and `max_items` bytes of items, through the probe.
    harness::RunResult snapshot_within(const Fixtures& fixtures, const std::string& out, int seconds,
                                       std::optional<std::size_t> max_output = std::nullopt,
                                       std::optional<std::size_t> max_items = std::nullopt) {
        return probe(fixtures, {std::to_string(seconds), out}, seconds, max_output, max_items);
    }

    // The same, with the probe's peak working set taken from the end of its standard error.
    std::pair<harness::RunResult, std::size_t>
    snapshot_peak(const Fixtures& fixtures, const std::string& out, int seconds,
                  std::optional<std::size_t> max_output = std::nullopt,
                  std::optional<std::size_t> max_items = std::nullopt) {
        harness::RunResult r =
            probe(fixtures, {"--peak", std::to_string(seconds), out}, seconds, max_output, max_items);
        const std::size_t at = r.err.rfind("peak ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no peak in: " << r.err;
            return {r, SIZE_MAX};
        }
        const std::size_t peak = std::stoull(r.err.substr(at + 5));
        r.err.erase(at);
        return {r, peak};
    }

  private:
    harness::RunResult probe(const Fixtures& fixtures, std::vector<std::string> args, int seconds,
                             std::optional<std::size_t> max_output, std::optional<std::size_t> max_items) {
        harness::RunOptions options = with_fixtures(fixtures);
        // Far beyond what the queries may take, and short of the harness's own limit.
        options.time_limit = std::chrono::seconds(6 * seconds + 20);
        if (max_output) {
            args.push_back(std::to_string(*max_output));
        }
        if (max_items) {
            args.push_back(std::to_string(*max_items));
        }
        return harness::run(harness::program_path("snapshot_probe"), args, options);
    }

    static harness::RunOptions with_fixtures(const Fixtures& fixtures) {
        harness::RunOptions options;
        options.env.emplace_back(std::string(FIXTURES_VARIABLE), fixtures.path());
        return options;
    }
};

// Stand-in PowerShell processes still running, by their program's name.
int running_standins() {
    const rt::UniqueHandle all(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!all) {
        ADD_FAILURE() << "no process list: error " << GetLastError();
        return -1;
    }
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(all.get(), &entry); more; more = Process32NextW(all.get(), &entry)) {
        count += lstrcmpiW(entry.szExeFile, L"powershell.exe") == 0;
    }
    return count;
}

std::string objects(std::string_view key, int count) {
    std::string array = "[";
    for (int i = 0; i < count; ++i) {
        array += i == 0 ? "" : ",";
        array += "{\"" + std::string(key) + "\":\"" + std::to_string(i) +
                 "\",\"OwningProcess\":" + std::to_string(i) + "}";
    }
    return array + "]";
}

// A run in which the queries that misbehaved were ended: its summary up to the saved line, the
// failures in the file beside the other categories, every query called and none left running.
void expect_ended_queries(const harness::RunResult& r, const Fixtures& fixtures, const std::string& out,
                          const std::string& summary, const std::map<std::string, std::string>& failures) {
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, summary + "instantánea guardada en " + out + "\n");
    EXPECT_EQ(fixtures.calls(), ALL_SIX_CALLS);
    auto saved = inspect::load_snapshot(out);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->categories.size(), CATEGORIES.size() - failures.size());
    EXPECT_EQ(saved->errors, failures);
    EXPECT_EQ(running_standins(), 0);
}

TEST_F(Snapshot, SummaryListsCategoriesInNameOrder) {
    Fixtures fixtures("summary");
    fixtures.answer("processes", objects("Name", 3) + "\r\n", std::string(1 << 20, 'x')); // stderr ignored
    fixtures.answer("services", " \r\n\t\r\n");
    fixtures.answer("drivers", R"([1,"x",null,[{"Name":"n"}]])");
    fixtures.answer("autoruns", "null\r\n");
    fixtures.answer("tasks", "", "", 1);
    fixtures.answer("connections", objects("Local", 42));
    std::string out = fixtures.file("snap.json");

    std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
    harness::RunResult r = snapshot(fixtures, out);
    std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));

    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "autoruns     0\n"
                     "connections  42\n"
                     "drivers      0\n"
                     "processes    3\n"
                     "services     0\n"
                     "tasks        NO RECOGIDO: \n"
                     "instantánea guardada en " +
                         out + "\n");
    EXPECT_EQ(fixtures.calls(), ALL_SIX_CALLS);

    auto saved = inspect::load_snapshot(out);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->format, inspect::FORMAT_ID);
    EXPECT_GE(saved->taken_unix, before);
    EXPECT_LE(saved->taken_unix, after);
    EXPECT_EQ(saved->categories.size(), 5u);
    EXPECT_EQ(saved->categories["connections"].size(), 42u);
    EXPECT_TRUE(saved->categories["services"].empty());
    EXPECT_EQ(saved->errors, (std::map<std::string, std::string>{{"tasks", ""}}));
}

TEST_F(Snapshot, EveryCategoryFailingIsStillASavedSnapshot) {
    Fixtures fixtures("failures");
    std::string long_err;
    for (int i = 0; i < 125; ++i) {
        long_err += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // 1, 2, 3 and 4 bytes: 500 characters
    }
    fixtures.answer("processes", "ADVERTENCIA: módulo no encontrado\r\n");
    fixtures.answer("services", R"({"Name":"a"} {"Name":"b"})");
    fixtures.answer("drivers", "", "\r\n  " + long_err + "  \r\n", 1);
    fixtures.answer("autoruns", "", "\xFF\xFE mal", 2);
    fixtures.answer("tasks", "", "fallo", 0xC0000005);
    fixtures.answer("connections", R"({"Local":"ignored"})", "Get-NetTCPConnection : no disponible\r\n", 1);
    std::string out = fixtures.file("snap.json");

    harness::RunResult r = snapshot(fixtures, out);

    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.err, "");
    const std::map<std::string, std::string> expected = {
        {"autoruns", "\xEF\xBF\xBD\xEF\xBF\xBD mal"},
        {"connections", "Get-NetTCPConnection : no disponible"},
        {"drivers", long_err.substr(0, 75 * 10)}, // 300 characters, no character cut
        {"processes", "JSON inválido: expected value at line 1 column 1"},
        {"services", "JSON inválido: trailing characters at line 1 column 14"},
        {"tasks", "fallo"},
    };
    std::string summary;
    for (const auto& [name, text] : expected) {
        summary += name + std::string(12 - name.size(), ' ') + " NO RECOGIDO: " + text + "\n";
    }
    EXPECT_EQ(r.out, summary + "instantánea guardada en " + out + "\n");
    auto saved = inspect::load_snapshot(out);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_TRUE(saved->categories.empty());
    EXPECT_EQ(saved->errors, expected);
}

// A query's standard error is the machine's text: its line breaks and terminal controls are shown
// as escapes on the category's one summary line, and the file keeps them as they are.
TEST_F(Snapshot, FailureTextWithLineBreaksStaysOnItsSummaryLine) {
    Fixtures fixtures("escaped");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, "[]");
    }
    fixtures.answer("tasks", "", "En l\u00ednea: 1\r\n+ drivers      9\x1b[1A\x1b[2K\r\n", 1);
    std::string out = fixtures.file("snap.json");

    harness::RunResult r = snapshot(fixtures, out);

    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.out, "autoruns     0\n"
                     "connections  0\n"
                     "drivers      0\n"
                     "processes    0\n"
                     "services     0\n"
                     "tasks        NO RECOGIDO: En l\u00ednea: 1\\r\\n+ drivers      9\\u001b[1A\\u001b[2K\n"
                     "instant\u00e1nea guardada en " +
                         out + "\n");
    auto saved = inspect::load_snapshot(out);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->errors, (std::map<std::string, std::string>{
                                 {"tasks", "En l\u00ednea: 1\r\n+ drivers      9\x1b[1A\x1b[2K"}}));
}

TEST_F(Snapshot, UnwritableOutFailsAfterAllSixQueries) {
    Fixtures fixtures("unwritable");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, "[]");
    }
    std::string out = fixtures.file("missing\\snap.json");

    harness::RunResult r = snapshot(fixtures, out);

    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" (os error 3)\n"), std::string::npos) << r.err;
    EXPECT_EQ(fixtures.calls(), ALL_SIX_CALLS);
    EXPECT_FALSE(rt::read_file(out));
}

// The null device is no file on disk: it takes the text as it is, and the summary names it.
TEST_F(Snapshot, OutOntoTheNullDevice) {
    Fixtures fixtures("null");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, "[]");
    }

    harness::RunResult r = snapshot(fixtures, "NUL");

    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.ends_with("tasks        0\ninstantánea guardada en NUL\n")) << r.out;
}

// Names in a folder that the replacement of a snapshot would have left there.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(wide(folder + "\\.quenor-*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            found.push_back(rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(entry.cFileName)));
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return found;
}

// The path of a file "old" that a snapshot of six empty categories is to replace.
std::string old_snapshot(const Fixtures& fixtures) {
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, "[]");
    }
    std::string out = fixtures.file("snap.json");
    EXPECT_TRUE(rt::write_file(out, "old"));
    return out;
}

TEST_F(Snapshot, AHiddenSnapshotStaysHidden) {
    Fixtures fixtures("hidden");
    const std::string out = old_snapshot(fixtures);
    ASSERT_TRUE(SetFileAttributesW(wide(out).c_str(), FILE_ATTRIBUTE_HIDDEN));

    harness::RunResult r = snapshot(fixtures, out);

    EXPECT_EQ(r.status, 0u) << r.err;
    auto saved = inspect::load_snapshot(out);
    ASSERT_TRUE(saved) << saved.error().text();
    EXPECT_EQ(saved->categories.size(), 6u);
    EXPECT_TRUE(GetFileAttributesW(wide(out).c_str()) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(leftovers(fixtures.path()), std::vector<std::string>{});
}

// Another program reads the old snapshot and does not let it be deleted: after a short wait the
// save fails with the system's error, and the old file is as it was.
TEST_F(Snapshot, ASnapshotHeldOpenIsLeftAsItWas) {
    Fixtures fixtures("held");
    const std::string out = old_snapshot(fixtures);
    const rt::UniqueHandle held(CreateFileW(wide(out).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held) << "error " << GetLastError();

    harness::RunResult r = snapshot(fixtures, out);

    EXPECT_EQ(r.status, 1u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    const bool held_code = r.err.ends_with(" (os error 32)\n") || r.err.ends_with(" (os error 5)\n");
    EXPECT_TRUE(held_code) << r.err;
    EXPECT_EQ(rt::read_file(out).value_or("(unreadable)"), "old");
    EXPECT_EQ(leftovers(fixtures.path()), std::vector<std::string>{});
}

// Queries that never end, with their output open or closed, and one that exits but leaves a
// process of its own holding its output: the first two are ended at the limit, the last is taken as
// it exited, and none leaves anything running. The limit is the program's own, shortened.
TEST_F(Snapshot, QueriesThatDoNotEndStopAtTheTimeLimit) {
    Fixtures fixtures("limit");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, R"({"A":"1"})");
    }
    fixtures.mode("drivers", "closes-output-never-ends");
    fixtures.mode("tasks", "never-ends");
    fixtures.mode("connections", "leaves-holder");
    std::string out = fixtures.file("snap.json");

    harness::RunResult r = snapshot_within(fixtures, out, 2);

    expect_ended_queries(
        r, fixtures, out,
        "autoruns     1\n"
        "connections  1\n"
        "processes    1\n"
        "services     1\n"
        "drivers      NO RECOGIDO: la consulta no terminó en 2 s\n"
        "tasks        NO RECOGIDO: la consulta no terminó en 2 s\n",
        {{"drivers", "la consulta no terminó en 2 s"}, {"tasks", "la consulta no terminó en 2 s"}});
}

// A query that never stops printing fails once it has printed more than the bound, and is ended;
// the others are collected.
TEST_F(Snapshot, AQueryThatPrintsTooMuchFailsAlone) {
    Fixtures fixtures("flood");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, R"({"A":"1"})");
    }
    fixtures.mode("services", "floods-output");
    std::string out = fixtures.file("snap.json");

    harness::RunResult r = snapshot_within(fixtures, out, 60, 1 << 20);

    expect_ended_queries(r, fixtures, out,
                         "autoruns     1\n"
                         "connections  1\n"
                         "drivers      1\n"
                         "processes    1\n"
                         "tasks        1\n"
                         "services     NO RECOGIDO: la consulta escribió más de 1048576 bytes\n",
                         {{"services", "la consulta escribió más de 1048576 bytes"}});
}

std::size_t peak_memory() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        << "error " << GetLastError();
    return counters.PeakWorkingSetSize;
}

// A failed query whose standard error goes on long after what is shown: the shown part comes from
// after its leading white space, more of it than the runner keeps, and the flood after it is read
// without being kept.
TEST_F(Snapshot, AFloodOfStandardErrorCostsNoMemory) {
    Fixtures fixtures("error-flood");
    std::string lead;
    for (std::size_t i = 0; lead.size() <= 2 * inspect::MAX_ERROR_BYTES; ++i) {
        lead += i % 2 ? "\r\n" : "\xE3\x80\x80"; // line breaks and ideographic spaces, which reads cut
    }
    std::string message;
    for (int i = 0; message.size() < 500; ++i) {
        message += "Get-CimInstance : acceso denegado " + std::to_string(i) + ". ";
    }
    fixtures.answer("processes", "", lead + message, 1);
    fixtures.mode("processes", "floods-error");
    ASSERT_TRUE(SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), wide(fixtures.path()).c_str()));

    const std::size_t before = peak_memory();
    inspect::QueryOutcome outcome =
        inspect::run_query_with(CATEGORIES[0], inspect::powershell_path(harness::env_var("SystemRoot")));
    const std::size_t after = peak_memory();
    SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), nullptr);

    const auto* failure = std::get_if<inspect::QueryFailure>(&outcome);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text, message.substr(0, inspect::MAX_ERROR_CHARS));
    // The flood is 512 MiB: a runner that kept it would hold all of it at once.
    EXPECT_LT(after - before, std::size_t{64} << 20) << before << " -> " << after;
    EXPECT_EQ(running_standins(), 0);
}

// Distinct process records of about 400 bytes, as many as `bytes` holds; `count` gets their number.
std::string process_records(std::size_t bytes, std::size_t& count) {
    std::string out = "[";
    for (count = 0;; ++count) {
        const std::string id = std::to_string(count);
        const std::string path = R"(C:\\Program Files\\Vendor)" + id + R"(\\proc)" + id + ".exe";
        const std::string record = R"({"Name":"proc)" + id + R"(.exe","ExecutablePath":")" + path +
                                   R"(","CommandLine":"\")" + path + R"(\" --log=)" + std::string(240, 'x') +
                                   R"(","ProcessId":)" + id + "}";
        if (out.size() + record.size() + 2 > bytes) {
            return out + "]";
        }
        out += count == 0 ? "" : ",";
        out += record;
    }
}

// `first`, then `each` after a comma until `bytes` would be passed, then `last`.
std::string repeated(std::string_view first, std::string_view each, std::size_t bytes,
                     std::string_view last) {
    std::string out(first);
    out.reserve(bytes);
    // Right after an opening bracket the first one goes without a comma.
    bool comma = first.back() != '[' && first.back() != '{';
    while (out.size() + 1 + each.size() + last.size() <= bytes) {
        out += comma ? "," : "";
        out += each;
        comma = true;
    }
    return out + std::string(last);
}

// The summary line of one category.
std::string summary_line(const std::string& out, std::string_view category) {
    for (const std::string& line : harness::lines_of(out)) {
        if (line.rfind(std::string(category) + " ", 0) == 0) {
            return line;
        }
    }
    return "(no line)";
}

constexpr std::size_t MiB = std::size_t{1} << 20;

// What a snapshot costs follows what its items keep, not the shape of what a query prints: under a
// bound of 1 MiB of output and 5 MiB of items, each shape that keeps little costs little beyond the
// output itself, and one whose items would take more than their bound fails alone.
TEST_F(Snapshot, MemoryFollowsWhatIsKept) {
    Fixtures fixtures("shapes");
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, "[]");
    }
    const std::string out = fixtures.file("snap.json");
    auto run = [&] {
        auto [r, peak] = snapshot_peak(fixtures, out, 60, MiB, 5 * MiB);
        EXPECT_EQ(r.status, 0u) << r.err;
        EXPECT_EQ(r.err, "");
        return std::pair(summary_line(r.out, "processes"), peak);
    };
    const std::size_t at_rest = run().second;

    std::size_t records = 0;
    const std::string inventory = process_records(MiB, records);
    std::string short_members = "[{";
    for (std::size_t i = 0; short_members.size() < MiB - 16; ++i) {
        short_members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    }
    short_members += "}]";
    struct Shape {
        std::string label;
        std::string output;
        std::string line;
    };
    const Shape shapes[] = {
        {"distinct records", inventory, "processes    " + std::to_string(records)},
        {"[0,0,...]", repeated("[", "0", MiB, "]"), "processes    0"},
        {"[{},{},...]", repeated("[", "{}", MiB, "]"), "processes    1"},
        {"one string", "\"" + std::string(MiB - 2, 'x') + "\"", "processes    0"},
        {"one long value", repeated(R"([{"Name":[0)", "0", MiB, "]}]"), "processes    1"},
        {"deep arrays", repeated("[", std::string(126, '[') + std::string(126, ']'), MiB, "]"),
         "processes    0"},
        {"a member repeated", repeated(R"([{"Name":0)", R"("Name":0)", MiB, "}]"), "processes    1"},
        {"short members", short_members,
         "processes    NO RECOGIDO: los elementos de la consulta ocupan más de 5242880 bytes"},
        {"past the bound", inventory + std::string(MiB, ' '),
         "processes    NO RECOGIDO: la consulta escribió más de 1048576 bytes"},
    };
    for (const Shape& shape : shapes) {
        fixtures.answer("processes", shape.output);
        auto [line, peak] = run();
        EXPECT_EQ(line, shape.line) << shape.label;
        // The output, read once, and what it keeps: the items of 1 MiB of records take about 2 MiB.
        EXPECT_LT(peak - at_rest, 6 * MiB) << shape.label << ": " << at_rest << " -> " << peak;
        std::printf("%s: peak %+.2f MiB\n", shape.label.c_str(),
                    (static_cast<double>(peak) - static_cast<double>(at_rest)) / static_cast<double>(MiB));
    }
}

// At the real bounds an inventory is kept whole: distinct records up to the bound in one query stay
// within 256 MiB, in all six queries at once within 768 MiB.
TEST_F(Snapshot, InventoriesUpToTheBoundAreKeptWhole) {
    Fixtures fixtures("bound");
    std::size_t records = 0;
    const std::string inventory = process_records(inspect::MAX_CHILD_OUTPUT, records);
    ASSERT_LE(inventory.size(), inspect::MAX_CHILD_OUTPUT);
    const std::string out = fixtures.file("snap.json");
    for (std::size_t queries : {std::size_t{1}, CATEGORIES.size()}) {
        for (std::size_t i = 0; i < CATEGORIES.size(); ++i) {
            fixtures.answer(CATEGORIES[i].name, i < queries ? inventory : "[]");
        }
        auto [r, peak] = snapshot_peak(fixtures, out, 300);
        EXPECT_EQ(r.status, 0u) << r.err;
        for (std::size_t i = 0; i < CATEGORIES.size(); ++i) {
            const std::string name(CATEGORIES[i].name);
            const std::string count = i < queries ? std::to_string(records) : "0";
            EXPECT_EQ(summary_line(r.out, name), name + std::string(12 - name.size(), ' ') + " " + count);
        }
        EXPECT_LE(peak, (queries == 1 ? 256 : 768) * MiB) << queries << " queries";
        std::printf("%zu queries of %zu records: peak %.1f MiB\n", queries, records,
                    static_cast<double>(peak) / static_cast<double>(MiB));
    }
}

// A handle that the inspector holds, inheritable, for its own use: no query gets it, nor anything a
// query starts. Each stand-in tries to write to it, and the pipe has no writer left at the end.
TEST_F(Snapshot, ChildrenInheritOnlyTheirStandardHandles) {
    Fixtures fixtures("inherit");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inheritable, 4096));
    const rt::UniqueHandle reader(read_end);
    rt::UniqueHandle writer(write_end);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(writer.get()));
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, R"({"A":"1"})");
        ASSERT_TRUE(rt::write_file(fixtures.file(row.name) + ".handle", value));
    }
    ASSERT_TRUE(SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), wide(fixtures.path()).c_str()));

    const std::string powershell = inspect::powershell_path(harness::env_var("SystemRoot"));
    for (const CategorySpec& row : CATEGORIES) {
        inspect::QueryOutcome outcome = inspect::run_query_with(row, powershell);
        const auto* failure = std::get_if<inspect::QueryFailure>(&outcome);
        EXPECT_EQ(failure, nullptr) << row.name << " failed: \"" << (failure ? failure->text : "") << "\"";
    }
    SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), nullptr);
    EXPECT_EQ(fixtures.calls(), ALL_SIX_CALLS);

    writer.reset();
    DWORD waiting = 0;
    EXPECT_FALSE(PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(waiting, 0u);
}

// The child must split the command line back into exactly the four arguments, also when its own
// path needs quoting.
TEST_F(Snapshot, ChildGetsTheFourArgumentsFromAPathWithSpaces) {
    Fixtures fixtures("spaces");
    std::string folder = fixtures.file("carpeta con espacios ñ");
    make_directories(folder);
    std::string program = folder + "\\power shell.exe";
    ASSERT_TRUE(
        CopyFileW(wide(harness::program_path("quenor_powershell")).c_str(), wide(program).c_str(), FALSE));
    for (const CategorySpec& row : CATEGORIES) {
        fixtures.answer(row.name, R"({"A":"1"})");
    }
    ASSERT_TRUE(SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), wide(fixtures.path()).c_str()));

    for (const CategorySpec& row : CATEGORIES) {
        inspect::QueryOutcome outcome = inspect::run_query_with(row, program);
        const auto* failure = std::get_if<inspect::QueryFailure>(&outcome);
        EXPECT_EQ(failure ? failure->text : "", "") << row.name;
        const auto* items = std::get_if<std::vector<inspect::Item>>(&outcome);
        EXPECT_EQ(items ? items->size() : 0u, 1u) << row.name;
    }
    EXPECT_EQ(fixtures.calls(), ALL_SIX_CALLS);

    // A PowerShell that is not there: the system's text for the missing file.
    inspect::QueryOutcome missing = inspect::run_query_with(CATEGORIES[0], folder + "\\ausente.exe");
    const auto* failure = std::get_if<inspect::QueryFailure>(&missing);
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(failure->text.find(" (os error 2)"), std::string::npos) << failure->text;
    SetEnvironmentVariableW(wide(FIXTURES_VARIABLE).c_str(), nullptr);
}

} // namespace
} // namespace quenor
