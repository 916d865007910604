// Processes by id: whether one is alive, and ending one at once.
//
// A pid is an unsigned 32-bit value as owls record it. Values that name no single process on the
// platform (0, and on POSIX everything above the largest pid_t, which kill() would read as a
// process group or as "every process") are simply not alive and are never signalled.
// Both calls are safe from any thread and keep nothing between calls.
#pragma once

#include <cstdint>

namespace kiv::platform {

using Pid = std::uint32_t;

/// True when a process with this id exists and may be queried by the caller right now.
/// Never fails: every error reads as not alive.
bool pid_alive(Pid pid);

/// Ends the process at once, with exit code 1 where the platform has exit codes. Does not wait
/// for it to go. Returns false when the process could not be opened or ended.
bool terminate_process(Pid pid);

/// The id of the calling process.
Pid current_pid();

/// The id of the calling process's parent; 0 when the system cannot tell.
Pid parent_pid();

}  // namespace kiv::platform
