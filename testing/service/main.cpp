// quenor-svc-standin: serves the service pipe one connection at a time, reading one request
// frame and answering it.
//
//   --pipe NAME      pipe name (default: the identity record's)
//   --count N        serve N connections, then end (default: no end)
//   --reply HEX      answer the next connection with these bytes, header included; repeatable,
//                    one per connection, the last one kept (default: the demo's answers)
//   --reply-file PATH
//                    as --reply, with the bytes of this file: answers too long for a command line
//   --cut N          send only the first N bytes of every answer, then close
//   --busy MS        keep every pipe instance occupied for MS before serving
//   --record PATH    write every request frame received, one line of hex per connection
//   --ready PATH     write this file once the pipe is served as asked
//   --lifetime MS    end with status 3 after MS, whatever is going on
#include <windows.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "demo.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/files.hpp"
#include "quenor/rt/stdio.hpp"
#include "quenor/rt/win/handle.hpp"
#include "quenor/rt/wtf8.hpp"
#include "quenor/test_support/hex.hpp"

namespace {

using namespace quenor;

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_LIFETIME = 3;
// Two instances: the one being served and the next one listening, so the name never lapses.
constexpr DWORD MAX_INSTANCES = 2;
constexpr DWORD PIPE_BUFFER_BYTES = 65536;

struct Options {
    std::string pipe;
    std::optional<unsigned long> count;
    std::vector<std::vector<std::uint8_t>> replies;
    std::optional<std::size_t> cut;
    unsigned long busy_ms = 0;
    std::string record;
    std::string ready;
    unsigned long lifetime_ms = 0;
};

void say(const std::string& text) {
    (void)rt::write_text(rt::StdStream::Err, text + "\n");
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
        if (i + 1 >= args.size()) {
            say("falta el valor de " + flag);
            return std::nullopt;
        }
        const std::string& value = args[++i];
        std::optional<unsigned long> number = parse_number(value);
        bool needs_number = flag == "--count" || flag == "--cut" || flag == "--busy" || flag == "--lifetime";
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
        } else if (flag == "--reply") {
            auto bytes = test_support::parse_hex(value);
            if (!bytes) {
                say("hexadecimal no válido: " + value);
                return std::nullopt;
            }
            o.replies.push_back(std::move(*bytes));
        } else if (flag == "--reply-file") {
            auto bytes = rt::read_file(value);
            if (!bytes) {
                say("no se puede leer " + value + ": " + bytes.error().text());
                return std::nullopt;
            }
            o.replies.emplace_back(bytes->begin(), bytes->end());
        } else {
            say("opción desconocida: " + flag);
            return std::nullopt;
        }
    }
    if (o.pipe.empty()) {
        o.pipe = ipc::service_pipe_name();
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
            return tl::unexpected(ipc::connect_error_text(rt::IoError::os(GetLastError())));
        }
        return rt::UniqueHandle(h);
    }

  private:
    std::string name_;
    std::u16string path_;
};

// One connection: one request frame in, the answer out.
void serve_one(HANDLE pipe, const Options& o, std::size_t index, standin::DemoService& demo,
               std::string& record) {
    auto conn = ipc::pipe_connection(pipe);
    auto frame = ipc::read_frame(*conn);
    std::vector<std::uint8_t> answer;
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
        answer = o.replies[std::min(index, o.replies.size() - 1)];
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
    if (!answer.empty()) {
        (void)rt::write_all(*conn, answer);
    }
    // Let the client take every byte before the end is closed; closing discards what is unread.
    FlushFileBuffers(pipe);
}

int serve(const Options& o) {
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
        Sleep(o.busy_ms);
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
    for (std::size_t served = 0; !o.count || served < *o.count; ++served) {
        if (!ConnectNamedPipe(current->get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            say(ipc::IpcError(ipc::IpcError::Io{rt::IoError::os(GetLastError())}).text());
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
        serve_one(current->get(), o, served, demo, record);
        current->reset();
        if (!o.record.empty()) {
            (void)rt::write_file(o.record, record);
        }
        *current = std::move(*next);
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(rt::wtf8_from_utf16(reinterpret_cast<const char16_t*>(argv[i])));
    }
    auto options = parse_options(args);
    if (!options) {
        return EXIT_USAGE;
    }
    if (options->lifetime_ms > 0) {
        std::thread([ms = options->lifetime_ms] {
            Sleep(ms);
            ExitProcess(EXIT_LIFETIME);
        }).detach();
    }
    return serve(*options);
}
