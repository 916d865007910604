// Real child processes for the tests. A child runs one mode of child_modes.cpp: it sleeps until
// it is ended, exits at once, or does some kiv work. On POSIX it is a fork of the test process,
// on Windows a new run of the test executable. It is ended and reaped when the handle goes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kiv::test {

struct ExitStatus {
    bool by_signal = false;  // POSIX: ended by a signal (number in code)
    int code = 0;
};

class ChildProcess {
  public:
    static ChildProcess start(const std::vector<std::string>& mode);
    static ChildProcess sleeper() { return start({"sleep"}); }
    static ChildProcess exiting(int code) { return start({"exit", std::to_string(code)}); }

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    platform::Pid pid() const { return pid_; }
    // Waits for the child to end (reaping it); nothing when it is still running after `limit`.
    std::optional<ExitStatus> wait(std::chrono::milliseconds limit);

  private:
    explicit ChildProcess(platform::Pid pid, void* handle) : pid_(pid), handle_(handle) {}
    platform::Pid pid_ = 0;
    void* handle_ = nullptr;  // the Windows process handle
    bool reaped_ = false;
};

// The id of a process that has exited and been reaped, once the system no longer lets it be
// opened (Wine releases it a moment after the last handle closes). Throws when that never happens.
platform::Pid dead_pid();

// Whether the status is that of a process ended by kiv's termination: exit code 1 on Windows,
// SIGKILL on POSIX.
bool ended_by_termination(const ExitStatus& status);

// Runs a child's mode and returns its exit code.
int run_child_mode(const std::vector<std::string>& mode);

// Called first by the test executable's main: on Windows, when the arguments ask for a child's
// mode, runs it and exits with its code.
void run_child_mode_if_asked(int argc, char** argv);

}  // namespace kiv::test
