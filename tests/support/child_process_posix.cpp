// Child processes on POSIX: fork, and the child sleeps or exits without running any test code.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.hpp"
#include "support/reap_posix.hpp"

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
    if (!reaped_) kill_and_reap(static_cast<pid_t>(pid_));
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto status = reap_within(static_cast<pid_t>(pid_), limit);
    if (!status) return std::nullopt;
    reaped_ = true;
    if (WIFSIGNALED(*status)) return ExitStatus{true, WTERMSIG(*status)};
    return ExitStatus{false, WEXITSTATUS(*status)};
}

bool ended_by_termination(const ExitStatus& status) {
    return status.by_signal && status.code == SIGKILL;
}

void run_child_mode_if_asked(int, char**) {}

}  // namespace kiv::test
