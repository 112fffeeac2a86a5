#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/process.hpp"
#include "quenor/rt/win/deadline.hpp"
#include "quenor/rt/win/handle.hpp"
#include "win/child_limit.hpp"
#include "win/child_pipe.hpp"

namespace quenor::rt {

namespace {

constexpr DWORD PIPE_BUFFER_BYTES = 65536;

IoError last_error() {
    return IoError::os(GetLastError());
}

LPCWSTR wide(const std::u16string& s) {
    return reinterpret_cast<LPCWSTR>(s.c_str());
}

} // namespace

namespace detail {

std::u16string unique_pipe_name() {
    static std::atomic<unsigned> serial{0};
    std::u16string name = u"\\\\.\\pipe\\quenor-child-";
    for (auto part : {static_cast<unsigned long long>(GetCurrentProcessId()),
                      static_cast<unsigned long long>(serial.fetch_add(1)),
                      static_cast<unsigned long long>(GetTickCount64())}) {
        for (char c : std::to_string(part)) {
            name += static_cast<char16_t>(c);
        }
        name += u'-';
    }
    return name;
}

tl::expected<PipePair, IoError> make_child_pipe(bool child_writes,
                                                const std::function<std::u16string()>& next_name) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    DWORD direction = child_writes ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
    DWORD refused = ERROR_SUCCESS;
    for (int attempt = 0; attempt < CHILD_PIPE_ATTEMPTS; ++attempt) {
        std::u16string name = next_name();
        UniqueHandle ours(
            CreateNamedPipeW(wide(name), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, nullptr));
        if (!ours) {
            refused = GetLastError();
            if (refused == ERROR_ACCESS_DENIED || refused == ERROR_PIPE_BUSY) {
                continue; // another process holds that name
            }
            return tl::unexpected(IoError::os(refused));
        }
        UniqueHandle childs(CreateFileW(wide(name), child_writes ? GENERIC_WRITE : GENERIC_READ, 0, &inherit,
                                        OPEN_EXISTING, 0, nullptr));
        if (!childs) {
            return tl::unexpected(last_error());
        }
        return PipePair{std::move(ours), std::move(childs)};
    }
    return tl::unexpected(IoError::os(refused));
}

} // namespace detail

namespace {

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

// One end of a child's pipe, served with overlapped calls: a reader appends to `data`, a writer
// sends `data` from `offset` on. While a transfer is `pending` the system may still use
// `overlapped` and the bytes it was given.
struct PipeIo {
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED overlapped{};
    std::string data;
    std::size_t offset = 0;
    char buf[16384];
    bool writer = false;
    bool pending = false;
    bool done = false;
};

bool pipe_ended(DWORD err) {
    return err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA || err == ERROR_HANDLE_EOF;
}

[[noreturn]] void pipe_failure(DWORD err) {
    std::string text = "failed reading a child's pipe: ";
    text += IoError::os(err).text();
    fatal(text);
}

void finish(PipeIo& io) {
    io.done = true;
    io.pipe.reset();
}

// Starts the next read or write; a call that completes at once still signals the event.
void start(PipeIo& io) {
    io.overlapped = OVERLAPPED{};
    io.overlapped.hEvent = io.event.get();
    BOOL ok;
    if (io.writer) {
        if (io.offset == io.data.size()) {
            finish(io);
            return;
        }
        std::size_t left = io.data.size() - io.offset;
        DWORD n = left < sizeof io.buf ? static_cast<DWORD>(left) : static_cast<DWORD>(sizeof io.buf);
        ok = WriteFile(io.pipe.get(), io.data.data() + io.offset, n, nullptr, &io.overlapped);
    } else {
        ok = ReadFile(io.pipe.get(), io.buf, sizeof io.buf, nullptr, &io.overlapped);
    }
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        io.pending = true;
        return;
    }
    DWORD err = GetLastError();
    if (!pipe_ended(err)) {
        pipe_failure(err);
    }
    finish(io);
}

