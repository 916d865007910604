// What only the POSIX build can show: environment bytes that are not UTF-8, and pid values that
// kill() would read as a process group or as every process.
#include <gtest/gtest.h>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace kiv {
namespace {

TEST(PosixEnvironment, BytesThatAreNotUtf8AreNotText) {
    test::ScopedEnv value("KIV_TEST_VALUE", "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(platform::env_text(platform::read_env("KIV_TEST_VALUE")), "\xC3\xA9t\xC3\xA9");
    ::setenv("KIV_TEST_VALUE", "a\xFF", 1);
    EXPECT_TRUE(
        std::holds_alternative<platform::EnvNotUnicode>(platform::read_env("KIV_TEST_VALUE")));
    ::setenv("KIV_TEST_VALUE", "", 1);
    EXPECT_EQ(platform::env_text(platform::read_env("KIV_TEST_VALUE")), "");
    ::unsetenv("KIV_TEST_VALUE");
    EXPECT_TRUE(std::holds_alternative<platform::EnvUnset>(platform::read_env("KIV_TEST_VALUE")));
}

TEST(PosixProcess, PidsAboveTheLargestPidTAreNeverSignalled) {
    // Probing with signal 0 is harmless either way; an unguarded probe would answer alive for
    // these, because kill(-1, 0) and kill(INT_MIN, 0) reach some process.
    for (const platform::Pid pid : {0u, 2147483648u, 4294967295u}) {
        EXPECT_FALSE(platform::pid_alive(pid)) << pid;
    }
}

}  // namespace
}  // namespace kiv
