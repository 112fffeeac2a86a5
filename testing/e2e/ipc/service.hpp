#pragma once

#include <string>
#include <thread>
#include <vector>

#include "quenor/harness/harness.hpp"

namespace quenor::e2e {

// A pipe name of this test process's own.
std::string own_pipe_name(std::string_view what);

// A path in the temporary directory for this process (Windows path, UTF-8).
std::string temp_path(std::string_view what);

// The stand-in service, run on a thread of its own for the length of a test.
class Service {
  public:
    explicit Service(std::vector<std::string> args);
    ~Service();

    // Waits until the service serves its pipe as asked; false after 20 s.
    bool wait_ready();
    // Waits for the service to end.
    harness::RunResult finish();

  private:
    std::string ready_;
    std::thread thread_;
    harness::RunResult result_;
};

} // namespace quenor::e2e
