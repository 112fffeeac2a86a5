#pragma once

#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quenor/harness/harness.hpp"
#include "quenor/ipc/ipc.hpp"
#include "quenor/rt/win/handle.hpp"

namespace quenor::e2e {

// A pipe name of this test process's own.
std::string own_pipe_name(std::string_view what);

// A pipe and a service name of this test process's own.
ipc::ServiceEndpoint own_endpoint(std::string_view what);

// A path in the temporary directory for this process (Windows path, UTF-8).
std::string temp_path(std::string_view what);

// How the stand-in serves the endpoint's pipe: as the endpoint's registered service, or as a
// plain process that has taken the name (a squatter).
enum class Role { Service, Squatter };

// The stand-in, started on a thread of its own for the length of a test.
class Service {
  public:
    Service(const ipc::ServiceEndpoint& endpoint, std::vector<std::string> args, Role role = Role::Service);
    ~Service();

    // Waits until the stand-in serves its pipe as asked; false after 20 s.
    bool wait_ready();
    // Waits for the stand-in to end: as a service, until it has stopped and is deleted.
    harness::RunResult finish();

  private:
    std::string ready_;
    std::thread thread_;
    harness::RunResult result_;
};

// The endpoint's service registered with the stand-in as its program, and never started: a
// service that is installed and stopped. Deleted again with this.
class StoppedService {
  public:
    explicit StoppedService(const std::string& name);
    ~StoppedService();
    explicit operator bool() const noexcept { return static_cast<bool>(service_); }

  private:
    rt::UniqueScHandle service_;
};

} // namespace quenor::e2e
