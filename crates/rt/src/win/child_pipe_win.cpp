#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

#include "quenor/rt/fatal.hpp"
#include "quenor/rt/utf8.hpp"
#include "win/child_pipe.hpp"

namespace quenor::rt::detail {

namespace {

constexpr DWORD PIPE_BUFFER_BYTES = 65536;

} // namespace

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
            CreateNamedPipeW(reinterpret_cast<LPCWSTR>(name.c_str()),
                             direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                             PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, nullptr));
        if (!ours) {
            refused = GetLastError();
            if (refused == ERROR_ACCESS_DENIED || refused == ERROR_PIPE_BUSY) {
                continue; // another process holds that name
            }
            return tl::unexpected(IoError::os(refused));
        }
        UniqueHandle childs(CreateFileW(reinterpret_cast<LPCWSTR>(name.c_str()),
                                        child_writes ? GENERIC_WRITE : GENERIC_READ, 0, &inherit,
                                        OPEN_EXISTING, 0, nullptr));
        if (!childs) {
            return tl::unexpected(IoError::os(GetLastError()));
        }
        return PipePair{std::move(ours), std::move(childs)};
    }
    return tl::unexpected(IoError::os(refused));
}

namespace {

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

void keep_within_max(PipeIo& io, std::string_view got) {
    std::size_t room = io.rule.max - std::min(io.rule.max, io.data.size());
    if (got.size() > room) {
        io.overflowed = true;
        got = got.substr(0, room);
    }
    io.data.append(got);
}

// What a read brought, kept as the reader's rule says.
void keep(PipeIo& io, std::string_view got) {
    if (!io.rule.from_first_nonwhite) {
        keep_within_max(io, got);
        return;
    }
    // Until then `data` holds at most the start of a character that the last read cut.
    std::string lead = std::move(io.data);
    io.data.clear();
    lead.append(got);
    std::string_view rest = trim_leading_white_space(lead);
    io.rule.from_first_nonwhite = rest.size() == utf8_incomplete_tail(rest);
    keep_within_max(io, rest);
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

// Takes the result of the transfer under way once the system has finished it: the bytes moved, or
// none while it still runs (the transfer stays pending) and when the pipe has ended.
DWORD collect(PipeIo& io) {
    DWORD n = 0;
    if (!GetOverlappedResult(io.pipe.get(), &io.overlapped, &n, FALSE)) {
        DWORD err = GetLastError();
        if (err == ERROR_IO_INCOMPLETE) {
            return 0;
        }
        io.pending = false;
        if (!pipe_ended(err)) {
            pipe_failure(err);
        }
        finish(io);
        return 0;
    }
    io.pending = false;
    if (io.writer) {
        io.offset += n;
    } else {
        keep(io, std::string_view(io.buf, n));
    }
    return n;
}

// What a reader's pipe already holds, taken without waiting for more: the read that has finished,
// then reads of as many bytes as were waiting behind it.
void take_waiting(PipeIo& io) {
    if (io.writer || io.done) {
        return;
    }
    if (io.pending) {
        collect(io);
        if (io.pending || io.done) {
            return; // a read that has not finished: nothing waits behind it
        }
    }
    DWORD waiting = 0;
    if (!PeekNamedPipe(io.pipe.get(), nullptr, 0, nullptr, &waiting, nullptr)) {
        return; // the pipe has ended, or the abandon that follows reports nothing more
    }
    while (waiting > 0 && !io.done && !io.overflowed) {
        start(io);
        if (!io.pending) {
            return;
        }
        DWORD n = collect(io);
        if (io.pending) {
            return; // left to the abandon
        }
        waiting -= std::min(waiting, n);
    }
}

// Stops the transfer under way and waits until the system has let go of its buffer, keeping what
// it had read.
void abandon(PipeIo& io) {
    if (io.pending) {
        CancelIoEx(io.pipe.get(), &io.overlapped);
        DWORD n = 0;
        if (GetOverlappedResult(io.pipe.get(), &io.overlapped, &n, TRUE) && !io.writer) {
            keep(io, std::string_view(io.buf, n));
        }
        io.pending = false;
    }
    finish(io);
}

} // namespace

tl::expected<void, IoError> ChildPipes::add_reader(UniqueHandle pipe, KeepRule rule) {
    return add(std::move(pipe), false, std::string()).map([&](PipeIo* io) { io->rule = rule; });
}

tl::expected<void, IoError> ChildPipes::add_writer(UniqueHandle pipe, std::string input) {
    return add(std::move(pipe), true, std::move(input)).map([](PipeIo*) {});
}

Drained ChildPipes::drain(const Deadline& deadline) {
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
            return Drained::Ended;
        }
        DWORD wait = deadline.time_left();
        DWORD which = wait == 0 ? WAIT_TIMEOUT : WaitForMultipleObjects(n, events, FALSE, wait);
        if (which == WAIT_TIMEOUT) {
            for (std::size_t i = 0; i < count_; ++i) {
                take_waiting(ios_[i]);
            }
            return too_much() ? Drained::TooMuchOutput : Drained::TimeUp;
        }
        if (which >= WAIT_OBJECT_0 + n) {
            pipe_failure(GetLastError());
        }
        PipeIo& io = *owners[which - WAIT_OBJECT_0];
        collect(io);
        if (too_much()) {
            return Drained::TooMuchOutput;
        }
        if (!io.pending && !io.done) {
            start(io);
        }
    }
}

void ChildPipes::abandon_all() {
    for (std::size_t i = 0; i < count_; ++i) {
        abandon(ios_[i]);
    }
}

tl::expected<PipeIo*, IoError> ChildPipes::add(UniqueHandle pipe, bool writer, std::string data) {
    if (count_ == MAX_PIPES) {
        fatal("a child with more than three pipes");
    }
    PipeIo& io = ios_[count_];
    io.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!io.event) {
        return tl::unexpected(IoError::os(GetLastError()));
    }
    io.pipe = std::move(pipe);
    io.writer = writer;
    io.data = std::move(data);
    ++count_;
    return &io;
}

bool ChildPipes::too_much() const {
    for (std::size_t i = 0; i < count_; ++i) {
        if (ios_[i].overflowed && ios_[i].rule.more_ends_run) {
            return true;
        }
    }
    return false;
}

} // namespace quenor::rt::detail
