#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quenor/rt/process.hpp"
#include "quenor/rt/win/deadline.hpp"
#include "quenor/rt/win/handle.hpp"
#include "win/child_limit.hpp"
#include "win/child_pipe.hpp"

namespace quenor::rt {

namespace {

IoError last_error() {
    return IoError::os(GetLastError());
}

LPCWSTR wide(const std::u16string& s) {
    return reinterpret_cast<LPCWSTR>(s.c_str());
}

tl::expected<detail::PipePair, IoError> make_pipe(bool child_writes) {
    return detail::make_child_pipe(child_writes, detail::unique_pipe_name);
}

tl::expected<UniqueHandle, IoError> open_null_device() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    if (!null) {
        return tl::unexpected(last_error());
    }
    return null;
}

// Environment names compare without regard to case.
struct NameLess {
    static char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char16_t x, char16_t y) { return upper(x) < upper(y); });
    }
};

// The caller's environment with the changes applied, as a sorted block for CreateProcessW.
std::u16string environment_block(const std::vector<EnvChange>& changes) {
    std::map<std::u16string, std::u16string, NameLess> vars;
    if (LPWCH block = GetEnvironmentStringsW()) {
        for (auto* p = reinterpret_cast<const char16_t*>(block); *p != 0;) {
            std::u16string entry(p);
            p += entry.size() + 1;
            // Names may start with '=' (the per-drive current directories).
            std::size_t eq = entry.find(u'=', 1);
            if (eq == std::u16string::npos) {
                continue;
            }
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& change : changes) {
        vars.erase(change.name);
        if (change.value) {
            vars.emplace(change.name, *change.value);
        }
    }
    std::u16string out;
    for (const auto& [name, value] : vars) {
        out += name;
        out += u'=';
        out += value;
        out += u'\0';
    }
    if (vars.empty()) {
        out += u'\0';
    }
    out += u'\0';
    return out;
}

// A job that ends every process in it when its last handle closes, so that nothing a bounded child
// started outlives the run; none where the system refuses one.
UniqueHandle kill_on_close_job() {
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job &&
        !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        job.reset();
    }
    return job;
}

// The attribute that lets a child inherit the handles it names and no other; they must stay open
// until the child is made.
class InheritOnly {
  public:
    InheritOnly(HANDLE in, HANDLE out, HANDLE err) : handles_{in, out, err} {}
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }

    // Makes the list, once.
    tl::expected<LPPROC_THREAD_ATTRIBUTE_LIST, IoError> list() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size / sizeof(max_align_t) + 1);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return tl::unexpected(last_error());
        }
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_,
                                       nullptr, nullptr)) {
            return tl::unexpected(last_error());
        }
        return list_;
    }

  private:
    HANDLE handles_[3];
    std::vector<max_align_t> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

} // namespace

namespace detail {

tl::expected<bool, IoError> end_child(HANDLE process, UINT code) {
    if (TerminateProcess(process, code)) {
        return true;
    }
    IoError failed = last_error();
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        return false;
    }
    return tl::unexpected(failed);
}

tl::expected<ChildEnd, IoError> end_at_limit(HANDLE process, bool drained) {
    return end_child(process, ENDED_AT_TIME_LIMIT).map([&](bool ended) {
        return ended ? ChildEnd::Killed : drained ? ChildEnd::Finished : ChildEnd::OutputHeld;
    });
}

} // namespace detail

