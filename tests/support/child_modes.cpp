// What a test child process does, by mode:
//   sleep                                  sleep until ended
//   exit CODE                              exit at once with CODE
//   spool-append OWLERY ID COUNT TAG       append COUNT messages "TAG-i" from TAG; exit code is
//                                          the number of appends that failed
#include <chrono>
#include <string>
#include <thread>

#include "common/spool.hpp"
#include "support/child_process.hpp"

namespace kiv::test {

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
            if (!spool_append(mode[2], mode[4], mode[4] + "-" + std::to_string(i), owlery)) ++failed;
        return failed;
    }
    return 100;
}

}  // namespace kiv::test
