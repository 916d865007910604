// Processes on Windows: a process is alive when it can be opened for limited query.
#include <windows.h>

#include "platform/process.hpp"

namespace kiv::platform {

bool pid_alive(Pid pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

bool terminate_process(Pid pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process) return false;
    const bool ended = TerminateProcess(process, 1) != 0;
    CloseHandle(process);
    return ended;
}

Pid current_pid() {
    return GetCurrentProcessId();
}

}  // namespace kiv::platform
