// Background programs on Windows: CreateProcessW with standard output and error in files.
#include <windows.h>

#include <filesystem>

#include "platform/wide_text_win32.hpp"
#include "support/background_program.hpp"

namespace kiv::test {
namespace {

// The handle is made inheritable so the child can use it as standard output or error. Read and
// write sharing lets the test read the file while the program still writes.
HANDLE inheritable_file(const Path& path) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args, const Path& output_dir)
    : out_path_(output_dir / (program + ".out")), err_path_(output_dir / (program + ".err")) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The .exe suffix is appended to the program name, and the program is looked up beside the
    // test executable.
    const std::wstring path =
        (std::filesystem::path(self).parent_path() / (program + ".exe")).wstring();
    // Each argument is wrapped in double quotes so blanks inside it stay in one argument.
    std::wstring command = L"\"" + path + L"\"";
    for (const auto& arg : args) command += L" \"" + platform::utf8_to_utf16_lossy(arg) + L"\"";
    HANDLE out = inheritable_file(out_path_);
    HANDLE err = inheritable_file(err_path_);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    // Handle inheritance is on so the two file handles reach the child. When creation fails,
    // handle_ stays null and pid_ 0, so wait returns nothing and the destructor does nothing.
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info)) {
        // Only the process handle is kept; the thread handle is not needed.
        CloseHandle(info.hThread);
        handle_ = info.hProcess;
        pid_ = info.dwProcessId;
    }
    // The parent closes its copies of the file handles whether or not creation succeeded; a
    // started child keeps its inherited ones.
    CloseHandle(out);
    CloseHandle(err);
}

// A program that has not been waited for is terminated with exit code 1, waited on for up to 10 s,
// and then its handle is closed.
BackgroundProgram::~BackgroundProgram() {
    if (!handle_) return;
    if (!ended_) {
        TerminateProcess(static_cast<HANDLE>(handle_), 1);
        WaitForSingleObject(static_cast<HANDLE>(handle_), 10000);
    }
    CloseHandle(static_cast<HANDLE>(handle_));
}

// Console control events need a console shared with the program; tests do not rely on one.
void BackgroundProgram::interrupt() {}

std::optional<int> BackgroundProgram::wait(std::chrono::milliseconds limit) {
    if (!handle_) return std::nullopt;
    // The limit is passed to Windows as milliseconds in a DWORD.
    if (WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0)
        return std::nullopt;
    ended_ = true;
    DWORD code = 0;
    GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
    // The raw exit code is returned; there is no 128-plus-signal mapping as on POSIX.
    return static_cast<int>(code);
}

}  // namespace kiv::test
