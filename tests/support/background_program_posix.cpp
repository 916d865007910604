// Background programs on POSIX: fork and exec, with standard output and error in files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/background_program.hpp"
#include "support/reap_posix.hpp"
#include "support/temp_home.hpp"

namespace kiv::test {

// The output file names come from the program name alone, so two programs of the same name started
// into one directory share their files.
BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args, const Path& output_dir)
    : out_path_(output_dir / (program + ".out")), err_path_(output_dir / (program + ".err")) {
    // The program is looked up in the running test executable's directory through Linux's
    // /proc/self/exe.
    const std::string path =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
    // argv is built before the fork. The const_cast only satisfies execv's char* parameters, and
    // the strings stay alive in this frame until exec.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // The files are opened in the child with O_TRUNC, so each start clears earlier output.
        const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    // When fork fails, pid_ stays 0, so interrupt and the destructor do nothing and wait returns
    // nothing.
    pid_ = child > 0 ? static_cast<platform::Pid>(child) : 0;
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ != 0 && !ended_) kill_and_reap(static_cast<pid_t>(pid_));
}

void BackgroundProgram::interrupt() {
    if (pid_ != 0 && !ended_) ::kill(static_cast<pid_t>(pid_), SIGINT);
}

std::optional<int> BackgroundProgram::wait(std::chrono::milliseconds limit) {
    if (pid_ == 0) return std::nullopt;
    const auto status = reap_within(static_cast<pid_t>(pid_), limit);
    if (!status) return std::nullopt;
    ended_ = true;
    // A program ended by a signal is reported as 128 plus the signal number.
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

}  // namespace kiv::test
