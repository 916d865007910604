// Running a sibling executable on POSIX: fork and exec, standard output through a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <thread>

#include "support/run_program.hpp"

namespace kiv::test {

ProgramRun run_sibling(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input) {
    const std::string path =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / program).string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ProgramRun run;
    int pipe_ends[2];
    int input_ends[2] = {-1, -1};
    if (::pipe(pipe_ends) != 0 || (input && ::pipe(input_ends) != 0)) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        if (input) {
            ::dup2(input_ends[0], STDIN_FILENO);
            ::close(input_ends[0]);
            ::close(input_ends[1]);
        }
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    // The input is written beside the reading, so that neither side can fill its pipe and wait.
    std::thread writer;
    if (input) {
        ::close(input_ends[0]);
        writer = std::thread([&] {
            std::string_view rest = *input;
            while (!rest.empty()) {
                const ssize_t done = ::write(input_ends[1], rest.data(), rest.size());
                if (done < 0 && errno == EINTR) continue;
                if (done <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(done));
            }
            ::close(input_ends[1]);
        });
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    if (writer.joinable()) writer.join();
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace kiv::test
