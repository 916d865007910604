// Polling waitpid with a deadline, and SIGKILL with the reaping that must follow it.
#include "support/reap_posix.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

namespace kiv::test {

std::optional<int> reap_within(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void kill_and_reap(pid_t child) {
    if (child <= 0) return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace kiv::test
