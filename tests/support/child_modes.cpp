// What a test child process does, by mode:
//   sleep                                  sleep until ended
//   exit CODE                              exit at once with CODE
//   spool-append OWLERY ID COUNT TAG       append COUNT messages "TAG-i" from TAG; exit code is
//                                          the number of appends that failed
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/spool.hpp"
#include "platform/filesystem.hpp"
#include "support/child_process.hpp"

namespace kiv::test {

platform::Pid dead_pid() {
    auto child = ChildProcess::exiting(0);
    const platform::Pid pid = child.pid();
    if (!child.wait(std::chrono::seconds(10))) throw std::runtime_error("the child did not exit");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::pid_alive(pid)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("an exited child stays alive");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pid;
}

int run_child_mode(const std::vector<std::string>& mode) {
    if (mode.empty()) return 100;
    if (mode[0] == "sleep") {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (mode[0] == "exit" && mode.size() == 2) return std::stoi(mode[1]);
    if (mode[0] == "spool-append" && mode.size() == 5) {
        const Path owlery = platform::path_from_utf8(mode[1]);
        const int count = std::stoi(mode[3]);
        int failed = 0;
        for (int i = 0; i < count; ++i)
            if (!spool_append(mode[2], mode[4], mode[4] + "-" + std::to_string(i), owlery))
                ++failed;
        return failed;
    }
    return 100;
}

}  // namespace kiv::test