void complete(PipeIo& io) {
    DWORD n = 0;
    BOOL ok = GetOverlappedResult(io.pipe.get(), &io.overlapped, &n, FALSE);
    io.pending = false;
    if (!ok) {
        DWORD err = GetLastError();
        if (!pipe_ended(err)) {
            pipe_failure(err);
        }
        finish(io);
        return;
    }
    if (io.writer) {
        io.offset += n;
    } else {
        io.data.append(io.buf, n);
    }
    start(io);
}

// Stops the transfer under way and waits until the system has let go of its buffer, keeping what
// it had read.
void abandon(PipeIo& io) {
    if (io.pending) {
        CancelIoEx(io.pipe.get(), &io.overlapped);
        DWORD n = 0;
        if (GetOverlappedResult(io.pipe.get(), &io.overlapped, &n, TRUE) && !io.writer) {
            io.data.append(io.buf, n);
        }
        io.pending = false;
    }
    finish(io);
}

// The pipes of one child, and the one owner of their transfers: whatever is still under way when
// it goes is cancelled and awaited first, so that on no way out of a run can the system write
// into a buffer that is gone.
class ChildPipes {
  public:
    ChildPipes() = default;
    ChildPipes(const ChildPipes&) = delete;
    ChildPipes& operator=(const ChildPipes&) = delete;
    ~ChildPipes() { abandon_all(); }

    // Takes our end of a pipe: one that the child writes (read into its output), or one that it
    // reads `input` from.
    tl::expected<void, IoError> add(UniqueHandle pipe, std::optional<std::string> input = std::nullopt) {
        if (count_ == MAX_PIPES) {
            fatal("a child with more than three pipes");
        }
        PipeIo& io = ios_[count_];
        io.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!io.event) {
            return tl::unexpected(last_error());
        }
        io.pipe = std::move(pipe);
        io.writer = input.has_value();
        io.data = std::move(input).value_or(std::string());
        ++count_;
        return {};
    }

    // Serves the pipes until each has ended, or until `deadline` passes; false when it passed.
    bool drain(const Deadline& deadline) {
        for (std::size_t i = 0; i < count_; ++i) {
            start(ios_[i]);
        }
        for (;;) {
            HANDLE events[MAX_PIPES];
            PipeIo* owners[MAX_PIPES];
            DWORD n = 0;
            for (std::size_t i = 0; i < count_; ++i) {
                if (!ios_[i].done) {
                    events[n] = ios_[i].event.get();
                    owners[n++] = &ios_[i];
                }
            }
            if (n == 0) {
                return true;
            }
            DWORD wait = deadline.time_left();
            if (wait == 0) {
                return false;
            }
            DWORD which = WaitForMultipleObjects(n, events, FALSE, wait);
            if (which == WAIT_TIMEOUT) {
                return false;
            }
            if (which >= WAIT_OBJECT_0 + n) {
                pipe_failure(GetLastError());
            }
            complete(*owners[which - WAIT_OBJECT_0]);
        }
    }

    void abandon_all() {
        for (std::size_t i = 0; i < count_; ++i) {
            abandon(ios_[i]);
        }
    }

    // What the child wrote to the i-th pipe; only once every transfer has stopped.
    std::string take_output(std::size_t i) { return std::move(ios_[i].data); }

  private:
    static constexpr std::size_t MAX_PIPES = 3;
    PipeIo ios_[MAX_PIPES];
    std::size_t count_ = 0;
};

// A job that ends every process in it when its last handle closes, so that nothing a timed child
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

tl::expected<ChildEnd, IoError> end_at_limit(HANDLE process, bool drained) {
    if (TerminateProcess(process, ENDED_AT_TIME_LIMIT)) {
        return ChildEnd::Killed;
    }
    IoError failed = last_error();
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        return drained ? ChildEnd::Finished : ChildEnd::OutputHeld;
    }
    return tl::unexpected(failed);
}

} // namespace detail

