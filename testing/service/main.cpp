// quenor-svc-standin: serves the service pipe one connection at a time, reading one request
// frame and answering it.
//
//   --pipe NAME      pipe name (default: the identity record's)
//   --count N        serve N connections, then end (default: no end)
//   --reply HEX      answer the next connection with these bytes, header included; repeatable,
//                    one per connection, the last one kept (default: the demo's answers)
//   --reply-file PATH
//                    as --reply, with the bytes of this file: answers too long for a command line
//   --no-reply       as --reply, with no answer at all: the request is read, and the connection
//                    held until the client gives up and closes it
//   --trickle MS     send the answer of the --reply or --reply-file just before one byte at a
//                    time, MS apart
//   --cut N          send only the first N bytes of every answer, then close
//   --busy MS        keep every pipe instance occupied for MS before serving
//   --record PATH    write every request frame received, one line of hex per connection
//   --ready PATH     write this file once the pipe is served as asked
//   --lifetime MS    end with status 3 after MS, whatever is going on
//   --messages PATH  write what would go to standard error to this file instead
//
// Started so, it is a plain process that serves the pipe. As the product's Windows service:
//
//   --service NAME [OPTION...]
//                    registers the stand-in as the service NAME, starts it with the options,
//                    waits while it runs (a service lives only while a program of the user's
//                    does), then deletes it; ends with the service's exit status
//   --stop-service NAME
//                    asks the service NAME to stop; its starter then deletes it and ends
//
// Asked to stop, the service finishes the connection that it serves (its own waits cut short),
// then reports that it has stopped.
#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "demo.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/io_error.hpp"
#include "quenor/rt/stdio.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"
#include "quenor/test_support/hex.hpp"
#include "scm.hpp"

namespace {

using namespace quenor;

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_LIFETIME = 3;
// Two instances: the one being served and the next one listening, so the name never lapses.
constexpr DWORD MAX_INSTANCES = 2;
constexpr DWORD PIPE_BUFFER_BYTES = 65536;

// A service asked to stop, or whose starter has gone, has this long to end.
constexpr DWORD STOP_WAIT_MS = 10000;

// Put before every start argument and taken off again: Wine's service manager carries the start
// arguments as one list of strings that the first empty one would end.
const std::string START_ARGUMENT_MARK = "+";

// The scripted answer to one connection: its bytes, or none, which holds the connection without
// answering; sent at once, or one byte every `trickle_ms`.
struct Scripted {
    std::optional<std::vector<std::uint8_t>> bytes;
    unsigned long trickle_ms = 0;
};

struct Options {
    std::string pipe;
    std::optional<unsigned long> count;
    std::vector<Scripted> replies;
    std::optional<std::size_t> cut;
    unsigned long busy_ms = 0;
    std::string record;
    std::string ready;
    unsigned long lifetime_ms = 0;
};

// Where the messages go instead of standard error, which a service does not have.
std::string messages_path;
std::string messages;

void say(const std::string& text) {
    if (messages_path.empty()) {
        (void)rt::write_text(rt::StdStream::Err, text + "\n");
        return;
    }
    messages += text + "\n";
    (void)rt::write_file(messages_path, messages);
}

// Set while the stand-in runs as a service, which reports how it ended before it ends.
SERVICE_STATUS_HANDLE service_status_handle = nullptr;

void report_state(DWORD state, std::uint32_t status) {
    SERVICE_STATUS s{};
    s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.dwCurrentState = state;
    s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    s.dwWin32ExitCode = status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode = status;
    if (state == SERVICE_STOP_PENDING) {
        s.dwCheckPoint = 1;
        s.dwWaitHint = STOP_WAIT_MS;
    }
    SetServiceStatus(service_status_handle, &s);
}

[[noreturn]] void end_process(std::uint32_t status) {
    if (service_status_handle != nullptr) {
        report_state(SERVICE_STOPPED, status);
    }
    ExitProcess(status);
}

std::optional<unsigned long> parse_number(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) {
        return std::nullopt;
    }
    return std::stoul(text);
}

