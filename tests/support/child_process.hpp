// Real child processes for the tests: one that sleeps until it is ended, or one that exits at
// once. The child is ended and reaped when the handle goes out of scope.
#pragma once

#include <chrono>
#include <optional>

#include "platform/process.hpp"

namespace kiv::test {

struct ExitStatus {
    bool by_signal = false;  // POSIX: ended by a signal (number in code)
    int code = 0;
};

class ChildProcess {
public:
    static ChildProcess sleeper();
    static ChildProcess exiting(int code);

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

// Whether the status is that of a process ended by kiv's termination: exit code 1 on Windows,
// SIGKILL on POSIX.
bool ended_by_termination(const ExitStatus& status);

// Called first by the test executable's main: runs the child's part when the arguments ask for
// it (on Windows the child is a new run of the test executable) and then never returns.
void run_child_mode_if_asked(int argc, char** argv);

}  // namespace kiv::test