tl::expected<ChildOutput, IoError> run_process(const ChildSpec& job) {
    auto out = make_pipe(true);
    if (!out) {
        return tl::unexpected(out.error());
    }
    auto err = make_pipe(true);
    if (!err) {
        return tl::unexpected(err.error());
    }
    ChildPipes pipes;
    if (auto added = pipes.add(std::move(out->ours)); !added) {
        return tl::unexpected(added.error());
    }
    if (auto added = pipes.add(std::move(err->ours)); !added) {
        return tl::unexpected(added.error());
    }
    UniqueHandle child_stdin;
    if (job.stdin_bytes) {
        auto in = make_pipe(false);
        if (!in) {
            return tl::unexpected(in.error());
        }
        child_stdin = std::move(in->childs);
        if (auto added = pipes.add(std::move(in->ours), *job.stdin_bytes); !added) {
            return tl::unexpected(added.error());
        }
    } else {
        auto null = open_null_device();
        if (!null) {
            return tl::unexpected(null.error());
        }
        child_stdin = std::move(*null);
    }

    // The child inherits its three standard handles and nothing else of ours.
    InheritOnly inherited(child_stdin.get(), out->childs.get(), err->childs.get());
    auto attributes = inherited.list();
    if (!attributes) {
        return tl::unexpected(attributes.error());
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = child_stdin.get();
    si.StartupInfo.hStdOutput = out->childs.get();
    si.StartupInfo.hStdError = err->childs.get();
    si.lpAttributeList = *attributes;
    std::u16string command_line = job.command_line; // CreateProcessW may write into it
    std::u16string env;
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
    if (!job.env.empty()) {
        env = environment_block(job.env);
        flags |= CREATE_UNICODE_ENVIRONMENT;
    }
    // A timed child joins its job before it runs, so that whatever it starts joins too.
    UniqueHandle group;
    Deadline deadline;
    if (job.time_limit) {
        group = kill_on_close_job();
        flags |= CREATE_SUSPENDED;
        deadline = Deadline(*job.time_limit);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(wide(job.program), reinterpret_cast<LPWSTR>(command_line.data()), nullptr, nullptr,
                        TRUE, flags, env.empty() ? nullptr : env.data(), nullptr, &si.StartupInfo, &pi)) {
        return tl::unexpected(last_error());
    }
    UniqueHandle process(pi.hProcess);
    UniqueHandle thread(pi.hThread);
    if (group && !AssignProcessToJobObject(group.get(), process.get())) {
        group.reset(); // the limit still holds for the child itself
    }
    if ((flags & CREATE_SUSPENDED) != 0 && ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        IoError failed = last_error();
        TerminateProcess(process.get(), detail::ENDED_AT_TIME_LIMIT);
        return tl::unexpected(failed);
    }
    thread.reset();
    // Our copies of the child's ends must go, or the pipes never end.
    child_stdin.reset();
    out->childs.reset();
    err->childs.reset();

    // A child may also close its pipes and run on: its exit is awaited within the same limit.
    bool drained = pipes.drain(deadline);
    DWORD exited = WaitForSingleObject(process.get(), drained ? deadline.time_left() : 0);
    if (exited == WAIT_FAILED) {
        return tl::unexpected(last_error());
    }
    ChildEnd end = exited == WAIT_TIMEOUT ? ChildEnd::Killed
                   : drained              ? ChildEnd::Finished
                                          : ChildEnd::OutputHeld;
    if (end == ChildEnd::Killed) {
        auto stopped = detail::end_at_limit(process.get(), drained);
        if (!stopped) {
            return tl::unexpected(stopped.error());
        }
        end = *stopped;
    }
    if (end != ChildEnd::Finished) {
        if (group) {
            TerminateJobObject(group.get(), detail::ENDED_AT_TIME_LIMIT);
        }
        pipes.abandon_all();
    }
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
        return tl::unexpected(last_error());
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) {
        return tl::unexpected(last_error());
    }
    return ChildOutput{pipes.take_output(0), pipes.take_output(1), code, end};
}

} // namespace quenor::rt
