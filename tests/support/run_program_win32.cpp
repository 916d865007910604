// Running a sibling executable on Windows, through _wpopen.
#include <windows.h>

#include <cstdio>
#include <filesystem>

#include "support/run_program.hpp"

namespace kiv::test {

ProgramRun run_sibling(const std::string& program, const std::string& arguments) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::filesystem::path sibling =
        std::filesystem::path(self).parent_path() / (program + ".exe");
    // cmd.exe strips the outer quotes of the whole line, so it gets one more pair.
    const std::wstring command = L"\"\"" + sibling.wstring() + L"\" " +
                                 std::wstring(arguments.begin(), arguments.end()) + L"\"";
    ProgramRun run;
    FILE* pipe = _wpopen(command.c_str(), L"rb");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, got);
    run.status = _pclose(pipe);
    return run;
}

}  // namespace kiv::test
