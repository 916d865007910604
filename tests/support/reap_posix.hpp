// Waiting for and ending the test's own POSIX children (pids above 0 only, never a group).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace kiv::test {

/// Waits up to `limit` for the child to end and reaps it: its wait status, or nothing when it
/// still runs.
std::optional<int> reap_within(pid_t child, std::chrono::milliseconds limit);

/// Ends the child with SIGKILL and reaps it.
void kill_and_reap(pid_t child);

}  // namespace kiv::test
