// What a test child process does, by mode:
//   sleep                                  sleep until ended
//   exit CODE                              exit at once with CODE
//   spool-append OWLERY ID COUNT TAG       append COUNT messages "TAG-i" from TAG; exit code is
//                                          the number of appends that failed
//   append-report OWLERY ID TAG REPORT     append "TAG-i" for i = 0, 1, ... until ended, adding
//                                          each body to the file REPORT once its append returned
//   send-many ID COUNT TAG                 send_result COUNT messages "TAG-i" from TAG; exit code
//                                          is the number of sends that did not report success
//   mark-delivered OWLERY ID STOPFILE      mark the spool's messages delivered, again and again,
//                                          until STOPFILE exists; 4 when SQLite was busy, 5 on any
//                                          other store error
//   survey STOPFILE                        list_result and doctor_result(false) in a loop until
//                                          STOPFILE exists; 6 on a stop
//   churn ID STOPFILE                      stop ID and lay out its perch again, in a loop until
//                                          STOPFILE exists
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/fatal_stop.hpp"
#include "common/owlery.hpp"
#include "common/spool.hpp"
#include "owl/result_layer.hpp"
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
    if (mode[0] == "append-report" && mode.size() == 5) {
        const Path owlery = platform::path_from_utf8(mode[1]);
        std::FILE* report = std::fopen(mode[4].c_str(), "ab");
        if (!report) return 7;
        for (int i = 0;; ++i) {
            const std::string body = mode[3] + "-" + std::to_string(i);
            if (!spool_append(mode[2], mode[3], body, owlery)) return 8;
            // Written through to the system at once: only the child is killed, not the machine.
            std::fprintf(report, "%s\n", body.c_str());
            std::fflush(report);
        }
    }
    if (mode[0] == "send-many" && mode.size() == 4) {
        const int count = std::stoi(mode[2]);
        int failed = 0;
        for (int i = 0; i < count; ++i) {
            const auto sent = send_result(mode[1], mode[3], mode[3] + "-" + std::to_string(i));
            if (!sent || (sent->status != SendStatus::Queued && sent->status != SendStatus::Sent))
                ++failed;
        }
        return failed;
    }
    if (mode[0] == "mark-delivered" && mode.size() == 4) {
        const Path owlery = platform::path_from_utf8(mode[1]);
        const Path stop = platform::path_from_utf8(mode[3]);
        while (!platform::path_exists(stop)) {
            auto connection = spool_open(mode[2], owlery);
            auto marked = connection ? execute(*connection,
                                               "UPDATE messages SET delivered = 1 "
                                               "WHERE delivered = 0")
                                     : StoreResult<int>(std::unexpected(connection.error()));
            if (!marked) {
                std::fprintf(stderr, "mark-delivered: %s\n", marked.error().message.c_str());
                return (marked.error().sqlite_code & 0xFF) == 5 /* SQLITE_BUSY */ ? 4 : 5;
            }
        }
        return 0;
    }
    if (mode[0] == "survey" && mode.size() == 2) {
        const Path stop = platform::path_from_utf8(mode[1]);
        try {
            while (!platform::path_exists(stop)) {
                (void)list_result(false, false, false);
                (void)doctor_result(false);
            }
        } catch (const FatalStop&) {
            return 6;
        }
        return 0;
    }
    if (mode[0] == "churn" && mode.size() == 3) {
        const Path stop = platform::path_from_utf8(mode[2]);
        while (!platform::path_exists(stop)) {
            (void)stop_result(mode[1], false);
            const Path perch = *perch_dir(mode[1]);
            (void)platform::create_directories(perch);
            (void)platform::write_file(perch / "ready", "");
        }
        return 0;
    }
    return 100;
}

}  // namespace kiv::test
