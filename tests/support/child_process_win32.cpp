// Child processes on Windows: a new run of the test executable in child mode, started with
// CreateProcess.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/child_process.hpp"

namespace kiv::test {
namespace {

constexpr const wchar_t* kChildFlag = L"--kiv-test-child";

std::wstring widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::pair<platform::Pid, void*> spawn(const std::vector<std::string>& mode) {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH)
        throw std::runtime_error("cannot name the test executable");
    // Modes take plain ASCII words and paths without quotes, so a blank-separated line will do.
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + kChildFlag;
    for (const auto& word : mode) command += L" \"" + widen(word) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        throw std::runtime_error("CreateProcess failed");
    CloseHandle(info.hThread);
    return {info.dwProcessId, info.hProcess};
}

}  // namespace

ChildProcess ChildProcess::start(const std::vector<std::string>& mode) {
    const auto [pid, handle] = spawn(mode);
    return ChildProcess(pid, handle);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), handle_(other.handle_), reaped_(other.reaped_) {
    other.handle_ = nullptr;
    other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
    if (!handle_) return;
    if (!reaped_) {
        TerminateProcess(handle_, 99);
        WaitForSingleObject(handle_, 10000);
    }
    CloseHandle(handle_);
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds limit) {
    if (WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(handle_, &code);
    // Closing our handle is what lets the process object go, as reaping does on POSIX.
    CloseHandle(handle_);
    handle_ = nullptr;
    reaped_ = true;
    return ExitStatus{false, static_cast<int>(code)};
}

bool ended_by_termination(const ExitStatus& status) {
    return !status.by_signal && status.code == 1;
}

void run_child_mode_if_asked(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--kiv-test-child") != 0) return;
    std::exit(run_child_mode(std::vector<std::string>(argv + 2, argv + argc)));
}

}  // namespace kiv::test
