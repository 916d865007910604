// Processes on Windows: a process is alive when it can be opened for limited query.
#include <windows.h>

#include "platform/handle_win32.hpp"
#include "platform/process.hpp"

namespace kiv::platform {

bool pid_alive(Pid pid) {
    return static_cast<bool>(
        UniqueHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)));
}

bool terminate_process(Pid pid) {
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    return process && TerminateProcess(process.get(), 1) != 0;
}

Pid current_pid() {
    return GetCurrentProcessId();
}

}  // namespace kiv::platform
