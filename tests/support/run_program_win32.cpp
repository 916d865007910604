// Running a sibling executable on Windows: CreateProcessW with a quoted UTF-16 command line,
// standard output through a pipe.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/handle_win32.hpp"
#include "platform/wide_text_win32.hpp"
#include "support/run_program.hpp"

namespace kiv::test {
namespace {

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes count only before
// a quote.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

ProgramRun run_sibling(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path =
        (std::filesystem::path(self).parent_path() / (program + ".exe")).wstring();
    std::wstring command = quoted(path);
    for (const auto& arg : args) command += L" " + quoted(platform::utf8_to_utf16_lossy(arg));

    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inherit, 0)) return run;
    platform::UniqueHandle read_end(read_raw), write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE input_read = nullptr, input_write = nullptr;
    if (input && !CreatePipe(&input_read, &input_write, &inherit, 0)) return run;
    platform::UniqueHandle input_read_end(input_read), input_write_end(input_write);
    if (input) SetHandleInformation(input_write_end.get(), HANDLE_FLAG_INHERIT, 0);
    startup.hStdInput = input ? input_read_end.get() : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        return run;
    platform::UniqueHandle process(info.hProcess), thread(info.hThread);
    write_end.reset();  // our copy: the pipe ends when the child's does
    input_read_end.reset();
    // The input is written beside the reading, so that neither side can fill its pipe and wait.
    std::thread writer;
    if (input)
        writer = std::thread([&] {
            std::string_view rest = *input;
            while (!rest.empty()) {
                DWORD done = 0;
                const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 65536));
                if (!WriteFile(input_write_end.get(), rest.data(), chunk, &done, nullptr) || !done)
                    break;
                rest.remove_prefix(done);
            }
            input_write_end.reset();
        });
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
        run.out.append(buffer, got);
    if (writer.joinable()) writer.join();
    // Bounded: a child that outlives its output is ended, and the run reads as failed.
    if (WaitForSingleObject(process.get(), 120000) == WAIT_TIMEOUT)
        TerminateProcess(process.get(), 255);
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) run.status = static_cast<int>(code);
    return run;
}

}  // namespace kiv::test