std::optional<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--no-reply") {
            o.replies.push_back({std::nullopt});
            continue;
        }
        if (i + 1 >= args.size()) {
            say("falta el valor de " + flag);
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::optional<unsigned long> number = parse_number(value);
        bool needs_number = flag == "--count" || flag == "--cut" || flag == "--busy" ||
                            flag == "--lifetime" || flag == "--trickle";
        if (needs_number && !number) {
            say("número no válido para " + flag + ": " + value);
            return std::nullopt;
        }
        if (flag == "--pipe") {
            o.pipe = value;
        } else if (flag == "--count") {
            o.count = number;
        } else if (flag == "--cut") {
            o.cut = *number;
        } else if (flag == "--busy") {
            o.busy_ms = *number;
        } else if (flag == "--lifetime") {
            o.lifetime_ms = *number;
        } else if (flag == "--record") {
            o.record = value;
        } else if (flag == "--ready") {
            o.ready = value;
        } else if (flag == "--messages") {
            messages_path = value;
        } else if (flag == "--reply") {
            auto bytes = test_support::parse_hex(value);
            if (!bytes) {
                say("hexadecimal no válido: " + value);
                return std::nullopt;
            }
            o.replies.push_back({std::move(*bytes)});
        } else if (flag == "--reply-file") {
            auto bytes = rt::read_file(value);
            if (!bytes) {
                say("no se puede leer " + value + ": " + bytes.error().text());
                return std::nullopt;
            }
            o.replies.push_back({std::vector<std::uint8_t>(bytes->begin(), bytes->end())});
        } else if (flag == "--trickle") {
            if (o.replies.empty() || !o.replies.back().bytes) {
                say("--trickle va tras --reply o --reply-file");
                return std::nullopt;
            }
            o.replies.back().trickle_ms = *number;
        } else {
            say("opción desconocida: " + flag);
            return std::nullopt;
        }
    }
    if (o.pipe.empty()) {
        o.pipe = ipc::service_endpoint().pipe_name;
    }
    return o;
}

class PipeServer {
  public:
    explicit PipeServer(const std::string& name)
        : name_(name), path_(rt::utf16_from_wtf8(std::string(ipc::PIPE_PATH_PREFIX) + name)) {}

    const wchar_t* path() const noexcept { return reinterpret_cast<const wchar_t*>(path_.c_str()); }