namespace {

// The child's ends of its standard handles; ours are with its ChildPipes.
struct ChildStdio {
    UniqueHandle in;
    UniqueHandle out;
    UniqueHandle err;
};

detail::KeepRule output_rule(const ChildSpec& description) {
    return {description.max_out.value_or(SIZE_MAX), true, false};
}

detail::KeepRule error_rule(const ChildSpec& description) {
    return description.max_err ? detail::KeepRule{*description.max_err, false, true} : detail::KeepRule{};
}

tl::expected<ChildStdio, IoError> make_stdio(const ChildSpec& description, detail::ChildPipes& pipes) {
    auto out = make_pipe(true);
    if (!out) {
        return tl::unexpected(out.error());
    }
    auto err = make_pipe(true);
    if (!err) {
        return tl::unexpected(err.error());
    }
    if (auto added = pipes.add_reader(std::move(out->ours), output_rule(description)); !added) {
        return tl::unexpected(added.error());
    }
    if (auto added = pipes.add_reader(std::move(err->ours), error_rule(description)); !added) {
        return tl::unexpected(added.error());
    }
    ChildStdio stdio{UniqueHandle(), std::move(out->childs), std::move(err->childs)};
    if (!description.stdin_bytes) {
        auto null = open_null_device();
        if (!null) {
            return tl::unexpected(null.error());
        }
        stdio.in = std::move(*null);
        return stdio;
    }
    auto in = make_pipe(false);
    if (!in) {
        return tl::unexpected(in.error());
    }
    stdio.in = std::move(in->childs);
    if (auto added = pipes.add_writer(std::move(in->ours), *description.stdin_bytes); !added) {
        return tl::unexpected(added.error());
    }
    return stdio;
}

// A child that runs: its process, the job of what it starts (none when it has no bound, or where
// the system refuses one) and the end of its time.
struct Started {
    UniqueHandle process;
    UniqueHandle job;
    Deadline deadline;
};

// Starts the child on pipes served by `pipes`. A bounded child joins its job before it runs, so
// that whatever it starts joins too.
tl::expected<Started, IoError> start_child(const ChildSpec& description, detail::ChildPipes& pipes) {
    auto stdio = make_stdio(description, pipes);
    if (!stdio) {
        return tl::unexpected(stdio.error());
    }
    // The child inherits its three standard handles and nothing else of ours.
    InheritOnly inherited(stdio->in.get(), stdio->out.get(), stdio->err.get());
    auto attributes = inherited.list();
    if (!attributes) {
        return tl::unexpected(attributes.error());
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = stdio->in.get();
    si.StartupInfo.hStdOutput = stdio->out.get();
    si.StartupInfo.hStdError = stdio->err.get();
    si.lpAttributeList = *attributes;
    std::u16string command_line = description.command_line; // CreateProcessW may write into it
    std::u16string env = description.env.empty() ? std::u16string() : environment_block(description.env);
    const bool bounded = description.time_limit || description.max_out;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT) |
                  (bounded ? CREATE_SUSPENDED : 0);
    Started child;
    if (bounded) {
        child.job = kill_on_close_job();
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wide(description.program), reinterpret_cast<LPWSTR>(command_line.data()), nullptr,
                        nullptr, TRUE, flags, env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo,
                        &pi)) {
        return tl::unexpected(last_error());
    }
    child.process.reset(pi.hProcess);
    const UniqueHandle thread(pi.hThread);
    if (description.time_limit) {
        child.deadline = Deadline(*description.time_limit);
    }
    if (child.job && !AssignProcessToJobObject(child.job.get(), child.process.get())) {
        child.job.reset(); // the bounds still hold for the child itself
    }
    if (bounded && ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        IoError failed = last_error();
        TerminateProcess(child.process.get(), detail::ENDED_AT_TIME_LIMIT);
        return tl::unexpected(failed);
    }
    return child; // our copies of the child's ends go now, or its pipes would never end
}

// How the child's run ends once its pipes are served as far as they are.
tl::expected<ChildEnd, IoError> settle(const Started& child, detail::Drained drained) {
    HANDLE process = child.process.get();
    if (drained == detail::Drained::TooMuchOutput) {
        auto ended = detail::end_child(process, detail::ENDED_PAST_OUTPUT_LIMIT);
        if (!ended) {
            return tl::unexpected(ended.error());
        }
        return ChildEnd::TooMuchOutput;
    }
    // A child may also close its pipes and run on: its exit is awaited within the same limit.
    const bool ended = drained == detail::Drained::Ended;
    DWORD exited = WaitForSingleObject(process, ended ? child.deadline.time_left() : 0);
    if (exited == WAIT_FAILED) {
        return tl::unexpected(last_error());
    }
    if (exited == WAIT_TIMEOUT) {
        return detail::end_at_limit(process, ended);
    }
    return ended ? ChildEnd::Finished : ChildEnd::OutputHeld;
}

// Serves the started child's pipes, ends it where a bound says so, and waits for its exit.
tl::expected<ChildOutput, IoError> await_child(const Started& child, detail::ChildPipes& pipes) {
    auto end = settle(child, pipes.drain(child.deadline));
    if (!end) {
        return tl::unexpected(end.error());
    }
    if (*end != ChildEnd::Finished) {
        if (child.job) {
            TerminateJobObject(child.job.get(), *end == ChildEnd::TooMuchOutput
                                                    ? detail::ENDED_PAST_OUTPUT_LIMIT
                                                    : detail::ENDED_AT_TIME_LIMIT);
        }
        pipes.abandon_all();
    }
    if (WaitForSingleObject(child.process.get(), INFINITE) != WAIT_OBJECT_0) {
        return tl::unexpected(last_error());
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(child.process.get(), &code)) {
        return tl::unexpected(last_error());
    }
    return ChildOutput{pipes.take_output(0), pipes.take_output(1), code, *end};
}

} // namespace

tl::expected<ChildOutput, IoError> run_process(const ChildSpec& description) {
    detail::ChildPipes pipes;
    auto child = start_child(description, pipes);
    if (!child) {
        return tl::unexpected(child.error());
    }
    return await_child(*child, pipes);
}

} // namespace quenor::rt
