// Process probes and termination on real child processes: pid_alive, terminate_process.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/child_process.hpp"

#ifndef _WIN32
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kiv::platform {
namespace {

using namespace std::chrono_literals;

using test::dead_pid;

TEST(PidAlive, ThisProcessAChildAndTheDead) {
    EXPECT_TRUE(pid_alive(current_pid()));
    auto child = test::ChildProcess::sleeper();
    EXPECT_TRUE(pid_alive(child.pid()));
    EXPECT_FALSE(pid_alive(dead_pid()));
}

TEST(PidAlive, ValuesThatNameNoSingleProcessAreNotAlive) {
    // On POSIX these would be kill(0, 0) and kill(-1, 0), which succeed for a process group and
    // for "every process": an unguarded probe would answer alive.
    EXPECT_FALSE(pid_alive(0));
    EXPECT_FALSE(pid_alive(4294967295u));
    EXPECT_FALSE(pid_alive(2147483648u));
}

#ifdef __linux__
TEST(PidAlive, AThreadIdIsNoProcess) {
    // Linux hands out thread ids from the pid space, and kill(tid, 0) succeeds for them.
    std::promise<pid_t> id;
    std::promise<void> done;
    std::thread thread([&] {
        id.set_value(static_cast<pid_t>(::syscall(SYS_gettid)));
        done.get_future().wait();
    });
    const pid_t tid = id.get_future().get();
    ASSERT_NE(tid, ::getpid());
    ASSERT_EQ(::kill(tid, 0), 0) << "the thread is there for kill() to see";
    EXPECT_FALSE(pid_alive(static_cast<Pid>(tid)));
    done.set_value();
    thread.join();
}
#endif

TEST(Terminate, EndsARealChildAtOnce) {
    auto child = test::ChildProcess::sleeper();
    ASSERT_TRUE(terminate_process(child.pid()));
    const auto status = child.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(test::ended_by_termination(*status));
    EXPECT_FALSE(terminate_process(dead_pid()));
}

#ifndef _WIN32
TEST(Terminate, PidZeroSignalsNoProcessGroup) {
    // In a session of its own, so that a wrong kill(0, SIGKILL) would end only the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();
        _exit(terminate_process(0) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "terminate_process(0) signalled its own process group";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace kiv::platform