    tl::expected<rt::UniqueHandle, std::string> instance(bool first) const {
        // Wine ignores FILE_FLAG_FIRST_PIPE_INSTANCE; a pipe that answers a wait already exists.
        if (first && (WaitNamedPipeW(path(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND)) {
            return tl::unexpected(ipc::IpcError(ipc::IpcError::PipeTaken{name_}).text());
        }
        DWORD mode = PIPE_ACCESS_DUPLEX | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        HANDLE h = CreateNamedPipeW(path(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                    MAX_INSTANCES, PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (first && (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY)) {
                return tl::unexpected(ipc::IpcError(ipc::IpcError::PipeTaken{name_}).text());
            }
            return tl::unexpected(ipc::IpcError(ipc::IpcError::Io{rt::IoError::os(err)}).text());
        }
        return rt::UniqueHandle(h);
    }

    // A client end of our own, which occupies one listening instance.
    tl::expected<rt::UniqueHandle, std::string> occupy() const {
        HANDLE h = CreateFileW(path(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return tl::unexpected(ipc::ConnectError(rt::IoError::os(GetLastError())).text());
        }
        return rt::UniqueHandle(h);
    }

  private:
    std::string name_;
    std::u16string path_;
};

// A stop asked of the stand-in as a service, on the control handler's thread. The serving loop
// looks for it between connections and its own waits end on it; a wait for the next client ends
// on a client end that the stop opens on the pipe, and keeps until the process ends.
class StopRequest {
  public:
    // Never asked: the stand-in as a plain process.
    StopRequest() = default;
    explicit StopRequest(const std::string& pipe)
        : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), pipe_(pipe) {}

    // Whether a stop can be asked at all.
    explicit operator bool() const noexcept { return static_cast<bool>(event_); }

    void ask() {
        if (asked()) {
            return;
        }
        // The flag first: the loop takes the connection that wakes it for the stop, not a client.
        SetEvent(event_.get());
        if (auto own = PipeServer(pipe_).occupy()) {
            wake_ = std::move(*own);
        }
    }

    bool asked() const noexcept { return event_ && WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

    // Waits `ms`, or less once a stop is asked: whether one is.
    bool wait(DWORD ms) const noexcept {
        if (!event_) {
            Sleep(ms);
            return false;
        }
        return WaitForSingleObject(event_.get(), ms) == WAIT_OBJECT_0;
    }

  private:
    rt::UniqueHandle event_;
    std::string pipe_;
    rt::UniqueHandle wake_;
};

// Set while the stand-in runs as a service; the control handler asks it.
StopRequest stop_request;

// Ends the process after `ms` (none for 0), whatever it is doing.
void start_lifetime(unsigned long ms) {
    if (ms > 0) {
        std::thread([ms] {
            Sleep(ms);
            end_process(EXIT_LIFETIME);
        }).detach();
    }
}

// One connection: one request frame in, the answer out.
void serve_one(HANDLE pipe, const Options& o, const StopRequest& stop, std::size_t index,
               standin::DemoService& demo, std::string& record) {
    auto conn = ipc::pipe_connection(pipe);
    auto frame = ipc::read_frame(*conn);
    std::vector<std::uint8_t> answer;
    unsigned long trickle_ms = 0;
    if (!frame) {
        record += "error: " + frame.error().text() + "\n";
    } else if (!frame->has_value()) {
        record += "closed\n";
    } else {
        const auto& payload = **frame;
        const auto len = static_cast<std::uint32_t>(payload.size());
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                                        static_cast<std::uint8_t>(len >> 16),
                                        static_cast<std::uint8_t>(len >> 24)};
        record += test_support::to_hex(header, "") + test_support::to_hex(payload, "") + "\n";
    }
    if (!o.replies.empty()) {
        const Scripted& scripted = o.replies[std::min(index, o.replies.size() - 1)];
        if (!scripted.bytes) {
            // Whatever the client sends more is read and dropped, until it closes its end.
            std::uint8_t sink[256];
            while (conn->read(sink).value_or(0) > 0) {
            }
            return;
        }
        answer = *scripted.bytes;
        trickle_ms = scripted.trickle_ms;
    } else if (frame && frame->has_value()) {
        std::vector<std::uint8_t> encoded;
        proto::encode_envelope(
            demo.answer(proto::decode_envelope(**frame), standin::DemoService::Clock::now()), encoded);
        answer.resize(4);
        for (int i = 0; i < 4; ++i) {
            answer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(encoded.size() >> (8 * i));
        }
        answer.insert(answer.end(), encoded.begin(), encoded.end());
    }
    if (o.cut && *o.cut < answer.size()) {
        answer.resize(*o.cut);
    }
    if (trickle_ms == 0) {
        if (!answer.empty()) {
            (void)rt::write_all(*conn, answer);
        }
    } else {
        // Ends early once the client has closed its end, or on a stop.
        for (std::size_t i = 0; i < answer.size(); ++i) {
            if ((i > 0 && stop.wait(trickle_ms)) || !rt::write_all(*conn, std::span(answer).subspan(i, 1))) {
                break;
            }
        }
    }
    // Let the client take every byte before the end is closed; closing discards what is unread.
    FlushFileBuffers(pipe);
}

int serve(const Options& o, const StopRequest& stop) {
    PipeServer server(o.pipe);
    auto current = server.instance(true);
    if (!current) {
        say(current.error());
        return EXIT_FAILED;
    }
    if (o.busy_ms > 0) {
        auto own_a = server.occupy();
        auto second = server.instance(false);
        auto own_b = second ? server.occupy()
                            : tl::expected<rt::UniqueHandle, std::string>(tl::unexpect, second.error());
        if (!own_a || !own_b) {
            say(!own_a ? own_a.error() : own_b.error());
            return EXIT_FAILED;
        }
        if (!o.ready.empty()) {
            (void)rt::write_file(o.ready, "busy\n");
        }
        if (stop.wait(o.busy_ms)) {
            return 0;
        }
        // Free one instance, then the other, so that the name never lapses.
        own_b->reset();
        second->reset();
        auto fresh = server.instance(false);
        if (!fresh) {
            say(fresh.error());
            return EXIT_FAILED;
        }
        own_a->reset();
        *current = std::move(*fresh);
    } else if (!o.ready.empty()) {
        (void)rt::write_file(o.ready, "ready\n");
    }

    standin::DemoService demo;
    std::string record;
    // A stop asked before this instance listened found none to wake: hence the look before.
    for (std::size_t served = 0; (!o.count || served < *o.count) && !stop.asked(); ++served) {
        const DWORD connect_error = ConnectNamedPipe(current->get(), nullptr) ? NO_ERROR : GetLastError();
        if (stop.asked()) {
            break; // the client may be the stop's own end
        }
        if (connect_error != NO_ERROR && connect_error != ERROR_PIPE_CONNECTED) {
            say(ipc::IpcError(ipc::IpcError::Io{rt::IoError::os(connect_error)}).text());
            return EXIT_FAILED;
        }
        tl::expected<rt::UniqueHandle, std::string> next = rt::UniqueHandle();
        if (!o.count || served + 1 < *o.count) {
            next = server.instance(false);
            if (!next) {
                say(next.error());
                return EXIT_FAILED;
            }
        }
        serve_one(current->get(), o, stop, served, demo, record);
        current->reset();
        if (!o.record.empty()) {
            (void)rt::write_file(o.record, record);
        }
        *current = std::move(*next);
    }
    return 0;
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        // Stopped comes from ServiceMain once serving has ended: reported here, the process could
        // end before the service manager has this handler's answer.
        report_state(SERVICE_STOP_PENDING, 0);
        stop_request.ask();
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// The options from the start arguments, then the service served until done or asked to stop:
// the exit status to report.
std::uint32_t serve_as_service(DWORD argc, LPWSTR* argv) {
    std::vector<std::string> args;
    for (DWORD i = 1; i < argc; ++i) {
        std::string arg = rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i]));
        if (arg.starts_with(START_ARGUMENT_MARK)) {
            arg.erase(0, 1);
        }
        args.push_back(std::move(arg));
    }
    auto options = parse_options(args);
    if (!options) {
        return EXIT_USAGE;
    }
    stop_request = StopRequest(options->pipe);
    if (!stop_request) {
        say("CreateEventW: " + standin::last_error_text());
        return EXIT_FAILED;
    }
    start_lifetime(options->lifetime_ms);
    report_state(SERVICE_RUNNING, 0);
    return static_cast<std::uint32_t>(serve(*options, stop_request));
}

// The stand-in as the service, on the service's own thread: the start arguments are the options.
void WINAPI service_main(DWORD argc, LPWSTR* argv) {
    service_status_handle = RegisterServiceCtrlHandlerExW(argv[0], on_control, nullptr);
    if (service_status_handle == nullptr) {
        return;
    }
    report_state(SERVICE_STOPPED, serve_as_service(argc, argv));
}

int run_service(const std::string& name) {
    std::u16string wide_name = rt::utf16_from_wtf8(name);
    SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<LPWSTR>(wide_name.data()), service_main},
                                    {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        say("StartServiceCtrlDispatcherW: " + standin::last_error_text());
        return EXIT_FAILED;
    }
    // No static destructors: the control handler may still use the stop's state.
    ExitProcess(0);
}

