// Processes on POSIX: probed by pidfd_open on Linux (which knows processes from threads), else by
// /proc's Tgid, else by kill() with signal 0; ended with SIGKILL.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kiv::platform {
namespace {

// The pid as a pid_t that names exactly one process, or nothing. kill(0, ...) would signal our
// own process group and kill(-1, ...) every process we may signal.
std::optional<pid_t> single_process(Pid pid) {
    if (pid == 0 || pid > static_cast<Pid>(std::numeric_limits<pid_t>::max())) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Linux gives every thread an id from the same space as processes, and kill() accepts a
// thread's id as if it named a process. A process is a thread-group leader.
enum class Answer { Alive, Dead, Unknown };

Answer probe_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return Answer::Alive;
    }
    if (errno == ESRCH || errno == EINVAL) return Answer::Dead;  // EINVAL: not a leader
#else
    (void)pid;
#endif
    return Answer::Unknown;  // ENOSYS on older kernels, or a sandbox that forbids the call
}

Answer probe_proc_status(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        std::ifstream self("/proc/self/status");
        return self ? Answer::Dead : Answer::Unknown;  // no /proc at all tells nothing
    }
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Tgid:")) continue;
        std::size_t at = 5;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        long tgid = 0;
        std::from_chars(line.data() + at, line.data() + line.size(), tgid);
        return tgid == pid ? Answer::Alive : Answer::Dead;
    }
    return Answer::Unknown;
}

}  // namespace

bool pid_alive(Pid pid) {
    const auto target = single_process(pid);
    if (!target) return false;
    for (const auto probe : {probe_pidfd, probe_proc_status}) {
        const Answer answer = probe(*target);
        if (answer != Answer::Unknown) return answer == Answer::Alive;
    }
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

Pid parent_pid() {
    return static_cast<Pid>(::getppid());
}

}  // namespace kiv::platform
