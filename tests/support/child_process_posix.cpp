// Child processes on POSIX: fork, and the child sleeps or exits without running any test code.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/child_process.hpp"

namespace kiv::test {

ChildProcess ChildProcess::start(const std::vector<std::string>& mode) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    // _exit: the child must not run the parent's atexit handlers or flush its buffers.
    if (pid == 0) ::_exit(run_child_mode(mode));
    return ChildProcess(static_cast<platform::Pid>(pid), nullptr);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), reaped_(other.reaped_) {
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    if (reaped_) return;
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid_)) {
            reaped_ = true;
            if (WIFSIGNALED(status)) return ExitStatus{true, WTERMSIG(status)};
            return ExitStatus{false, WEXITSTATUS(status)};
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ended_by_termination(const ExitStatus& status) {
    return status.by_signal && status.code == SIGKILL;
}

void run_child_mode_if_asked(int, char**) {}

}  // namespace kiv::test