std::string temp_file(std::string_view what) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD len = GetTempPathW(MAX_PATH + 1, dir);
    return rt::wtf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(dir), len)) +
           "quenor-svc-standin-" + std::to_string(GetCurrentProcessId()) + "-" + std::string(what);
}

// Registers, starts and awaits the service, then deletes it; its messages reach our standard error.
int start_service(const std::string& name, std::vector<std::string> args) {
    wchar_t self[MAX_PATH + 1];
    const DWORD len = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    auto service = standin::register_service(
        name, standin::service_command_line(std::u16string_view(reinterpret_cast<const char16_t*>(self), len),
                                            name));
    if (!service) {
        say(service.error());
        return EXIT_FAILED;
    }
    const std::string service_messages = temp_file("messages");
    // First, so that the service's complaints about the other options reach it too.
    args.insert(args.begin(), {"--messages", service_messages});
    std::vector<std::u16string> wide;
    for (const auto& arg : args) {
        wide.push_back(rt::utf16_from_wtf8(START_ARGUMENT_MARK + arg));
    }
    std::vector<LPCWSTR> argv;
    for (const auto& arg : wide) {
        argv.push_back(reinterpret_cast<LPCWSTR>(arg.c_str()));
    }
    // A service that stops before it runs, over its options, fails the start: its status tells why.
    const bool started = StartServiceW(service->get(), static_cast<DWORD>(argv.size()), argv.data());
    const std::string refused = started ? std::string() : standin::last_error_text();
    // Its process, so that the starter ends only once nothing of the service runs any more.
    auto running = standin::service_status(service->get());
    const rt::UniqueHandle process(running && running->dwProcessId != 0
                                       ? OpenProcess(SYNCHRONIZE, FALSE, running->dwProcessId)
                                       : nullptr);
    standin::await_stopped(service->get(), started ? INFINITE : STOP_WAIT_MS);
    auto stopped = standin::service_status(service->get());
    std::uint32_t status = stopped ? standin::exit_status(*stopped) : EXIT_FAILED;
    if (!started && status == 0) {
        say("StartServiceW: " + refused);
        status = EXIT_FAILED;
    }
    if (process && WaitForSingleObject(process.get(), STOP_WAIT_MS) != WAIT_OBJECT_0) {
        say("el proceso del servicio " + name + " sigue en marcha tras detenerse");
        status = EXIT_FAILED;
    }
    DeleteService(service->get());
    if (auto said = rt::read_file(service_messages)) {
        (void)rt::write_text(rt::StdStream::Err, *said);
    }
    DeleteFileW(reinterpret_cast<LPCWSTR>(rt::utf16_from_wtf8(service_messages).c_str()));
    return static_cast<int>(status);
}

int stop_service(const std::string& name) {
    const rt::UniqueScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const std::u16string wide_name = rt::utf16_from_wtf8(name);
    const rt::UniqueScHandle service(manager ? OpenServiceW(manager.get(),
                                                            reinterpret_cast<LPCWSTR>(wide_name.c_str()),
                                                            SERVICE_STOP | SERVICE_QUERY_STATUS)
                                             : nullptr);
    auto stopped = service ? standin::stop_service(service.get(), STOP_WAIT_MS)
                           : tl::expected<void, std::string>(tl::unexpect, standin::last_error_text());
    if (!stopped) {
        say("no se pudo detener el servicio " + name + ": " + stopped.error());
        return EXIT_FAILED;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    if (args.size() >= 2 && args[0] == "--service") {
        return start_service(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args.size() == 2 && args[0] == "--stop-service") {
        return stop_service(args[1]);
    }
    if (args.size() == 2 && args[0] == standin::RUN_SERVICE_OPTION) {
        return run_service(args[1]);
    }
    auto options = parse_options(args);
    if (!options) {
        return EXIT_USAGE;
    }
    start_lifetime(options->lifetime_ms);
    return serve(*options, StopRequest());
}
