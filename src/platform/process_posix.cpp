// Processes on POSIX: kill() with signal 0 to probe, SIGKILL to end.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <optional>

#include "platform/process.hpp"

namespace kiv::platform {
namespace {

// The pid as a pid_t that names exactly one process, or nothing. kill(0, ...) would signal our
// own process group and kill(-1, ...) every process we may signal.
std::optional<pid_t> single_process(Pid pid) {
    if (pid == 0 || pid > static_cast<Pid>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    return static_cast<pid_t>(pid);
}

}  // namespace

bool pid_alive(Pid pid) {
    const auto target = single_process(pid);
    if (!target) return false;
    // EPERM: the process exists but belongs to someone else.
    return ::kill(*target, 0) == 0 || errno == EPERM;
}

bool terminate_process(Pid pid) {
    const auto target = single_process(pid);
    return target && ::kill(*target, SIGKILL) == 0;
}

Pid current_pid() {
    return static_cast<Pid>(::getpid());
}

}  // namespace kiv::platform
