#include "service.hpp"

#include <windows.h>

#include <atomic>

#include <gtest/gtest.h>

#include "quenor/rt/wtf8.hpp"
#include "scm.hpp"

namespace quenor::e2e {

namespace {

// Ends a stand-in that a failing test left waiting.
constexpr const char* SERVICE_LIFETIME_MS = "30000";

std::atomic<unsigned> counter{0};

std::string unique(std::string_view what) {
    return "quenor-e2e-" + std::to_string(GetCurrentProcessId()) + "-" + std::string(what) + "-" +
           std::to_string(counter++);
}

bool exists(const std::string& path) {
    auto wide = rt::utf16_from_wtf8(path);
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

std::string own_pipe_name(std::string_view what) {
    return unique(what);
}

ipc::ServiceEndpoint own_endpoint(std::string_view what) {
    return {unique(what), unique(std::string(what) + "-svc")};
}

std::string temp_path(std::string_view what) {
    wchar_t dir[MAX_PATH + 1];
    DWORD len = GetTempPathW(MAX_PATH + 1, dir);
    return rt::wtf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(dir), len)) +
           unique(what);
}

Service::Service(const ipc::ServiceEndpoint& endpoint, std::vector<std::string> args, Role role)
    : ready_(temp_path("ready")) {
    args.insert(args.begin(), {"--pipe", endpoint.pipe_name});
    if (role == Role::Service) {
        args.insert(args.begin(), {"--service", endpoint.service_name});
    }
    args.insert(args.end(), {"--ready", ready_, "--lifetime", SERVICE_LIFETIME_MS});
    thread_ = std::thread([this, args = std::move(args)] {
        result_ = harness::run(harness::program_path("quenor-svc-standin"), args);
    });
}

Service::~Service() {
    if (thread_.joinable()) {
        thread_.join();
    }
    auto wide = rt::utf16_from_wtf8(ready_);
    DeleteFileW(reinterpret_cast<const wchar_t*>(wide.c_str()));
}

bool Service::wait_ready() {
    for (int i = 0; i < 2000; ++i) {
        if (exists(ready_)) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

harness::RunResult Service::finish() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return result_;
}

StoppedService::StoppedService(const std::string& name) {
    auto registered = standin::register_service(
        name, standin::service_command_line(rt::utf16_from_wtf8(harness::program_path("quenor-svc-standin")),
                                            name));
    if (!registered) {
        ADD_FAILURE() << "could not register " << name << ": " << registered.error();
        return;
    }
    service_ = std::move(*registered);
}

StoppedService::~StoppedService() {
    if (service_) {
        DeleteService(service_.get());
    }
}

} // namespace quenor::e2e
